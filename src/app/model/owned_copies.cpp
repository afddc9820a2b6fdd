#include "app/model/owned_copies.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "core/judgement/shopping_check.h"
#include "core/model/record_item.h"
#include "core/model/related_albums.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <memory>

namespace sleevebox {

OwnedCopies::OwnedCopies(AppModel &model, QObject *parent, qsizetype bulkChange)
    : QObject(parent)
    , m_model(model)
    , m_bulkChange(bulkChange)
{
}

OwnedCopies::~OwnedCopies() = default;

void OwnedCopies::prepare()
{
    if (m_index || m_building)
        return;
    m_building = true;
    // The worker reads its own handle of the list; the copies' data is shared
    // and never written in place.
    const QList<RecordItem> library = m_model.records();
    deliverToMainThread(
        QtConcurrent::run([library] { return std::make_shared<OwnedCopyIndex>(library); }), this,
        [this](const std::shared_ptr<OwnedCopyIndex> &built) {
            m_building = false;
            // An index made ahead of a bulk change took its place meanwhile.
            if (m_index)
                return releaseOffMainThread(built);
            m_index = std::make_unique<OwnedCopyIndex>(std::move(*built));
            // It may hold the last version of a library replaced since.
            releaseOffMainThread(std::exchange(m_lastFoundIn, {}));
            m_lastFound = -1;
            Q_EMIT ready();
        },
        // Answers keep coming from passes over the library; the next question builds again.
        [this](const QString &) { m_building = false; });
}

std::function<std::function<void()>()> OwnedCopies::bulkPreparation(const QList<RecordItem> &records)
{
    if (!m_index && !m_building)
        return {};
    QPointer<OwnedCopies> self(this);
    return [self, records]() -> std::function<void()> {
        auto built = std::make_shared<OwnedCopyIndex>(records);
        return [self, built] {
            if (!self)
                return releaseOffMainThread(built);
            releaseOffMainThread(std::shared_ptr<OwnedCopyIndex>(std::exchange(self->m_index, nullptr)));
            self->m_index = std::make_unique<OwnedCopyIndex>(std::move(*built));
            releaseOffMainThread(std::exchange(self->m_lastFoundIn, {}));
            self->m_lastFound = -1;
        };
    };
}

const OwnedCopyIndex *OwnedCopies::current()
{
    if (!m_index) {
        prepare();
        return nullptr;
    }
    // Usually a few copies changed since the worker's library or the last
    // question; only those are keyed again. Keying a whole restored library
    // here would freeze the window for seconds: a worker builds it instead.
    const QList<RecordItem> &records = m_model.records();
    if (m_index->changedBy(records) > m_bulkChange) {
        releaseOffMainThread(std::shared_ptr<OwnedCopyIndex>(std::exchange(m_index, nullptr)));
        prepare();
        return nullptr;
    }
    m_index->follow(records);
    return m_index.get();
}

bool OwnedCopies::isReady()
{
    return current() != nullptr;
}

QList<RecordItem> OwnedCopies::withBarcodeText(const QStringList &codes)
{
    if (const OwnedCopyIndex *index = current())
        return index->withBarcodeText(codes);
    return OwnedCopyIndex::withBarcodeText(codes, m_model.records());
}

QList<ShoppingMatch> OwnedCopies::matches(const RecordItem &query)
{
    if (const OwnedCopyIndex *index = current())
        return index->matches(query);
    return ShoppingCheck::matches(query, m_model.records());
}

QList<ShoppingMatch> OwnedCopies::matchesForBarcode(const QString &barcode)
{
    if (const OwnedCopyIndex *index = current())
        return index->matchesForBarcode(barcode);
    return ShoppingCheck::matchesForBarcode(barcode, m_model.records());
}

QList<RecordItem> OwnedCopies::sameAlbum(const RecordItem &relatedTo)
{
    if (const OwnedCopyIndex *index = current())
        return index->sameAlbum(relatedTo);
    return RelatedAlbums::records(relatedTo, m_model.records());
}

QList<RecordItem> OwnedCopies::sameArtist(const QString &artist)
{
    if (const OwnedCopyIndex *index = current())
        return index->sameArtist(artist);
    return OwnedCopyIndex::sameArtist(artist, m_model.records());
}

qsizetype OwnedCopies::countSameArtist(const QString &artist, const QUuid &other)
{
    if (const OwnedCopyIndex *index = current())
        return index->countSameArtist(artist, other);
    return OwnedCopyIndex::countSameArtist(artist, other, m_model.records());
}

bool OwnedCopies::holdsRelease(
    std::optional<qint64> discogsReleaseID, const std::optional<QString> &musicBrainzReleaseID)
{
    if (const OwnedCopyIndex *index = current())
        return index->holdsRelease(discogsReleaseID, musicBrainzReleaseID);
    return OwnedCopyIndex::holdsRelease(discogsReleaseID, musicBrainzReleaseID, m_model.records());
}

std::optional<qint64> OwnedCopies::orderOf(const QUuid &id)
{
    if (const OwnedCopyIndex *index = current())
        return index->orderOf(id);
    const QList<RecordItem> &records = m_model.records();
    for (qsizetype at = 0; at < records.size(); ++at) {
        if (records[at].id() == id)
            return at;
    }
    return std::nullopt;
}

const RecordItem *OwnedCopies::record(const QUuid &id)
{
    if (const OwnedCopyIndex *index = current())
        return index->record(id);
    // While the worker builds, the views ask for the same copy again and
    // again (the inspector once per field): the last one found answers
    // without another pass over the library.
    const QList<RecordItem> &records = m_model.records();
    if (m_lastFound >= 0 && m_lastFoundIn.isSharedWith(records) && records[m_lastFound].id() == id)
        return &records[m_lastFound];
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].id() == id) {
            m_lastFoundIn = records;
            m_lastFound = i;
            return &records[i];
        }
    }
    return nullptr;
}

} // namespace sleevebox
