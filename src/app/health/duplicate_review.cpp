#include "app/health/duplicate_review.h"

#include "app/browser/browse_state.h"
#include "app/covers/cover_request.h"
#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/health_field.h"
#include "core/model/media_format.h"
#include "core/model/record_item.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSpacerItem>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// `wrapped`: the text wraps, its heights measured once per width.
QLabel *duplicateText(
    const QString &text, qreal scale, bool bold, bool secondary, QWidget *parent, bool wrapped = false)
{
    QLabel *label = wrapped ? wrappedText(text, parent) : plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

bool sameGroups(const QList<HealthDuplicateGroup> &a, const QList<HealthDuplicateGroup> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].sharedIdentifier != b[i].sharedIdentifier || a[i].records != b[i].records)
            return false;
    }
    return true;
}

constexpr qreal captionScale = 0.85;

// One line of a copy's row: its object name, its text (a link's rich text)
// and how it shows.
enum class LineKind { title, secondary, caption, selectable, link, notes };
struct CopyLine {
    QString name;
    QString text;
    LineKind kind;
    std::optional<QUrl> link;
    QString linkTitle;
};

// The lines a copy has, in the row's order.
QList<CopyLine> copyLines(const RecordItem &record)
{
    QList<CopyLine> lines {
        { u"health-copy-title"_s, record.title(), LineKind::title, {}, {} },
        { u"health-copy-artist"_s, record.artist(), LineKind::secondary, {}, {} },
        { u"health-copy-facts"_s, DuplicateReview::factsLine(record), LineKind::caption, {}, {} },
        { u"health-copy-storage"_s, DuplicateReview::storageLine(record), LineKind::caption, {}, {} },
        { u"health-copy-added"_s, DuplicateReview::tr("Added ") + InspectorWidgets::dateText(record.createdAt(), true),
            LineKind::secondary, {}, {} },
    };
    if (!record.barcodeNormalized().isEmpty())
        lines.append({ u"health-copy-barcode"_s, DuplicateReview::tr("Barcode: ") + record.barcodeNormalized(),
            LineKind::selectable, {}, {} });
    // Only vetted release pages: an imported id never leads elsewhere.
    const auto link = [&](const QString &name, const std::optional<QUrl> &url, const QString &title) {
        if (const std::optional<QString> text = sourceLinkText(url, title))
            lines.append({ name, *text, LineKind::link, url, title });
    };
    link(u"health-copy-discogs"_s, EditionSourceLinks::discogsRelease(record.discogsReleaseID()),
        DuplicateReview::tr("Discogs ") + QString::number(record.discogsReleaseID().value_or(0)));
    link(u"health-copy-musicbrainz"_s, EditionSourceLinks::musicBrainzRelease(record.musicBrainzReleaseID()),
        DuplicateReview::tr("MusicBrainz ") + record.musicBrainzReleaseID().value_or(QString()));
    if (!record.notes().isEmpty())
        lines.append({ u"health-copy-notes"_s, record.notes(), LineKind::notes, {}, {} });
    if (!record.matrixRunout().isEmpty())
        lines.append(
            { u"health-copy-runout"_s, DuplicateReview::tr("Runout: ") + record.matrixRunout(), LineKind::caption, {}, {} });
    if (!record.tags().isEmpty())
        lines.append({ u"health-copy-tags"_s, record.tags().join(u", "_s), LineKind::secondary, {}, {} });
    return lines;
}

