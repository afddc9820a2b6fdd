#include "app/widgets/measured_label.h"

#include <QEvent>
#include <QHash>
#include <QFontMetrics>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <optional>
#include <utility>

namespace sleevebox {

namespace {

// Whether a plain text breaks only where a line is too narrow for it: no
// line breaks or tabs of its own, no space at either end, and only the
// font's own Latin, Greek or Cyrillic characters (no marks, controls, or
// scripts whose shaping joins characters or runs right to left).
bool breaksOnlyToFit(const QFontMetrics &metrics, const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return false;
    return std::all_of(text.begin(), text.end(), [&](QChar c) { return laidOutAlone(metrics, c); });
}

// Whether a text has nowhere to break a line: letters and digits only.
bool breaksNowhere(const QString &text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// A document's measure for one width under one sizing, at one resolution.
struct DocumentMeasure {
    LabelSizing sizing;
    int width = 0;
    int dpiX = 0;
    int dpiY = 0;
    bool operator==(const DocumentMeasure &) const = default;
    friend size_t qHash(const DocumentMeasure &key, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.sizing.text, key.sizing.font, key.sizing.alignment, key.width);
    }
};

// The sizes documents were measured at, for every label: the same text under
// the same sizing measures the same in any label, and an inspector shown for
// a copy seen before (its title, its notes) lays none of its documents out.
// Bounded: those of the last while are kept one round more.
class DocumentMeasures {
public:
    std::optional<QSize> find(const DocumentMeasure &key)
    {
        if (const auto found = m_sizes.constFind(key); found != m_sizes.cend())
            return *found;
        if (const auto found = m_older.constFind(key); found != m_older.cend())
            return *m_sizes.insert(key, *found);
        return std::nullopt;
    }
    void keep(const DocumentMeasure &key, QSize size)
    {
        if (m_sizes.size() >= 1024)
            m_older = std::exchange(m_sizes, {});
        m_sizes.insert(key, size);
    }
    void clear()
    {
        m_sizes.clear();
        m_older.clear();
    }

private:
    QHash<DocumentMeasure, QSize> m_sizes;
    QHash<DocumentMeasure, QSize> m_older;
};

DocumentMeasures &documentMeasures()
{
    static DocumentMeasures measures;
    return measures;
}

} // namespace

MeasuredLabel::~MeasuredLabel() = default;

void MeasuredLabel::forget() const
{
    m_heights.fill({ -1, 0 });
    m_hints.reset();
    m_document.reset();
    m_line.reset();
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

bool MeasuredLabel::measuresLines() const
{
    // QLabel lays out plain text by lines unless it draws it from a
    // document: selectable, or able to take the focus.
    if (!wordWrap() || text().isEmpty() || !pixmap().isNull() || !picture().isNull() || movie() || buddy()
        || focusPolicy() != Qt::NoFocus)
        return false;
    const bool plain = textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
    return plain && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

std::pair<int, int> MeasuredLabel::extras(Qt::LayoutDirection direction, int flags) const
{
    // QLabel's margin on each side, and its indent on the sides it aligns to.
    int hextra = 2 * margin();
    int vextra = hextra;
    const int align = int(QStyle::visualAlignment(direction, QFlag(flags)));
    int indented = indent();
    if (indented < 0 && frameWidth())
        indented = fontMetrics().horizontalAdvance(u'x') - margin() * 2;
    if (indented > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight))
            hextra += indented;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom))
            vextra += indented;
    }
    return { hextra, vextra };
}

