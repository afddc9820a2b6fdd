/*
 * Stateless helpers for the loan sheets and the loans page. Dates pass through CalendarDay in both
 * directions: its of gives the day to show for a stored moment, and its noon turns a picked day
 * back into a moment.
 */
#include "app/loans/loans_ui.h"

#include "app/widgets/day_edit.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/calendar_day.h"

#include <QDateEdit>
#include <QDialog>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace sleevebox::LoansUi {

QPixmap tinted(const QIcon &icon, int side, const QColor &colour)
{
    QPixmap pixmap = icon.pixmap(side, side);
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's alpha and takes the fill's colour, so the symbol's shape is
    // painted and not the whole square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

QHBoxLayout *heading(const QString &symbol, const QString &text, const QString &name, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *icon = new QLabel(parent);
    icon->setPixmap(symbolIcon(symbol).pixmap(22, 22));
    row->addWidget(icon);
    row->addWidget(SalesUi::named(SalesUi::title(text, 1.4, parent), name));
    return row;
}

QLabel *headline(const QString &text, int lines, QWidget *parent)
{
    QLabel *label = SalesUi::label(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
    label->setToolTip(text);
    // With a line spacing of 20 and 2 lines the cap is 44 pixels; the tooltip still gives the
    // whole text.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 4);
    return label;
}

QString dayText(Timestamp moment, QLocale::FormatType format)
{
    return QLocale().toString(CalendarDay::of(moment), format);
}

DayEdit *datePicker(
    const QDate &day, const QDate &today, const QString &name, const QString &accessible, QWidget *parent)
{
    auto *picker = SalesUi::named(new DayEdit(day, today, parent), name, accessible);
    picker->setCalendarPopup(true);
    return picker;
}

Timestamp pickedDay(const QDateEdit *picker, Timestamp initial)
{
    // Days are compared, not edits, so a date moved away and then set back also returns initial.
    if (picker->date() == CalendarDay::of(initial))
        return initial;
    return CalendarDay::noon(picker->date());
}

void presentSheet(QPointer<QDialog> &slot, QDialog *sheet)
{
    if (slot)
        slot->close();
    slot = sheet;
    // open returns without waiting for an answer, so the sheet deletes itself on closing and the
    // QPointer slot then reads null.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace sleevebox::LoansUi
