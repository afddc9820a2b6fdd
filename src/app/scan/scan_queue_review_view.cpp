#include "app/scan/scan_queue_review_view.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/scan/scan_queue_list_model.h"
#include "app/scan/scan_queue_services.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/symbol_icons.h"
#include "core/capture/scan_queue.h"
#include "core/library/collection_batch.h"
#include "core/model/artist_name_preference.h"
#include "core/model/media_format.h"
#include "core/model/record_item.h"
#include "core/values/barcode.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QLabel *textLabel(const QString &text, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton *button(const QString &text, QWidget *parent, const QString &symbol = {})
{
    auto *result = new QPushButton(text, parent);
    result->setObjectName(text);
    result->setAccessibleName(text);
    if (!symbol.isEmpty())
        result->setIcon(symbolIcon(symbol));
    return result;
}

// A cover beside its lines, aligned at the top.
QHBoxLayout *withCover(CoverView *cover, QLayout *lines)
{
    cover->setObjectName(u"review-cover"_s);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(cover, 0, Qt::AlignTop);
    row->addLayout(lines, 1);
    return row;
}

// A symbol beside a text, as one row.
QWidget *symbolText(const QString &symbol, QLabel *label, QWidget *parent, bool fill = true)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *mark = new QLabel(row);
    mark->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    layout->addWidget(mark, 0, Qt::AlignTop);
    label->setParent(row);
    layout->addWidget(label, fill ? 1 : 0);
    return row;
}

QVBoxLayout *stack(int spacing)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

void setBold(QLabel *label, qreal scale = 1.0)
{
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
}

QString joined(const QStringList &parts)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(u" \u00B7 "_s);
}

} // namespace

ScanQueueReviewView::ScanQueueReviewView(AppModel &model, ScanQueue &queue, const QUuid &entryID, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_queue(queue)
    , m_entryID(entryID)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_queue, &ScanQueue::changed, this, [this](ScanQueue::Member member) {
        if (member == ScanQueue::Member::entries || member == ScanQueue::Member::persistenceError)
            rebuild();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::batches)
            rebuild();
    });
    rebuild();
}

QString ScanQueueReviewView::title(QueuedScan::Status status)
{
    return status == QueuedScan::Status::review ? tr("Review Release") : QueuedScan::toString(status);
}

const QueuedScan *ScanQueueReviewView::entry() const
{
    for (const QueuedScan &entry : m_queue.entries()) {
        if (entry.id == m_entryID)
            return &entry;
    }
    return nullptr;
}

QList<RecordItem> ScanQueueReviewView::matchingCopies(const AppModel &model, const QueuedScan &entry)
{
    const QStringList codes = Barcode::normalizedCandidates(entry.barcode);
    QList<RecordItem> copies;
    if (codes.isEmpty())
        return copies;
    for (const RecordItem &record : model.records()) {
        if (codes.contains(record.barcodeOriginal()) || codes.contains(record.barcodeNormalized()))
            copies.append(record);
    }
    return copies;
}

QString ScanQueueReviewView::destinationLine(const AppModel &model, const QueuedScan &entry)
{
    QString batch = tr("No batch");
    if (entry.batchID) {
        batch = tr("Missing batch");
        for (const CollectionBatch &candidate : model.batches()) {
            if (candidate.id == *entry.batchID) {
                batch = candidate.details.name;
                break;
            }
        }
    }
    return joined({entry.location, entry.currency, batch});
}

void ScanQueueReviewView::settle(const std::function<void()> &action)
{
    Q_EMIT resolving(m_entryID);
    action();
}

