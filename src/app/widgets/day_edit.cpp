#include "app/widgets/day_edit.h"

#include "core/values/typed_day.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace sleevebox {

DayEdit::DayEdit(QDate day, QDate today, QWidget *parent)
    : QDateEdit(parent)
    , m_today(today)
{
    setDisplayFormat(TypedDay::format(locale()));
    setDate(day);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { setProblem(std::nullopt); });
    connect(this, &QDateEdit::dateChanged, this, [this] { setProblem(std::nullopt); });
}

std::optional<QDate> DayEdit::read(const QString &text) const
{
    const auto day = TypedDay::parse(text, locale(), m_today);
    if (!day || *day < minimumDate() || *day > maximumDate())
        return std::nullopt;
    return day;
}

QValidator::State DayEdit::validate(QString &text, int &) const
{
    if (read(text))
        return QValidator::Acceptable;
    // Digits and separators may still become a day; a letter never does.
    for (const QChar c : text) {
        if (c.isLetter())
            return QValidator::Invalid;
    }
    return text.size() <= 16 ? QValidator::Intermediate : QValidator::Invalid;
}

void DayEdit::fixup(QString &) const
{
    // Nothing is guessed: text that does not read stays refused.
}

QDateTime DayEdit::dateTimeFromText(const QString &text) const
{
    return QDateTime(read(text).value_or(date()), time());
}

QString DayEdit::textFromDateTime(const QDateTime &dateTime) const
{
    return locale().toString(dateTime.date(), TypedDay::format(locale()));
}

void DayEdit::judgeText()
{
    const QString text = lineEdit()->text();
    if (read(text) || text == textFromDateTime(dateTime()))
        return;
    const QString example = textFromDateTime(QDateTime(m_today, QTime(12, 0)));
    if (TypedDay::parse(text, locale(), m_today))
        setProblem(tr("\"%1\" is outside the days allowed here.").arg(text));
    else
        setProblem(tr("\"%1\" is not a date. Enter a date like %2.").arg(text, example));
}

void DayEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        judgeText();
        const std::optional<QString> problem = m_problem;
        QDateEdit::keyPressEvent(event);
        setProblem(problem);
        // A refused day keeps the sheet open rather than pressing its default button.
        if (problem)
            event->accept();
        return;
    }
    // Typed characters go to the text as typed; the date sections do not
    // jump or fill themselves in while the user types a whole day.
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        QAbstractSpinBox::keyPressEvent(event);
        return;
    }
    QDateEdit::keyPressEvent(event);
}

void DayEdit::focusOutEvent(QFocusEvent *event)
{
    judgeText();
    const std::optional<QString> problem = m_problem;
    QDateEdit::focusOutEvent(event);
    // Going back to the kept day is no edit: the reason stays.
    setProblem(problem);
}

void DayEdit::setProblem(const std::optional<QString> &problem)
{
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

} // namespace sleevebox
