#include "app/widgets/measured_label.h"

namespace sleevebox {

int MeasuredLabel::heightForWidth(int width) const
{
    Measure now { text(), font(), contentsMargins(), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), margin(),
        indent(), int(textFormat()) };
    if (now != m_measured) {
        m_measured = std::move(now);
        m_heights.clear();
    }
    for (const auto &[measuredWidth, height] : std::as_const(m_heights)) {
        if (measuredWidth == width)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    ++m_measurements;
    if (m_heights.size() == widthsKept)
        m_heights.removeFirst();
    m_heights.append({ width, height });
    return height;
}

} // namespace sleevebox
