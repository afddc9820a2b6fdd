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

// A fence whose size follows its child's hints, which it hands on to the
// ancestors only when they differ from the last: a child laid out anew at the
// same size (another title beside the same controls) lays out itself alone,
// not every ancestor up to the window. A child's height-for-width is its own.
class HintFence : public LayoutFence {
    Q_OBJECT

public:
    HintFence(QWidget *child, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;

private:
    // Whether the child's hints differ from those taken last.
    bool takeHints();

    QWidget *m_child;
    QSize m_hint;
    QSize m_minimumHint;
    int m_heightForWidth = -1;
};

} // namespace sleevebox