QLabel *lineLabel(const CopyLine &line, QWidget *parent)
{
    QLabel *label = nullptr;
    switch (line.kind) {
    case LineKind::title:
        label = duplicateText(line.text, 1.0, true, false, parent);
        break;
    case LineKind::secondary:
        label = duplicateText(line.text, captionScale, false, true, parent);
        break;
    case LineKind::caption:
        label = duplicateText(line.text, captionScale, false, false, parent);
        break;
    case LineKind::selectable:
        label = duplicateText(line.text, captionScale, false, false, parent);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        break;
    case LineKind::link:
        label = sourceLink(line.link, line.linkTitle, parent);
        break;
    case LineKind::notes:
        label = duplicateText(line.text, captionScale, false, false, parent, true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // At most three lines; the tooltip holds the rest.
        label->setMaximumHeight(3 * label->fontMetrics().lineSpacing());
        label->setToolTip(line.text);
        break;
    }
    label->setObjectName(line.name);
    return label;
}

// A row's frame: the cover's place, the lines and "Open", as the rows lay them out.
QWidget *rowFrame(QWidget *cover, QVBoxLayout *details, QPushButton *open, QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(cover, 0, Qt::AlignTop);
    details->setSpacing(4);
    layout->addLayout(details, 1);
    layout->addWidget(open, 0, Qt::AlignTop);
    return row;
}

// A block's frame: its header (the title, the count) over its rows, as the list lays it out.
QVBoxLayout *blockFrame(QWidget *title, QWidget *count, QWidget *block)
{
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(count);
    stack->addLayout(header);
    return stack;
}

constexpr int coverSide = 56;

// Measures stale with a change inside: a layout's own ones and its inner layouts'.
void invalidateAll(QLayout *layout)
{
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout *inner = layout->itemAt(i)->layout())
            invalidateAll(inner);
    }
}

// A block's height at a width, as the list lays it out.
int heightAt(const QLayout *block, int width)
{
    return block->hasHeightForWidth() ? block->totalHeightForWidth(width) : block->totalSizeHint().height();
}

} // namespace

// A block laid out as the list lays out its blocks, never shown and in no
// window, in the list's font: the room of the blocks not made yet is read
// from it.
struct DuplicateReview::Probe {
    struct Row {
        QWidget *row;
        QVBoxLayout *details;
        QFrame *divider;
        QHash<QString, QLabel *> lines;
    };
    std::unique_ptr<QWidget> block;
    QLabel *title;
    QLabel *count;
    QList<Row> rows;

    explicit Probe(const QFont &font)
        : block(std::make_unique<QWidget>())
    {
        block->setFont(font);
        title = duplicateText(QString(), 1.0, true, false, block.get());
        count = duplicateText(QString(), 1.0, false, true, block.get());
        blockFrame(title, count, block.get());
    }

    // The block of `group`: its narrowest width, and its height at `width`.
    QSize measure(const HealthDuplicateGroup &group, int width)
    {
        title->setText(DuplicateReview::groupTitle(group));
        count->setText(QString::number(group.records.size()) + DuplicateReview::tr(" entries"));
        while (rows.size() < group.records.size()) {
            auto *row = new QWidget(block.get());
            auto *cover = new QWidget(row);
            cover->setFixedSize(coverSide, coverSide);
            auto *details = new QVBoxLayout;
            rowFrame(cover, details, new QPushButton(DuplicateReview::tr("Open"), row), row);
            block->layout()->addWidget(row);
            QFrame *divider = horizontalDivider(block.get());
            block->layout()->addWidget(divider);
            rows.append({ row, details, divider, {} });
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            Row &row = rows[i];
            const bool used = i < group.records.size();
            row.row->setVisible(used);
            row.divider->setVisible(used);
            if (!used)
                continue;
            QSet<QString> present;
            for (const CopyLine &line : copyLines(group.records[i])) {
                // A label made empty measures other than one given no text
                // later: each has its own.
                const QString key = line.text.isEmpty() ? line.name + u"-empty"_s : line.name;
                present.insert(key);
                QLabel *&label = row.lines[key];
                if (!label) {
                    label = lineLabel(line, row.row);
                    row.details->addWidget(label);
                } else {
                    label->setText(line.text);
                }
                label->setVisible(true);
            }
            for (auto line = row.lines.cbegin(); line != row.lines.cend(); ++line) {
                if (!present.contains(line.key()))
                    line.value()->setVisible(false);
            }
            invalidateAll(row.row->layout());
            row.row->updateGeometry();
        }
        invalidateAll(block->layout());
        return QSize(block->layout()->totalMinimumSize().width(), heightAt(block->layout(), width));
    }
};

