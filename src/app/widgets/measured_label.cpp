#include "app/widgets/measured_label.h"

#include <QEvent>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QtMath>

namespace sleevebox {

MeasuredLabel::~MeasuredLabel() = default;

void MeasuredLabel::forget() const
{
    m_heights.fill({ -1, 0 });
    m_hints.reset();
    m_document.reset();
}

bool MeasuredLabel::follow() const
{
    LabelSizing now = LabelSizing::of(*this);
    if (now == m_sizing)
        return false;
    m_sizing = std::move(now);
    forget();
    return true;
}

bool MeasuredLabel::measuresDocument() const
{
    if (!wordWrap() || text().isEmpty() || !pixmap().isNull() || !picture().isNull() || movie() || buddy()
        || textFormat() == Qt::MarkdownText)
        return false;
    const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    return rich || (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

QSize MeasuredLabel::documentSize(int width) const
{
    // As QLabel sizes its document: the width asked, at least the minimum
    // width, less its margin, indent and contents margins.
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins around = contentsMargins();
    int hextra = 2 * margin();
    int vextra = hextra;
    const int flags = int(alignment()) | Qt::TextExpandTabs | Qt::TextWordWrap;
    if (!m_document) {
        const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
        m_document = labelDocument(*this, rich, true);
    }
    const int align = int(QStyle::visualAlignment(m_document->defaultTextOption().textDirection(), QFlag(flags)));
    int indented = indent();
    if (indented < 0 && frameWidth())
        indented = fontMetrics().horizontalAdvance(u'x') - margin() * 2;
    if (indented > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight))
            hextra += indented;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom))
            vextra += indented;
    }
    if (width >= 0)
        m_document->setTextWidth(qMax(width - hextra - around.left() - around.right(), 0));
    else
        m_document->adjustSize();
    ++m_measurements;
    const QSizeF size = m_document->size();
    return QSize(qCeil(size.width()) + hextra + around.left() + around.right(),
        qCeil(size.height()) + vextra + around.top() + around.bottom())
        .expandedTo(minimumSize());
}

int MeasuredLabel::heightForWidth(int width) const
{
    if (width < 0)
        return QLabel::heightForWidth(width);
    follow();
    for (const auto &[known, height] : m_heights) {
        if (known == width)
            return height;
    }
    int height = 0;
    if (measuresDocument()) {
        height = documentSize(width).height();
    } else {
        height = QLabel::heightForWidth(width);
        ++m_measurements;
    }
    m_heights[m_next] = { width, height };
    m_next = (m_next + 1) % m_heights.size();
    return height;
}

QSize MeasuredLabel::sizeHint() const
{
    if (!measuresDocument())
        return QLabel::sizeHint();
    (void)minimumSizeHint();
    return m_hints->first;
}

QSize MeasuredLabel::minimumSizeHint() const
{
    if (!measuresDocument())
        return QLabel::minimumSizeHint();
    ensurePolished();
    follow();
    if (!m_hints) {
        // QLabel's two hints: its own choice of width, and the narrowest
        // width (the longest word) at the height of one line at most.
        const QSize hint = documentSize(-1);
        QSize minimum(documentSize(0).width(), documentSize(QWIDGETSIZE_MAX).height());
        if (hint.height() < minimum.height())
            minimum.setHeight(hint.height());
        m_hints = std::pair { hint, minimum };
    }
    return m_hints->second;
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