void ScanQueueReviewView::rebuild()
{
    delete m_content;
    m_content = new QWidget(this);
    m_layout->addWidget(m_content);
    const QueuedScan *found = entry();
    if (!found)
        return;
    const QueuedScan scan = *found;
    const QUuid id = m_entryID;
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    m_content->setEnabled(!m_queue.persistenceError());

    auto *header = stack(6);
    auto *titleRow = new QHBoxLayout;
    auto *heading = textLabel(title(scan.status), m_content);
    heading->setObjectName(u"review-title"_s);
    heading->setWordWrap(false);
    setBold(heading, 1.25);
    titleRow->addWidget(heading);
    titleRow->addStretch();
    auto *statusLabel = textLabel(QueuedScan::toString(scan.status), m_content);
    statusLabel->setObjectName(u"review-status"_s);
    statusLabel->setWordWrap(false);
    if (scan.status == QueuedScan::Status::review)
        statusLabel->setStyleSheet(u"color: #c86400;"_s);
    else if (scan.status == QueuedScan::Status::saved)
        statusLabel->setStyleSheet(u"color: #1f8a3b;"_s);
    else
        statusLabel->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(symbolText(ScanQueueListModel::statusSymbol(scan.status), statusLabel, m_content, false));
    header->addLayout(titleRow);
    auto *barcode = textLabel(scan.barcode, m_content, true);
    barcode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    barcode->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(barcode);
    auto *destination = textLabel(destinationLine(m_model, scan), m_content, true);
    destination->setObjectName(u"review-destination"_s);
    QFont caption = destination->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    destination->setFont(caption);
    header->addWidget(destination);
    column->addLayout(header);
    column->addWidget(divider(m_content));

    if (!scan.message.isEmpty()) {
        auto *message = textLabel(scan.message, m_content);
        message->setObjectName(u"review-message"_s);
        column->addWidget(symbolText(u"info.circle"_s, message, m_content));
    }

    if (scan.status == QueuedScan::Status::saved) {
        const bool owned = std::any_of(m_model.records().cbegin(), m_model.records().cend(),
            [&](const RecordItem &record) { return record.id() == id; });
        if (owned) {
            auto *open = button(tr("Open in Collection"), m_content);
            connect(open, &QPushButton::clicked, this, [this, id] {
                if (m_model.browse().openRecordInCollection(id))
                    Q_EMIT openedInCollection();
            });
            column->addWidget(open, 0, Qt::AlignLeft);
        } else {
            column->addWidget(
                textLabel(tr("This copy was saved, then moved to Sales or removed from the collection."), m_content, true));
        }
    }

    if (scan.status == QueuedScan::Status::review) {
        const QList<RecordItem> copies = matchingCopies(m_model, scan);
        if (!copies.isEmpty()) {
            auto *owned = textLabel(tr("In Your Collection"), m_content);
            setBold(owned);
            column->addWidget(owned);
            for (const RecordItem &copy : copies) {
                auto *block = stack(4);
                auto *lines = stack(4);
                auto *name = textLabel(copy.title(), m_content);
                setBold(name);
                lines->addWidget(name);
                lines->addWidget(textLabel(ArtistNamePreference::effectiveArtistName(copy), m_content, true));
                lines->addWidget(symbolText(u"shippingbox"_s,
                    textLabel(copy.location().isEmpty() ? tr("Location not set") : copy.location(), m_content, true),
                    m_content));
                block->addLayout(withCover(CoverView::square(m_model,
                                               CoverRequest::of(copy, m_model.servicesEnabled()), 56, { 24, 0, 0 },
                                               m_content),
                    lines));
                auto *row = new QHBoxLayout;
                auto *keep = button(tr("Keep Existing"), m_content);
                auto *another = button(tr("Add Another Copy"), m_content);
                const QUuid copyID = copy.id();
                connect(keep, &QPushButton::clicked, this, [this, id] { settle([this, id] { m_queue.skip(id); }); });
                connect(another, &QPushButton::clicked, this, [this, id, copyID] {
                    settle([this, id, copyID] { m_queue.approve(id, std::nullopt, copyID, false); });
                });
                row->addWidget(keep);
                row->addWidget(another);
                row->addStretch();
                block->addSpacing(8);
                block->addLayout(row);
                column->addLayout(block);
            }
            column->addWidget(divider(m_content));
        }
        if (!scan.candidates.isEmpty()) {
            auto *suggestionsRow = new QHBoxLayout;
            auto *suggestions = textLabel(tr("Release Suggestions"), m_content);
            suggestions->setWordWrap(false);
            setBold(suggestions);
            suggestionsRow->addWidget(suggestions);
            auto *count = textLabel(QString::number(scan.candidates.size()), m_content, true);
            count->setObjectName(u"review-suggestion-count"_s);
            suggestionsRow->addWidget(count);
            suggestionsRow->addStretch();
            column->addLayout(suggestionsRow);
            for (const LookupCandidate &candidate : scan.candidates) {
                auto *block = stack(4);
                auto *name = textLabel(candidate.title, m_content);
                setBold(name);
                block->addWidget(name);
                block->addWidget(textLabel(candidate.artist, m_content, true));
                block->addWidget(textLabel(joined({toString(candidate.format),
                                                      candidate.releaseYear ? QString::number(*candidate.releaseYear)
                                                                            : QString(),
                                                      candidate.country}),
                    m_content, true));
                if (!candidate.label.isEmpty() || !candidate.catalogNumber.isEmpty())
                    block->addWidget(textLabel(joined({candidate.label, candidate.catalogNumber}), m_content, true));
                column->addLayout(withCover(CoverView::square(m_model,
                                                { candidate.coverArtURL, std::nullopt, m_model.servicesEnabled() },
                                                64, { 28, 0, 0 }, m_content),
                    block));
                const bool owned = m_model.scanQueueServices().queuedScanHasOwnedMatch(scan, {candidate});
                auto *add = button(owned ? tr("Add Another Copy") : tr("Add Copy"), m_content, u"plus"_s);
                add->setObjectName(u"add-"_s + candidate.id);
                add->setAccessibleName(u"Add "_s + candidate.artist + u" - "_s + candidate.title);
                const QString candidateID = candidate.id;
                connect(add, &QPushButton::clicked, this, [this, id, candidateID] {
                    settle([this, id, candidateID] { m_queue.approve(id, candidateID, std::nullopt, false); });
                });
                column->addWidget(add, 0, Qt::AlignRight);
                column->addWidget(divider(m_content));
            }
        }
    }
    column->addStretch();
}

