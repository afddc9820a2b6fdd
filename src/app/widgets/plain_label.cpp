#include "app/widgets/plain_label.h"

#include "app/widgets/currency_view_style.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMovie>
#include <QPicture>
#include <QPixmap>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QtMath>
#include <QVariant>

namespace sleevebox {

namespace {

// The minimum size the label had before it took fixed sizes.
constexpr char floorProperty[] = "sleevebox.textInPlaceFloor";

} // namespace

void setTextInPlace(QLabel *label, const QString &text)
{
    if (label->text() == text)
        return;
    const bool fixed = label->minimumSize() == label->maximumSize();
    const bool oneLine = !text.contains(u'\n') && !label->text().contains(u'\n');
    if (fixed && oneLine && label->property(floorProperty).isValid()) {
        // A fixed size keeps the label's ancestors as they are.
        const QFontMetrics metrics(label->font());
        if (metrics.horizontalAdvance(label->text()) == metrics.horizontalAdvance(text)) {
            label->setText(text);
            return;
        }
    }
    if (!label->property(floorProperty).isValid())
        label->setProperty(floorProperty, label->minimumSize());
    // The size hint of a label is never less than its minimum size.
    label->setMinimumSize(label->property(floorProperty).toSize());
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->setText(text);
    label->setFixedSize(label->sizeHint());
}

PlainLabel::Content PlainLabel::content() const
{
    // An empty label may hold no text at all, which QLabel sizes otherwise;
    // wrapped text and a buddy's mnemonic are QLabel's to size.
    if (wordWrap() || text().isEmpty() || buddy() || !pixmap().isNull() || !picture().isNull() || movie()
        || textFormat() == Qt::MarkdownText)
        return Content::other;
    // Markup and selectable text are drawn from a text document.
    const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
    if (rich)
        return Content::markup;
    if (textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        return Content::document;
    return Content::line;
}

QSize PlainLabel::lineSize(Content kind) const
{
    ensurePolished();
    LabelSizing now = LabelSizing::of(*this);
    if (m_sizing == now)
        return m_size;
    // As QLabel sizes a line of text: its margin, indent and contents
    // margins around the text's bounding box, at least the minimum size.
    const QFontMetrics metrics = fontMetrics();
    // A document takes its direction from the label, a line from its text.
    const Qt::LayoutDirection direction = kind != Content::line ? layoutDirection()
        : text().isRightToLeft()                                ? Qt::RightToLeft
                                                                : Qt::LeftToRight;
    const int align = int(QStyle::visualAlignment(direction, QFlag(int(alignment()) | Qt::TextExpandTabs)));
    int hextra = 2 * margin();
    int vextra = hextra;
    int indented = indent();
    if (indented < 0 && frameWidth())
        indented = metrics.horizontalAdvance(u'x') - margin() * 2;
    if (indented > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            hextra += indented;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += indented;
    }
    const QMargins &around = now.contents;
    QRect box;
    if (kind == Content::line) {
        const int width = 2000 - (hextra + around.left() + around.right());
        box = metrics.boundingRect(0, 0, width, 2000, align & ~(Qt::AlignVCenter | Qt::AlignHCenter), text());
    } else {
        // The document QLabel keeps, at its natural width: QLabel sets that
        // width and its own again for each of its three measures.
        const std::unique_ptr<QTextDocument> document = labelDocument(*this, kind == Content::markup, false);
        document->setTextWidth(-1);
        const QSizeF natural = document->size();
        box = QRect(0, 0, qCeil(natural.width()), qCeil(natural.height()));
    }
    ++m_measurements;
    m_size = QSize(box.width() + hextra + around.left() + around.right(), box.height() + vextra + around.top() + around.bottom())
                 .expandedTo(now.minimum);
    m_sizing = std::move(now);
    return m_size;
}

QSize PlainLabel::sizeHint() const
{
    const Content kind = content();
    return kind == Content::other ? QLabel::sizeHint() : lineSize(kind);
}

QSize PlainLabel::minimumSizeHint() const
{
    // Unwrapped, the narrowest the text goes is its whole width.
    const Content kind = content();
    return kind == Content::other ? QLabel::minimumSizeHint() : lineSize(kind);
}

bool PlainLabel::event(QEvent *event)
{
    if (staleLabelMeasures(*event))
        m_sizing.reset();
    return QLabel::event(event);
}

void PlainLabel::paintEvent(QPaintEvent *event)
{
    const WholeLabelPaint whole(*this, *event);
    QLabel::paintEvent(event);
}

} // namespace sleevebox

namespace sleevebox::CurrencyViewStyle {

QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *plainText(const QString &text, QWidget *parent)
{
    return sleevebox::plainLabel(text, parent);
}

} // namespace sleevebox::CurrencyViewStyle
