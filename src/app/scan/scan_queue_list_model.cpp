#include "app/scan/scan_queue_list_model.h"

#include "app/covers/cover_request.h"
#include "app/model/app_model.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/widgets/symbol_icons.h"
#include "core/capture/scan_queue.h"
#include "core/model/artist_name_preference.h"
#include "core/model/record_item.h"

#include <QBrush>
#include <QColor>

using namespace Qt::StringLiterals;

namespace sleevebox {

ScanQueueListModel::ScanQueueListModel(ScanQueue &queue, AppModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_queue(queue)
    , m_model(model)
{
    connect(&m_queue, &ScanQueue::changed, this, [this](ScanQueue::Member member) {
        if (member == ScanQueue::Member::entries)
            refresh();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records && !m_shown.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1));
    });
    refresh();
}

void ScanQueueListModel::setReviewOnly(bool reviewOnly)
{
    if (m_reviewOnly == reviewOnly)
        return;
    m_reviewOnly = reviewOnly;
    refresh();
}

// The queue publishes whole lists; rows keep their place when only their
// content changed, so the selection and scroll position survive the worker.
void ScanQueueListModel::refresh()
{
    QList<QueuedScan> shown;
    for (const QueuedScan &entry : m_queue.entries()) {
        if (!m_reviewOnly || entry.status == QueuedScan::Status::review)
            shown.append(entry);
    }
    const bool sameRows = shown.size() == m_shown.size()
        && std::equal(shown.cbegin(), shown.cend(), m_shown.cbegin(),
            [](const QueuedScan &a, const QueuedScan &b) { return a.id == b.id; });
    if (sameRows) {
        m_shown = std::move(shown);
        if (!m_shown.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_shown.size()) - 1));
        return;
    }
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

std::optional<int> ScanQueueListModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_shown.size(); ++row) {
        if (m_shown[row].id == id)
            return row;
    }
    return std::nullopt;
}

int ScanQueueListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

const LookupCandidate *ScanQueueListModel::suggestion(const QueuedScan &entry)
{
    if (entry.candidates.isEmpty())
        return nullptr;
    if (entry.candidateID) {
        for (const LookupCandidate &candidate : entry.candidates) {
            if (candidate.id == *entry.candidateID)
                return &candidate;
        }
    }
    return &entry.candidates.first();
}

QString ScanQueueListModel::statusSymbol(QueuedScan::Status status)
{
    switch (status) {
    case QueuedScan::Status::waiting:
        return u"clock"_s;
    case QueuedScan::Status::lookingUp:
        return u"magnifyingglass"_s;
    case QueuedScan::Status::found:
        return u"checkmark"_s;
    case QueuedScan::Status::review:
        return u"exclamationmark.circle"_s;
    case QueuedScan::Status::saving:
        return u"arrow.triangle.2.circlepath"_s;
    case QueuedScan::Status::saved:
        return u"checkmark.circle.fill"_s;
    case QueuedScan::Status::skipped:
        return u"forward.end"_s;
    }
    return {};
}

QVariant ScanQueueListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const QueuedScan &entry = m_shown[index.row()];
    // The saved copy exists only while the entry is saved and the copy is still owned.
    const RecordItem *saved =
        entry.status == QueuedScan::Status::saved ? m_model.scan().ownedCopies().record(entry.id) : nullptr;
    const LookupCandidate *candidate = suggestion(entry);
    switch (role) {
    case Qt::DisplayRole:
        return saved ? saved->title() : candidate ? candidate->title : entry.barcode;
    case artistRole:
        return saved ? ArtistNamePreference::effectiveArtistName(*saved) : candidate ? candidate->artist : QString();
    case statusRole:
        return int(entry.status);
    case statusTextRole:
        return QueuedScan::toString(entry.status);
    case idRole:
        return entry.id;
    case Qt::DecorationRole:
        return symbolIcon(statusSymbol(entry.status));
    case coverRole: {
        std::optional<QUrl> url = saved ? saved->coverArtURL() : std::nullopt;
        if (!url && candidate)
            url = candidate->coverArtURL;
        return QVariant::fromValue(
            CoverRequest { url, saved ? saved->customCoverData() : std::nullopt, m_model.servicesEnabled() });
    }
    case Qt::ToolTipRole:
        return entry.message.isEmpty() ? QVariant() : QVariant(entry.message);
    case Qt::AccessibleTextRole:
        return QString((saved ? saved->title() : candidate ? candidate->title : entry.barcode) + u", "_s
            + QueuedScan::toString(entry.status));
    default:
        return {};
    }
}

QHash<int, QByteArray> ScanQueueListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "id");
    names.insert(artistRole, "artist");
    names.insert(statusRole, "status");
    names.insert(statusTextRole, "statusText");
    names.insert(coverRole, "cover");
    return names;
}

} // namespace sleevebox