QWidget *ScanQueueReviewView::makeActionBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(divider(bar));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 12, 20, 12);
    outer->addLayout(row);
    const QUuid id = m_entryID;

    auto *retry = new QToolButton(bar);
    retry->setIcon(symbolIcon(u"arrow.clockwise"_s));
    retry->setText(tr("Retry Lookup"));
    retry->setToolTip(tr("Retry Lookup"));
    retry->setObjectName(u"Retry Lookup"_s);
    retry->setAccessibleName(tr("Retry Lookup"));
    connect(retry, &QToolButton::clicked, this, [this, id] { m_queue.retryLookup(id); });
    row->addWidget(retry);

    auto *more = new QToolButton(bar);
    more->setIcon(symbolIcon(u"ellipsis"_s));
    more->setText(u"\u2026"_s);
    more->setToolTip(tr("More scan actions"));
    more->setObjectName(u"More scan actions"_s);
    more->setAccessibleName(tr("More scan actions"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(more);
    QAction *manual = menu->addAction(tr("Add Manual CD"));
    QAction *destination = menu->addAction(tr("Use Current Destination"));
    connect(manual, &QAction::triggered, this,
        [this, id] { settle([this, id] { m_queue.approve(id, std::nullopt, std::nullopt, true); }); });
    connect(destination, &QAction::triggered, this, [this, id] { m_queue.useCurrentDestination(id); });
    more->setMenu(menu);
    row->addWidget(more);
    row->addStretch();

    auto *skip = button(tr("Skip"), bar, u"forward.end"_s);
    connect(skip, &QPushButton::clicked, this, [this, id] { settle([this, id] { m_queue.skip(id); }); });
    row->addWidget(skip);

    auto enable = [this, row, bar] {
        for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setEnabled(!m_queue.persistenceError());
        Q_UNUSED(row);
    };
    connect(&m_queue, &ScanQueue::changed, bar, [enable](ScanQueue::Member member) {
        if (member == ScanQueue::Member::persistenceError)
            enable();
    });
    enable();
    return bar;
}

} // namespace sleevebox
