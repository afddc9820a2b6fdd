#include "app/widgets/layout_fence.h"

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

} // namespace sleevebox
