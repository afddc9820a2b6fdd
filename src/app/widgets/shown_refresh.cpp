/*
 * Holds back a view's refresh until its show event: a request runs the callback at once or sets a
 * flag, so several requests while hidden end in one run.
 */
#include "app/widgets/shown_refresh.h"

#include <QEvent>
#include <QWidget>

namespace sleevebox {

ShownRefresh::ShownRefresh(QWidget *view, std::function<void()> refresh)
    : QObject(view)
    , m_view(view)
    , m_refresh(std::move(refresh))
{
    m_shown = view->isVisible();
    view->installEventFilter(this);
}

void ShownRefresh::request()
{
    if (!m_view->isVisible() && (m_shown || m_view->window()->isVisible())) {
        m_pending = true;
        return;
    }
    m_pending = false;
    m_refresh();
}

bool ShownRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Show) {
        m_shown = true;
        if (m_pending) {
            // Cleared first, so a request noted while the refresh runs is kept.
            m_pending = false;
            m_refresh();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace sleevebox