QSize MeasuredLabel::documentSize(int width) const
{
    // Asked after `follow()`: the sizing is the label's own.
    const DocumentMeasure key { m_sizing, width, logicalDpiX(), logicalDpiY() };
    if (const std::optional<QSize> known = documentMeasures().find(key))
        return *known;
    // As QLabel sizes its document: the width asked, at least the minimum
    // width, less its margin, indent and contents margins.
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins around = contentsMargins();
    const int flags = int(alignment()) | Qt::TextExpandTabs | Qt::TextWordWrap;
    if (!m_document) {
        const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
        m_document = labelDocument(*this, rich, true);
    }
    const auto [hextra, vextra] = extras(m_document->defaultTextOption().textDirection(), flags);
    if (width >= 0)
        m_document->setTextWidth(qMax(width - hextra - around.left() - around.right(), 0));
    else
        m_document->adjustSize();
    ++m_measurements;
    const QSizeF size = m_document->size();
    const QSize measured = QSize(qCeil(size.width()) + hextra + around.left() + around.right(),
        qCeil(size.height()) + vextra + around.top() + around.bottom())
                               .expandedTo(minimumSize());
    documentMeasures().keep(key, measured);
    return measured;
}

QRect MeasuredLabel::lineRect(int room, int flags) const
{
    const QFontMetrics metrics = fontMetrics();
    if (!(flags & (Qt::AlignRight | Qt::AlignBottom))) {
        if (!m_line) {
            m_line.emplace();
            if (breaksOnlyToFit(metrics, text())) {
                int overhang = 0;
                for (const QChar c : text())
                    overhang = qMax(overhang, -metrics.rightBearing(c));
                ++m_measurements;
                m_line->rect = metrics.boundingRect(0, 0, QWIDGETSIZE_MAX, 2000, flags, text());
                m_line->reach = overhang + 1;
                m_line->unbreakable = breaksNowhere(text());
            }
        }
        // A line that fits is laid out as on a line without end; a text
        // that breaks nowhere stays on its one line however narrow.
        if (m_line->rect && (room >= m_line->rect->width() + m_line->reach || m_line->unbreakable))
            return *m_line->rect;
    }
    ++m_measurements;
    return metrics.boundingRect(0, 0, room, 2000, flags, text());
}

QSize MeasuredLabel::lineSize(int width) const
{
    // As QLabel sizes its plain text: the width asked, at least the minimum
    // width, or its own choice tried narrower while the text stays short,
    // less its margin, indent and contents margins; centring left out.
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins around = contentsMargins();
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int own = int(alignment()) | Qt::TextExpandTabs | Qt::TextWordWrap;
    const int align = int(QStyle::visualAlignment(direction, QFlag(own)));
    const auto [hextra, vextra] = extras(direction, own);
    const int flags = align & ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QFontMetrics metrics = fontMetrics();
    const bool tryWidth = width < 0;
    if (tryWidth)
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    width -= hextra + around.left() + around.right();
    QRect rect = lineRect(width, flags);
    if (tryWidth && rect.height() < 4 * metrics.lineSpacing() && rect.width() > width / 2)
        rect = lineRect(width / 2, flags);
    if (tryWidth && rect.height() < 2 * metrics.lineSpacing() && rect.width() > width / 4)
        rect = lineRect(width / 4, flags);
    return QSize(rect.width() + hextra + around.left() + around.right(),
        rect.height() + vextra + around.top() + around.bottom())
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
    } else if (measuresLines()) {
        height = lineSize(width).height();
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
    if (!measuresDocument() && !measuresLines())
        return QLabel::sizeHint();
    (void)minimumSizeHint();
    return m_hints->first;
}

QSize MeasuredLabel::minimumSizeHint() const
{
    const bool document = measuresDocument();
    if (!document && !measuresLines())
        return QLabel::minimumSizeHint();
    ensurePolished();
    follow();
    if (!m_hints) {
        // QLabel's two hints: its own choice of width, and the narrowest
        // width (the longest word) at the height of one line at most.
        const auto size = [&](int width) { return document ? documentSize(width) : lineSize(width); };
        const QSize hint = size(-1);
        QSize minimum(size(0).width(), size(QWIDGETSIZE_MAX).height());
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
    // Another screen may lay documents out at another resolution.
    if (event->type() == QEvent::ScreenChangeInternal)
        documentMeasures().clear();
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
