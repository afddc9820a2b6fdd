/*
 * Fetches music data from MusicBrainz and Discogs and writes music data back into the collection.
 * Each fetch builds a client for that one call from the kept transport, limiters and endpoints,
 * and passes the caller's cancellation and callback on to it. Writes first compare the current
 * records with what the caller last saw, then edit a copy and hand the whole document to the
 * model's background save. The bulk review uses both sides: its run loads through
 * loadMusicMetadata(), and applyBulkMusic() stores the chosen entries.
 */
#include "app/workspace/music_data_actions.h"

#include "app/model/app_model.h"
#include "app/reviews/bulk_music_review.h"
#include "core/base/product.h"
#include "core/library/mobile_mutation.h"
#include "core/model/music_entity.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"
#include "core/remote/musicbrainz_client.h"
#include "core/reviews/bulk_music_store.h"
#include "core/values/coding_error.h"
#include "core/values/tag_normalizer.h"

#include <QDir>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QPointer>

namespace sleevebox {

// The model and the clock are kept by reference, so both must outlive this object. Endpoints given
// by the caller win over the defaults.
MusicDataActions::MusicDataActions(AppModel &model, const Clock &clock, const ScanServices &services)
    : m_model(model)
    , m_clock(clock)
    , m_services(services.withSharedDefaults())
    , m_endpoints(services.endpoints.value_or(RemoteEndpoints::defaults()))
{
}

// Defined here because the header only forward-declares BulkMusicReview, and unique_ptr needs the
// complete type to delete it.
MusicDataActions::~MusicDataActions() = default;

BulkMusicReview &MusicDataActions::musicReview()
{
    // The path is worked out once, on first use; a support folder changed later would not move an
    // existing review.
    if (!m_musicReview) {
        const QString path = QDir(m_model.supportFolder()).filePath(BulkMusicStore::fileName());
        m_musicReview = std::make_unique<BulkMusicReview>(path, m_clock);
    }
    return *m_musicReview;
}

bool MusicDataActions::startBulkMusicReview()
{
    // The loader can be called after this object is gone. The guarded pointer then reads null and
    // the load ends as cancelled instead of reaching a dead object.
    QPointer<MusicDataActions> self(this);
    return musicReview().start([self](const RecordItem &record, LookupSource source, const Cancellation &cancel,
                                   RemoteCallback<MusicMetadata> done) {
        if (!self)
            return done(RemoteError::cancelled());
        self->loadMusicMetadata(record, source, cancel, std::move(done));
    });
}

void MusicDataActions::applyBulkMusic(
    const QList<BulkMusicEntry> &entries, std::function<void(const ChangeOutcome &)> done)
{
    // A set drops repeats, so three entries with two equal ids leave a set of two, and 2 != 3
    // refuses the call.
    QSet<QUuid> ids;
    for (const BulkMusicEntry &entry : entries)
        ids.insert(entry.id);
    if (entries.isEmpty() || ids.size() != entries.size())
        return done(false);
    // A working copy: returning early anywhere below leaves the model's records as they were.
    QList<RecordItem> records = m_model.records();
    QHash<QUuid, qsizetype> indexOf;
    for (qsizetype i = 0; i < records.size(); ++i)
        indexOf.insert(records.at(i).id(), i);
    // Read once, so all entries of one run are applied with the same time.
    const Timestamp now = Timestamp::now(m_clock);
    bool changed = false;
    for (const BulkMusicEntry &entry : entries) {
        const auto at = indexOf.constFind(entry.id);
        std::optional<RecordItem> applied;
        if (at != indexOf.constEnd())
            applied = entry.applying(records.at(*at), now);
        // An entry that applies replaces its record in the working copy. One that does not apply
        // is passed over only if the record already holds its result; a missing or differing
        // record ends the whole run. If the first of three entries applies and the third is gone,
        // the first one's change is dropped too.
        if (applied) {
            records[*at] = *applied;
            changed = true;
        } else if (at == indexOf.constEnd() || !entry.heldBy(records.at(*at))) {
            return done(m_model.refuse(tr("Music review is out of date"),
                tr("A selected record or its music metadata changed. No changes were applied. Start a new review "
                   "to use the current collection.")));
        }
    }
    // Every copy holds its result already: nothing to change, all applied.
    if (!changed)
        return done(true);
    // Checked after the nothing-to-change case, which needs no save and so succeeds even while
    // another save is running.
    if (m_model.isPreparingRecordChange())
        return done(m_model.refuse(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));
    LibraryDocument document = m_model.libraryDocument();
    document.setRecords(records);
    m_model.saveDocumentInBackground(document, tr("Update Missing Music Data"), false, true, {}, std::move(done));
}

void MusicDataActions::loadMusicMetadata(const RecordItem &record, LookupSource source, const Cancellation &cancel,
    RemoteCallback<MusicMetadata> done)
{
    // Capturing by reference is fine here because this helper runs only before the function
    // returns. The queued call inside copies the callback and the message, and is dropped if this
    // object is destroyed first.
    const auto fail = [&](const QString &message) {
        // Callbacks always come after the call returned, as the clients' do.
        QMetaObject::invokeMethod(
            this, [done, message] { done(RemoteError::invalidData(message)); }, Qt::QueuedConnection);
    };
    if (source == LookupSource::musicBrainz) {
        if (!record.musicBrainzReleaseID())
            return fail(tr("This record has no linked MusicBrainz edition."));
        // The client is a local that is gone before the callback arrives, so a running request
        // must not depend on it.
        const MusicBrainzClient client(
            *m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter, m_endpoints);
        return client.musicMetadata(*record.musicBrainzReleaseID(), cancel, std::move(done));
    }
    if (source == LookupSource::discogs) {
        if (!record.discogsReleaseID())
            return fail(tr("This record has no linked Discogs edition."));
        std::optional<QString> token;
        if (m_model.servicesEnabled())
            token = m_model.secRead(AppModel::discogsTokenAccount);
        const DiscogsClient client(
            *m_services.transport, Product::userAgent(), token, m_services.discogsLimiter, m_endpoints);
        return client.musicMetadata(*record.discogsReleaseID(), cancel, std::move(done));
    }
    fail(tr("Manual music data has no source to load from."));
}

void MusicDataActions::saveMusic(const MusicMetadata &music, const RecordItem &original, Done done)
{
    // Tags are normalized before validation, so the data that is checked is exactly the data that
    // is saved.
    MusicMetadata edited = music;
    edited.setGenres(TagNormalizer::normalized(edited.genres()));
    edited.setStyles(TagNormalizer::normalized(edited.styles()));

    const QList<RecordItem> &records = m_model.records();
    const auto at = std::find_if(
        records.begin(), records.end(), [&](const RecordItem &r) { return r.id() == original.id(); });
    if (at == records.end())
        return done(false);
    const qsizetype index = at - records.begin();
    // Compares the stored copy with the one the caller opened. Only the music data and the edition
    // count; a change elsewhere in the record does not block the save.
    if (at->music() != original.music() || !MobileMutation::sameEdition(*at, original)) {
        m_model.setAlert(AlertMessage::make(tr("Record changed"),
            tr("The edition or music metadata changed. Reopen the record before saving this preview.")));
        return done(false);
    }
    try {
        edited.validate();
    } catch (const CodingError &) {
        m_model.setAlert(AlertMessage::make(
            tr("Music metadata could not be saved"), tr("Check the year, track durations and disc numbers.")));
        return done(false);
    }
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> updated = document.records();
    // Starts from the stored record, not from `original`, so edits made to its other fields in the
    // meantime are kept. The index was found in the model's records and is reused here, which
    // relies on the document listing them in the same order.
    RecordItem saved = updated.at(index);
    saved.setMusic(edited);
    saved.setUpdatedAt(Timestamp::now(m_clock));
    updated[index] = saved;
    document.setRecords(updated);
    // The callback is passed as a copy because it is still needed here when the call returns
    // false.
    if (!m_model.saveDocumentInBackground(document, tr("Edit Music Metadata"), false, true, {}, done))
        done(false);
}

void MusicDataActions::discoverReleases(const ReleaseSearch &search, LookupSource source, int page,
    const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done)
{
    if (source == LookupSource::discogs) {
        std::optional<QString> token;
        if (m_model.servicesEnabled())
            token = m_model.secRead(AppModel::discogsTokenAccount);
        // A token of nothing but spaces counts as missing. Unlike the discography calls, a search
        // is not sent without one.
        if (!token || token->trimmed().isEmpty()) {
            // Nothing was asked of Discogs, so the text names only what is missing.
            QMetaObject::invokeMethod(
                this,
                [done] {
                    done(RemoteServiceError::invalidResponse(
                        QStringLiteral("Discogs"), QStringLiteral("Discogs token: configure in Settings")));
                },
                Qt::QueuedConnection);
            return;
        }
        const DiscogsClient client(
            *m_services.transport, Product::userAgent(), token, m_services.discogsLimiter, m_endpoints);
        // Pages are held within 1 to 1000: 0 asks for page 1 and 5000 for page 1000.
        return client.search(search, searchPageSize, std::clamp(page, 1, 1000), cancel, std::move(done));
    }
    // Any source other than Discogs ends up here, and the page has only a lower limit.
    const MusicBrainzClient client(*m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter, m_endpoints);
    client.search(search, searchPageSize, std::max(page, 1), cancel, std::move(done));
}

std::optional<QString> MusicDataActions::discogsToken() const
{
    // While services are off the stored token is not even read, and the callers pass the empty
    // value on to the client.
    if (!m_model.servicesEnabled())
        return std::nullopt;
    return m_model.secRead(AppModel::discogsTokenAccount);
}

void MusicDataActions::discoverEntity(const MusicEntity &entity, qint64 cursor, const Cancellation &cancel,
    RemoteCallback<EntityDiscographyPage> done)
{
    // The provider follows from the entity's own source, and the cursor goes to the client
    // unchanged.
    if (entity.source() == LookupSource::discogs) {
        const DiscogsClient client(
            *m_services.transport, Product::userAgent(), discogsToken(), m_services.discogsLimiter, m_endpoints);
        return client.discography(entity, cursor, cancel, std::move(done));
    }
    const MusicBrainzClient client(*m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter, m_endpoints);
    client.discography(entity, cursor, cancel, std::move(done));
}

void MusicDataActions::lookupDisc(
    const QString &discID, const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done)
{
    const MusicBrainzClient client(
        *m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter, m_endpoints);
    client.lookup(discID, cancel, std::move(done));
}

void MusicDataActions::discoverEntityEditions(const EntityDiscographyEntry &master, qint64 cursor,
    const Cancellation &cancel, RemoteCallback<EntityDiscographyPage> done)
{
    // There is no source check here, so the caller must pass an entry that came from Discogs.
    const DiscogsClient client(
        *m_services.transport, Product::userAgent(), discogsToken(), m_services.discogsLimiter, m_endpoints);
    client.editions(master, cursor, cancel, std::move(done));
}

} // namespace sleevebox
