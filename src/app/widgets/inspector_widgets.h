#pragma once

#include "core/values/timestamp.h"

#include <QString>
#include <QUrl>

class QFrame;
class QLabel;
class QWidget;

namespace sleevebox {

// Small pieces the inspector, the record details and the quick view share.
namespace InspectorWidgets {

// objectName and accessible name at once (controls automation finds).
void identify(QWidget *widget, const QString &identifier, const QString &accessibleName = {});

// Plain text, never rich text: titles and notes come from outside.
QLabel *plainLabel(const QString &text, QWidget *parent);
// The caption font in the secondary colour.
QLabel *captionLabel(const QString &text, QWidget *parent);
void makeCaption(QLabel *label);
void makeSecondary(QWidget *widget);
void makeHeadline(QLabel *label, qreal scale = 1.1);

// A link whose title is fixed text and whose address opens in the desktop's
// browser; an empty address hides the label.
QLabel *linkLabel(const QString &identifier, QWidget *parent);
void setLink(QLabel *label, const QString &title, const QUrl &url);

// A title with its symbol in the headline font ("Edition", "Stored Value").
QWidget *sectionTitle(const QString &title, const QString &symbol, QWidget *parent);
QFrame *divider(QWidget *parent);

// A date as an abbreviated date, with the short time when asked, in the
// user's locale and time zone.
QString dateText(Timestamp timestamp, bool withTime);

} // namespace InspectorWidgets

} // namespace sleevebox