DuplicateReview::DuplicateReview(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"health-duplicate-review"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(this);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(20);
    stack->addWidget(named(duplicateText(tr("Possible duplicates"), 1.15, true, false, content),
        u"health-duplicates-heading"_s, QString()));
    QLabel *notice = duplicateText(
        tr("These may be copies you own or different pressings. Nothing is merged or removed."), 0.95, false, true,
        content, true);
    stack->addWidget(notice);
    m_placeholder = new EmptyStatePanel(content);
    m_placeholder->setObjectName(u"health-duplicates-empty"_s);
    m_placeholder->present(u"square.on.square"_s, tr("No related entries"));
    stack->addWidget(m_placeholder);
    m_blocks = new QVBoxLayout;
    m_blocks->setSpacing(20);
    // Takes no spacing of its own (the list gives none to room it holds).
    m_rest = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_blocks->addItem(m_rest);
    stack->addLayout(m_blocks);
    stack->addStretch(1);
    setWidget(content);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DuplicateReview::buildMore);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &DuplicateReview::buildMore);
}

DuplicateReview::~DuplicateReview() = default;

void DuplicateReview::setGroups(const QList<HealthDuplicateGroup> &groups)
{
    if (m_built > 0 && sameGroups(groups, m_groups))
        return;
    m_groups = groups;
    while (m_blocks->count() > 1) {
        QLayoutItem *item = m_blocks->takeAt(0);
        delete item->widget();
        delete item;
    }
    m_reached = 0;
    m_built = 0;
    m_restWidth = -1;
    m_placeholder->setVisible(m_groups.isEmpty());
    buildMore();
}

void DuplicateReview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    buildMore();
}

bool DuplicateReview::viewportEvent(QEvent *event)
{
    const bool handled = QScrollArea::viewportEvent(event);
    // A scroll bar shown or hidden narrows or widens the blocks.
    if (event->type() == QEvent::Resize)
        buildMore();
    return handled;
}

int DuplicateReview::blocksWidth() const
{
    // As the area sizes its content: the view's width, or the content's
    // narrowest when wider, less its margins.
    const QMargins margins = widget()->layout()->contentsMargins();
    return std::max(viewport()->width(), widget()->minimumSizeHint().width()) - margins.left() - margins.right();
}

void DuplicateReview::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    buildMore();
}

void DuplicateReview::buildMore()
{
    // Blocks are measured as shown: a hidden list waits to be shown.
    if (!isVisible() || (m_reached >= m_groups.size() && m_built >= m_reached))
        return;
    // More groups once the reached ones no longer reach a screen below the
    // view: the content's height as laid out, which the scroll range follows
    // only once the layout has run.
    const QScrollBar *bar = verticalScrollBar();
    const auto below = [&] {
        const QMargins margins = widget()->layout()->contentsMargins();
        const int height = heightAt(widget()->layout(), blocksWidth() + margins.left() + margins.right());
        return std::max(height, viewport()->height()) - viewport()->height() - bar->value();
    };
    if (m_reached < m_groups.size() && (m_reached == 0 || below() <= viewport()->height()))
        m_reached = int(std::min<qsizetype>(m_groups.size(), m_reached + blocksPerBatch));
    // The blocks from the top down to the bottom of the view are made (the
    // blocks start below the view's top, so this reaches a little further);
    // all of them while assistive technology reads the page.
    const int width = blocksWidth();
    const int seen = bar->value() + viewport()->height();
    const bool whole = QAccessible::isActive();
    int reach = 0;
    for (int i = 0; i < m_built; ++i)
        reach += heightAt(m_blocks->itemAt(i)->widget()->layout(), width) + m_blocks->spacing();
    const int before = m_built;
    while (m_built < m_reached && (m_built == 0 || whole || reach < seen)) {
        QWidget *block = groupBlock(m_groups.at(m_built), widget());
        m_blocks->insertWidget(m_built, block);
        // Shown now, not on a later turn of the event loop: measured as
        // shown, and drawn by the paint that brings it into view.
        block->show();
        reach += heightAt(block->layout(), width) + m_blocks->spacing();
        ++m_built;
    }
    if (m_built != before || width != m_restWidth)
        holdRest();
}

