#pragma once

#include <QEvent>
#include <QObject>

namespace sleevebox::test {

// Counts the events of one type an object gets while this lives, as a
// widget's paints or a window's paint passes.
class EventCount : public QObject {
public:
    EventCount(QObject *watched, QEvent::Type counted)
        : m_type(counted)
    {
        watched->installEventFilter(this);
    }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        m_count += event->type() == m_type;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

} // namespace sleevebox::test
