#include "app/health/duplicate_review.h"

#include "app/browser/browse_state.h"
#include "app/covers/cover_request.h"
#include "app/model/app_model.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/source_link.h"
#include "core/judgement/edition_source_links.h"
#include "core/judgement/health_field.h"
#include "core/model/media_format.h"
#include "core/model/record_item.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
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

} // namespace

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
    stack->addLayout(m_blocks);
    stack->addStretch(1);
    setWidget(content);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DuplicateReview::buildMore);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &DuplicateReview::buildMore);
}

void DuplicateReview::setGroups(const QList<HealthDuplicateGroup> &groups)
{
    if (m_built > 0 && sameGroups(groups, m_groups))
        return;
    m_groups = groups;
    while (QLayoutItem *item = m_blocks->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_built = 0;
    m_placeholder->setVisible(m_groups.isEmpty());
    buildMore();
}

void DuplicateReview::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    buildMore();
}

void DuplicateReview::buildMore()
{
    if (m_built >= m_groups.size())
        return;
    // More blocks once the built ones no longer reach a screen below the view.
    const QScrollBar *bar = verticalScrollBar();
    if (m_built > 0 && bar->maximum() - bar->value() > viewport()->height())
        return;
    const int end = int(std::min<qsizetype>(m_groups.size(), m_built + blocksPerBatch));
    for (; m_built < end; ++m_built)
        m_blocks->addWidget(groupBlock(m_groups.at(m_built), widget()));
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
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->addWidget(named(duplicateText(groupTitle(group), 1.0, true, false, block), u"health-group-title"_s,
        QString()));
    header->addStretch(1);
    header->addWidget(named(duplicateText(QString::number(group.records.size()) + tr(" entries"), 1.0, false, true,
                                block),
        u"health-group-count"_s, QString()));
    stack->addLayout(header);
    for (const RecordItem &record : group.records) {
        stack->addWidget(copyRow(record, block));
        auto *divider = new QFrame(block);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        stack->addWidget(divider);
    }
    return block;
}

QWidget *DuplicateReview::copyRow(const RecordItem &record, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"health-duplicate-copy"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop);
    layout->addWidget(CoverView::square(m_model, CoverRequest::of(record), 56, CoverFrameStyle { 24, 4, 0 }, row),
        0, Qt::AlignTop);

    auto *details = new QVBoxLayout;
    details->setSpacing(4);
    const auto line = [&](QWidget *widget, const QString &name) {
        widget->setObjectName(name);
        details->addWidget(widget);
    };
    constexpr qreal caption = 0.85;
    line(duplicateText(record.title(), 1.0, true, false, row), u"health-copy-title"_s);
    line(duplicateText(record.artist(), caption, false, true, row), u"health-copy-artist"_s);
    line(duplicateText(factsLine(record), caption, false, false, row), u"health-copy-facts"_s);
    line(duplicateText(storageLine(record), caption, false, false, row), u"health-copy-storage"_s);
    line(duplicateText(tr("Added ") + InspectorWidgets::dateText(record.createdAt(), true), caption, false, true, row),
        u"health-copy-added"_s);
    if (!record.barcodeNormalized().isEmpty()) {
        QLabel *barcode = duplicateText(tr("Barcode: ") + record.barcodeNormalized(), caption, false, false, row);
        barcode->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line(barcode, u"health-copy-barcode"_s);
    }
    // Only vetted release pages: an imported id never leads elsewhere.
    if (QLabel *discogs = sourceLink(EditionSourceLinks::discogsRelease(record.discogsReleaseID()),
            tr("Discogs ") + QString::number(record.discogsReleaseID().value_or(0)), row))
        line(discogs, u"health-copy-discogs"_s);
    if (QLabel *musicBrainz = sourceLink(EditionSourceLinks::musicBrainzRelease(record.musicBrainzReleaseID()),
            tr("MusicBrainz ") + record.musicBrainzReleaseID().value_or(QString()), row))
        line(musicBrainz, u"health-copy-musicbrainz"_s);
    if (!record.notes().isEmpty()) {
        QLabel *notes = duplicateText(record.notes(), caption, false, false, row, true);
        notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // At most three lines; the tooltip holds the rest.
        notes->setMaximumHeight(3 * notes->fontMetrics().lineSpacing());
        notes->setToolTip(record.notes());
        line(notes, u"health-copy-notes"_s);
    }
    if (!record.matrixRunout().isEmpty())
        line(duplicateText(tr("Runout: ") + record.matrixRunout(), caption, false, false, row), u"health-copy-runout"_s);
    if (!record.tags().isEmpty())
        line(duplicateText(record.tags().join(u", "_s), caption, false, true, row), u"health-copy-tags"_s);
    layout->addLayout(details, 1);

    auto *open = named(new QPushButton(tr("Open"), row), u"health-copy-open"_s, tr("Open"));
    open->setToolTip(tr("Inspect this copy"));
    connect(open, &QPushButton::clicked, this,
        [this, id = record.id()] { m_model.browse().openRecordInCollection(id); });
    layout->addWidget(open, 0, Qt::AlignTop);
    return row;
}

} // namespace sleevebox
