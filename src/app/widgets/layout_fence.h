#pragma once

#include <QWidget>

namespace sleevebox {

// Holds one child over its whole area, laid out by hand rather than by a
// layout. A new size hint of the child (another text, a part shown or hidden)
// then lays out the child alone: a layout would hand it on to every ancestor,
// and a tall column lays out every wrapped text again. The fence's own size
// is its owner's to set, so it suits a child whose size never follows its
// content (a status line of fixed height, a button and the indicator that
// takes its place).
class LayoutFence : public QWidget {
    Q_OBJECT

public:
    LayoutFence(QWidget *child, QWidget *parent);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child;
};

} // namespace sleevebox
