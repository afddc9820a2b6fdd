#pragma once

#include "core/values/timestamp.h"

#include <QColor>
#include <QLocale>
#include <QString>

class QDate;
class QDialog;
template <typename T> class QPointer;
class QIcon;
class QPixmap;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace sleevebox {
class DayEdit;
}

namespace sleevebox::LoansUi {

// The colour of everything overdue.
inline QColor overdueColour()
{
    return QColor(0xE0, 0x7A, 0x10);
}

// A symbol drawn in one colour.
QPixmap tinted(const QIcon &icon, int side, const QColor &colour);
// A symbol beside a bold title-2 text.
QHBoxLayout *heading(const QString &symbol, const QString &text, const QString &name, QWidget *parent);
// Bold text cut off after `lines` lines.
QLabel *headline(const QString &text, int lines, QWidget *parent);
// The calendar day of a stored date in the user's zone, date only.
QString dayText(Timestamp moment, QLocale::FormatType format = QLocale::ShortFormat);
// A date-only picker with a calendar popup whose typed text is read by the
// locale's short format, two-digit years near `today`.
DayEdit *datePicker(
    const QDate &day, const QDate &today, const QString &name, const QString &accessible, QWidget *parent);
// The day a picker shows as a stored date: `initial` when the day is the one
// it started from, so an untouched date keeps its exact value; else the
// picked day's noon.
Timestamp pickedDay(const QDateEdit *picker, Timestamp initial);

// Opens `sheet` in the place of the one `slot` holds; deleted when closed.
void presentSheet(QPointer<QDialog> &slot, QDialog *sheet);

} // namespace sleevebox::LoansUi
