#pragma once

#include <QDateEdit>

#include <optional>

namespace sleevebox {

// A day picker whose typed text is read by the locale's short date format
// with the two-digit-year rule (TypedDay). Text that does not read as a day
// within the picker's range is refused: the picker keeps its last day and
// says why until the text is edited again.
class DayEdit : public QDateEdit {
    Q_OBJECT

public:
    // `today` anchors the two-digit years.
    DayEdit(QDate day, QDate today, QWidget *parent = nullptr);

    // Why the last typed text was not taken, or none.
    const std::optional<QString> &problem() const { return m_problem; }

Q_SIGNALS:
    void problemChanged();

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
    QDateTime dateTimeFromText(const QString &text) const override;
    QString textFromDateTime(const QDateTime &dateTime) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::optional<QDate> read(const QString &text) const;
    // Called before the text is given up: keeps the reason when it is refused.
    void judgeText();
    void setProblem(const std::optional<QString> &problem);

    QDate m_today;
    std::optional<QString> m_problem;
};

} // namespace sleevebox
