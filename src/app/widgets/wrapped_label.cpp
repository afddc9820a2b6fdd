/*
 * Remembers the heights of the last four new widths asked, and drops them when the label's own
 * settings change or an event tells of a new font, style or screen.
 */
#include "app/widgets/wrapped_label.h"

#include <QEvent>

namespace sleevebox {

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    forget();
}

WrappedLabel::Sizing WrappedLabel::sizing() const
{
    return { text(), font(), int(alignment()), indent(), margin(), frameWidth(), int(textFormat()),
        int(textInteractionFlags()), wordWrap(), contentsMargins() };
}

void WrappedLabel::forget() const
{
    m_heights.fill({ -1, 0 });
}

int WrappedLabel::heightForWidth(int width) const
{
    // -1 marks an empty slot, so a negative width must not reach the lookup below.
    if (width < 0)
        return QLabel::heightForWidth(width);
    Sizing now = sizing();
    if (!(now == m_sizing)) {
        m_sizing = std::move(now);
        forget();
    }
    for (const auto &[known, height] : m_heights) {
        if (known == width)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    // The slots are filled in turn: after the widths 100, 200, 300 and 400, a fifth takes the
    // place of 100.
    m_heights[m_next] = { width, height };
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

bool WrappedLabel::event(QEvent *event)
{
    // What the sizing does not hold: the style's and the screen's metrics.
    switch (event->type()) {
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::Polish:
        forget();
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

} // namespace sleevebox
