#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sleevebox {

// "New Box": a name and a capacity (30 at first). Kept between openings, so
// the capacity typed last is offered for the next box.
class NewBoxPopover : public QFrame {
    Q_OBJECT

public:
    explicit NewBoxPopover(QWidget *parent = nullptr);

    // Opens below `anchor`.
    void popUp(QWidget *anchor);
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *capacityField() const { return m_capacity; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    // After a box was made: the name empties, the capacity stays.
    void created();

Q_SIGNALS:
    void createRequested(const QString &name, qint64 capacity);

private:
    void refresh();

    QLineEdit *m_name = nullptr;
    QLineEdit *m_capacity = nullptr;
    QLabel *m_capacityProblem = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace sleevebox
