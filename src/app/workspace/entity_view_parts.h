#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace sleevebox {

class RecordItem;

// Pieces the linked-identity sheets and the online lists share.
namespace EntityViewParts {

// A link-styled button in caption size that opens `url` through the safe-link
// rule; none when the rule refuses the address.
QPushButton *link(const QString &title, const std::optional<QUrl> &url, QWidget *parent);
// The year, or "Year unknown".
QString yearText(std::optional<qint64> year);
QLabel *yearLabel(std::optional<qint64> year, QWidget *parent);
// A caption line in the secondary colour.
QLabel *caption(const QString &text, QWidget *parent);
QFrame *divider(QWidget *parent);
// Bold text at title size.
void makeTitle(QLabel *label, qreal scale = 1.4);

} // namespace EntityViewParts

} // namespace sleevebox
