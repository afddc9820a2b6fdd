#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

namespace sleevebox::test {

// Counts the events of one type a widget receives (shows, layout passes).
class EventCounter : public QObject {
public:
    EventCounter(QWidget *watched, QEvent::Type type)
        : m_type(type)
    {
        watched->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++count;
        return false;
    }

private:
    QEvent::Type m_type;
};

// Counts the item rows that views (given it with setStyle) hand it to draw,
// and those handed with their text, which the style lays out and shapes anew
// on every paint.
class RowTextCountingStyle : public QProxyStyle {
public:
    int rows = 0;
    int withText = 0;

    void drawControl(
        ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem) {
            auto *self = const_cast<RowTextCountingStyle *>(this);
            ++self->rows;
            if (const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option); item && !item->text.isEmpty())
                ++self->withText;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Runs the layout passes asked for so far.
inline void layOut()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace sleevebox::test
