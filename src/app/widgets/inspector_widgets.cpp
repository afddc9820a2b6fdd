#include "app/widgets/inspector_widgets.h"

#include "app/widgets/kept_paint.h"
#include "app/widgets/label_sizing.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/symbol_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStyle>

#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

void InspectorWidgets::identify(QWidget *widget, const QString &identifier, const QString &accessibleName)
{
    widget->setObjectName(identifier);
    widget->setAccessibleName(accessibleName.isEmpty() ? identifier : accessibleName);
}

QLabel *InspectorWidgets::plainLabel(const QString &text, QWidget *parent)
{
    // The column's layouts ask each label its height for the same widths
    // many times over: measured once per text and width.
    return wrappedText(text, parent);
}

void InspectorWidgets::makeSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void InspectorWidgets::makeCaption(QLabel *label)
{
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    label->setFont(small);
    makeSecondary(label);
}

QLabel *InspectorWidgets::captionLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    makeCaption(label);
    return label;
}

void InspectorWidgets::makeHeadline(QLabel *label, qreal scale)
{
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
}

namespace {

// A link's size comes from its title alone: each copy's own address would
// otherwise lay its rich text out again, several times, to measure the same
// title.
class LinkLabel final : public QLabel {
public:
    using QLabel::QLabel;

    void setTitle(const QString &title)
    {
        if (title != m_title)
            m_hints.reset();
        m_title = title;
    }
    const QString &title() const { return m_title; }
    QSize sizeHint() const override { return hints().first; }
    QSize minimumSizeHint() const override { return hints().second; }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange
            || event->type() == QEvent::ContentsRectChange)
            m_hints.reset();
        QLabel::changeEvent(event);
    }
    // A link shown again as it was (a copy seen before, or its link shown
    // again) copies its last paint: its document is costly to draw. One with
    // the focus may show it on the link, and is drawn afresh.
    void paintEvent(QPaintEvent *event) override
    {
        const WholeLabelPaint whole(*this, *event);
        if (hasFocus() || !isEnabled()) {
            QLabel::paintEvent(event);
            return;
        }
        const QPalette &colours = palette();
        const Look look { text(), size(), devicePixelRatioF(), font(), colours.cacheKey(),
            int(colours.currentColorGroup()), int(foregroundRole()), int(alignment()), int(layoutDirection()),
            wordWrap(), margin(), indent(), contentsMargins(), style() };
        QPainter painter(this);
        m_kept.paint(&painter, look, [&] {
            // QLabel paints with a painter of its own.
            painter.end();
            QLabel::paintEvent(event);
        });
    }

private:
    // What the link's paint reads.
    struct Look {
        QString text;
        QSize size;
        qreal ratio = 1;
        QFont font;
        qint64 palette = 0;
        int colorGroup = 0;
        int role = 0;
        int alignment = 0;
        int direction = 0;
        bool wordWrap = false;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        const QStyle *style = nullptr;
        bool operator==(const Look &) const = default;
        friend size_t qHash(const Look &look, size_t seed) noexcept
        {
            return qHashMulti(seed, look.text, look.size.width(), look.size.height(), look.palette);
        }
    };
    // The link's last paints (the window's, and a grab's), with the pixels
    // under them; a link of a line of text at most.
    static constexpr qsizetype largestLink = qsizetype(512) * 32 * 4;
    KeptPaints<Look> m_kept { largestLink * 4, 2, largestLink };

    std::pair<QSize, QSize> hints() const
    {
        if (!m_hints)
            m_hints = std::pair { QLabel::sizeHint(), QLabel::minimumSizeHint() };
        return *m_hints;
    }

    QString m_title;
    mutable std::optional<std::pair<QSize, QSize>> m_hints;
};

} // namespace

QLabel *InspectorWidgets::linkLabel(const QString &identifier, QWidget *parent)
{
    auto *label = new LinkLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setObjectName(identifier);
    label->hide();
    return label;
}

void InspectorWidgets::setLink(QLabel *label, const QString &title, const QUrl &url)
{
    label->setAccessibleName(title);
    const bool shown = url.isValid() && !url.isEmpty();
    auto *link = dynamic_cast<LinkLabel *>(label);
    // Another address under the same title, shown before and after, draws
    // the same pixels: the text changes without a repaint, and the label
    // reads its new address when it next paints or is clicked. A focused
    // link shows its focus, which a new text clears: that one repaints.
    const bool samePixels = link && link->title() == title && shown && label->isVisible() && label->updatesEnabled()
        && !label->hasFocus();
    if (link)
        link->setTitle(title);
    label->setVisible(shown);
    // Both parts escaped: the title is ours, the address may come from a reply.
    const QString text = u"<a href=\""_s + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s
        + title.toHtmlEscaped() + u"</a>"_s;
    if (samePixels)
        label->setAttribute(Qt::WA_UpdatesDisabled, true);
    label->setText(text);
    if (samePixels)
        label->setAttribute(Qt::WA_UpdatesDisabled, false);
}

QWidget *InspectorWidgets::sectionTitle(const QString &title, const QString &symbol, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    const QIcon symbolImage = symbolIcon(symbol);
    icon->setPixmap(symbolImage.pixmap(16, 16));
    icon->setVisible(!symbolImage.isNull());
    QLabel *text = plainLabel(title, row);
    makeHeadline(text, 1.0);
    text->setAccessibleDescription(u"heading"_s);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    row->setAccessibleName(title);
    return row;
}

QFrame *InspectorWidgets::divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QString InspectorWidgets::dateText(Timestamp timestamp, bool withTime)
{
    const QDateTime local = timestamp.toDateTime().toLocalTime();
    if (!local.isValid())
        return {};
    const QLocale locale;
    QString text = locale.toString(local.date(), u"d MMM yyyy"_s);
    if (withTime)
        text += u", "_s + locale.toString(local.time(), QLocale::ShortFormat);
    return text;
}

} // namespace sleevebox
