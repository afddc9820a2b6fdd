#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace sleevebox {

// "Capacity" with its field and apply button: applies only an accepted
// capacity (1-500 in plain digits) that differs from the current one.
class BoxCapacityEditor : public QWidget {
    Q_OBJECT

public:
    explicit BoxCapacityEditor(QWidget *parent = nullptr);

    qint64 capacity() const { return m_capacity; }
    // A new box starts its text afresh; the same box after an outside change
    // (an undo) follows the stored capacity.
    void setCapacity(qint64 capacity);
    QLineEdit *field() const { return m_field; }
    QPushButton *applyButton() const { return m_apply; }
    QLabel *hint() const { return m_hint; }
    void commit();

Q_SIGNALS:
    void applied(qint64 capacity);

private:
    void refresh();

    qint64 m_capacity = 0;
    QLineEdit *m_field = nullptr;
    QPushButton *m_apply = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace sleevebox
