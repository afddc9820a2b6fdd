#include "app/widgets/measured_label.h"

#include <QEvent>

namespace sleevebox {

void MeasuredLabel::forget() const
{
    m_heights.fill({ -1, 0 });
}

int MeasuredLabel::heightForWidth(int width) const
{
    if (width < 0)
        return QLabel::heightForWidth(width);
    LabelSizing now = LabelSizing::of(*this);
    if (!(now == m_sizing)) {
        m_sizing = std::move(now);
        forget();
    }
    for (const auto &[known, height] : m_heights) {
        if (known == width)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    ++m_measurements;
    m_heights[m_next] = { width, height };
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

bool MeasuredLabel::event(QEvent *event)
{
    if (staleLabelMeasures(*event))
        forget();
    return QLabel::event(event);
}

void MeasuredLabel::paintEvent(QPaintEvent *event)
{
    const WholeLabelPaint whole(*this, *event);
    QLabel::paintEvent(event);
}

QLabel *wrappedText(const QString &text, QWidget *parent)
{
    auto *label = new MeasuredLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace sleevebox