void DuplicateReview::holdRest()
{
    // The blocks reached but not made take their room: each block's height
    // at the blocks' width and the spacing before it, and the widest's
    // narrowest width, as the list would lay them out.
    int narrowest = 0;
    int height = 0;
    int width = blocksWidth();
    if (m_built < m_reached) {
        if (!m_probe)
            m_probe = std::make_unique<Probe>(widget()->font());
        // The list's font now (the desktop's may have changed since).
        if (m_probe->block->font() != widget()->font())
            m_probe->block->setFont(widget()->font());
        for (int i = m_built; i < m_reached; ++i) {
            const QSize room = m_probe->measure(m_groups.at(i), width);
            narrowest = std::max(narrowest, room.width());
            height += m_blocks->spacing() + room.height();
        }
    }
    m_rest->changeSize(narrowest, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_blocks->invalidate();
    if (const int held = blocksWidth(); held != width) {
        // The held blocks widen the list: their heights at its new width.
        width = held;
        height = 0;
        for (int i = m_built; i < m_reached; ++i)
            height += m_blocks->spacing() + m_probe->measure(m_groups.at(i), width).height();
        m_rest->changeSize(narrowest, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_blocks->invalidate();
    }
    m_restWidth = width;
}

QString DuplicateReview::groupTitle(const HealthDuplicateGroup &group)
{
    return group.sharedIdentifier ? tr("Related entries with shared identifiers") : tr("Same artist, title and format");
}

QString DuplicateReview::factsLine(const RecordItem &record)
{
    QStringList facts { toString(record.format()) };
    for (const QString &fact : { record.catalogNumber(), record.country() }) {
        if (!fact.isEmpty())
            facts.append(fact);
    }
    if (record.releaseYear())
        facts.append(QString::number(*record.releaseYear()));
    return facts.join(u" · "_s);
}

QString DuplicateReview::storageLine(const RecordItem &record)
{
    const QString location = record.location().isEmpty() ? tr("No location") : record.location();
    return location + tr(" · Media: ") + HealthFields::value(HealthField::media, record) + tr(" · Sleeve: ")
        + HealthFields::value(HealthField::sleeve, record);
}

QWidget *DuplicateReview::groupBlock(const HealthDuplicateGroup &group, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName(u"health-duplicate-group"_s);
    QLabel *title
        = named(duplicateText(groupTitle(group), 1.0, true, false, block), u"health-group-title"_s, QString());
    QLabel *count
        = named(duplicateText(QString::number(group.records.size()) + tr(" entries"), 1.0, false, true, block),
            u"health-group-count"_s, QString());
    QVBoxLayout *stack = blockFrame(title, count, block);
    for (const RecordItem &record : group.records) {
        stack->addWidget(copyRow(record, block));
        stack->addWidget(horizontalDivider(block));
    }
    return block;
}

QWidget *DuplicateReview::copyRow(const RecordItem &record, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"health-duplicate-copy"_s);
    QWidget *cover = CoverView::square(m_model, CoverRequest::of(record), coverSide, CoverFrameStyle { 24, 4, 0 }, row);
    auto *details = new QVBoxLayout;
    for (const CopyLine &line : copyLines(record))
        details->addWidget(lineLabel(line, row));
    auto *open = named(new QPushButton(tr("Open"), row), u"health-copy-open"_s, tr("Open"));
    open->setToolTip(tr("Inspect this copy"));
    connect(open, &QPushButton::clicked, this,
        [this, id = record.id()] { m_model.browse().openRecordInCollection(id); });
    return rowFrame(cover, details, open, row);
}

} // namespace sleevebox
