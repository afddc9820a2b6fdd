#pragma once

#include <QString>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace sleevebox::SettingsRows {

// A titled section of a settings page; its rows go into the returned column.
QVBoxLayout *addSection(QVBoxLayout *page, const QString &title, QWidget *parent);
// A row with a label on the left and `content` after it.
void addLabelledRow(QBoxLayout *column, const QString &label, QWidget *content);
// A labelled row holding a 240-wide menu field titled like its label.
void addMenuRow(QBoxLayout *column, const QString &label, const QString &id, QWidget *menu, QWidget *parent);
// An explanatory text row: caption font, secondary colour, wrapped.
QLabel *addCaption(QBoxLayout *column, const QString &text, QWidget *parent);

} // namespace sleevebox::SettingsRows
