#include "app/widgets/layout_fence.h"

#include <QEvent>

namespace sleevebox {

LayoutFence::LayoutFence(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    child->setParent(this);
}

void LayoutFence::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
}

HintFence::HintFence(QWidget *child, QWidget *parent)
    : LayoutFence(child, parent)
    , m_child(child)
{
    takeHints();
}

QSize HintFence::sizeHint() const
{
    return m_hint;
}

QSize HintFence::minimumSizeHint() const
{
    return m_minimumHint;
}

bool HintFence::hasHeightForWidth() const
{
    return m_child->hasHeightForWidth();
}

int HintFence::heightForWidth(int width) const
{
    return m_child->heightForWidth(width);
}

bool HintFence::takeHints()
{
    // Each of these asks for a new layout around the fence itself, and only
    // when it changes.
    setSizePolicy(m_child->sizePolicy());
    setMinimumSize(m_child->minimumSize());
    setMaximumSize(m_child->maximumSize());
    const QSize hint = m_child->sizeHint();
    const QSize minimumHint = m_child->minimumSizeHint();
    const int heightForWidth = m_child->hasHeightForWidth() ? m_child->heightForWidth(width()) : -1;
    if (hint == m_hint && minimumHint == m_minimumHint && heightForWidth == m_heightForWidth)
        return false;
    m_hint = hint;
    m_minimumHint = minimumHint;
    m_heightForWidth = heightForWidth;
    return true;
}

bool HintFence::event(QEvent *event)
{
    // A hidden fence hears of no change of its child: it looks again when it
    // shows.
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) && takeHints())
        updateGeometry();
    return LayoutFence::event(event);
}

} // namespace sleevebox
