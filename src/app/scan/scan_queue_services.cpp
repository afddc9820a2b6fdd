/*
 * Serves the scan queue on behalf of the app model: stamps new entries with the current
 * destination, looks barcodes up, and turns an entry into a collection copy. A lookup goes either
 * to an injected function or through MusicBrainz and then Discogs, and both routes end in the same
 * merge step. A save waits until no other record change is being prepared, checks for an earlier
 * save and for owned matches, then builds the copy on a working document that is saved in the
 * background. The copy takes the scan's id, which is how a repeated save is recognised. State that
 * must survive between asynchronous steps travels in shared pointers, and results come back
 * through a done callback.
 */
#include "app/scan/scan_queue_services.h"

#include "app/model/app_model.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "core/base/clock.h"
#include "core/base/product.h"
#include "core/capture/scan_queue.h"
#include "core/library/collection_batch.h"
#include "core/library/collection_batch_error.h"
#include "core/library/library_document.h"
#include "core/library/sold_record.h"
#include "core/lookup/discogs_release_matcher.h"
#include "core/lookup/lookup_merge.h"
#include "core/lookup/release_metadata_merger.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"
#include "core/remote/musicbrainz_client.h"
#include "core/store/library_store.h"
#include "core/values/barcode.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {
constexpr int kBarcodeLimit = 10;
// Applies to the merged list: 500 candidates pass without a warning, 501 are cut to 500 with one.
// tooManyText spells the number out, so the two have to change together.
constexpr qsizetype kMaximumSuggestions = 500;
} // namespace

// The texts down to notSavedText are results of a refused or failed save, where an empty optional
// means success. tooManyText differs: it joins a lookup's warnings and the lookup still delivers
// its candidates.
const QString ScanQueueServices::cancelledText = u"The save was cancelled. The scan is still in the queue."_s;
const QString ScanQueueServices::ownedCopyText
    = u"A matching copy is already in your collection. Review before adding another copy."_s;
const QString ScanQueueServices::originalGoneText
    = u"The original copy is no longer in your collection. Choose a release again."_s;
const QString ScanQueueServices::noReleaseText = u"Choose a release before adding this copy."_s;
// Also the answer when the batch exists but is not an acquisition batch.
const QString ScanQueueServices::batchText
    = u"The captured batch is missing or archived. Choose Use Current Destination before trying again."_s;
const QString ScanQueueServices::notSavedText
    = u"The copy was not saved. Review the save error and try again; the scan has been kept."_s;
const QString ScanQueueServices::tooManyText
    = u"More than 500 suggestions were found. Narrow the release search before adding."_s;

// Works out the queue's path but does not make the queue; scanQueue() does that on its first call.
ScanQueueServices::ScanQueueServices(AppModel &model, const ScanServices &services, const QString &libraryFilePath)
    : QObject(&model)
    , m_model(model)
    , m_services(services)
    , m_endpoints(services.endpoints.value_or(RemoteEndpoints::defaults()))
    , m_queuePath(ScanQueueCheckpointStore::pathForLibrary(libraryFilePath))
{
}

ScanQueueServices::~ScanQueueServices()
{
    // The queue holds this object as its host and, as a member, is destroyed after this body has
    // run. The link is cut here while the host is still whole.
    if (m_queue)
        m_queue->detachHost();
}

ScanQueue &ScanQueueServices::scanQueue()
{
    if (!m_queue)
        m_queue = std::make_unique<ScanQueue>(m_queuePath, this);
    return *m_queue;
}

// --- Entries ---------------------------------------------------------------

QueuedScan ScanQueueServices::makeQueuedScan(const QString &barcode)
{
    const std::optional<QUuid> batchID = m_model.scan().scanBatchID();
    const CollectionBatch *batch = nullptr;
    // An id that matches no batch leaves the pointer null: the entry then takes the default
    // location and currency but keeps the id, and buildCopy refuses it later if the batch is still
    // missing.
    if (batchID) {
        for (const CollectionBatch &candidate : m_model.batches()) {
            if (candidate.id == *batchID) {
                batch = &candidate;
                break;
            }
        }
    }
    QueuedScan scan;
    scan.id = QUuid::createUuid();
    scan.barcode = barcode;
    scan.capturedAt = Timestamp::now(m_model.clock());
    // A batch without an initial location falls back to the default location, while its currency
    // is still used. A batch in GBP with an empty location therefore gives the default location
    // and GBP.
    scan.location = batch && !batch->details.initialLocation.isEmpty() ? batch->details.initialLocation
                                                                        : m_model.defaultLocation();
    scan.currency = batch ? batch->details.currency : m_model.defaultPaidCurrency();
    scan.batchID = batchID;
    // Copied at capture, like the location and currency, so the entry carries the setting as it
    // stood then.
    scan.autoAdd = m_model.autoAddSingleMatch();
    return scan;
}

// --- Scan session ------------------------------------------------------------
// Queued captures and additions count towards a running scan session, and
// each added copy gets its value looked up in the background like any scan.

bool ScanQueueServices::scanSessionActive() const
{
    return m_model.scan().scanSessionActive();
}

void ScanQueueServices::signalScanSessionCapture(const QString &barcode)
{
    m_model.scan().signalScanSessionCapture(barcode);
}

// Reached after a background save has succeeded, not when saveWhenFree finds the copy already
// there, so a repeated save does not count twice in the session.
void ScanQueueServices::queuedCopyAdded(const RecordItem &copy)
{
    m_model.scan().recordScanSessionAddition(copy.id());
    m_model.scan().enqueueScanValueLookup(copy);
}

bool ScanQueueServices::queuedCopyWasSaved(const QUuid &id) const
{
    if (hasRecord(id))
        return true;
    // A copy added from the queue may have been sold since; finding its id in a sale keeps a retry
    // from adding it again.
    return std::any_of(m_model.sales().cbegin(), m_model.sales().cend(),
        [&](const SoldRecord &sold) { return sold.record.id() == id; });
}

bool ScanQueueServices::hasRecord(const QUuid &id) const
{
    return m_model.scan().ownedCopies().record(id) != nullptr;
}

bool ScanQueueServices::queuedScanHasOwnedMatch(const QueuedScan &scan, const QList<LookupCandidate> &candidates) const
{
    OwnedCopies &owned = m_model.scan().ownedCopies();
    // The barcode test needs no suggestions, so it also works before a lookup has found anything.
    if (!owned.withBarcodeText(Barcode::normalizedCandidates(scan.barcode)).isEmpty())
        return true;
    // Each candidate is turned into a temporary record because the comparison takes records;
    // nothing is stored.
    return std::any_of(candidates.cbegin(), candidates.cend(), [&](const LookupCandidate &candidate) {
        return !owned.matches(candidate.makeRecord(scan.barcode, m_model.clock())).isEmpty();
    });
}

// --- Lookup ----------------------------------------------------------------

struct ScanQueueServices::Lookup {
    // Tried in this order; searchStage's variant is an index into this list.
    QStringList codes;
    std::optional<QString> token;
    QList<LookupCandidate> suggestions;
    QStringList warnings;
    Cancellation cancel;
    std::function<void(QueuedLookup)> done;
};

// Ends in finishLookup on each route, including an unusable barcode, so the queue gets an answer
// unless this object is destroyed first.
void ScanQueueServices::lookupQueuedBarcode(
    const QString &barcode, const Cancellation &cancel, std::function<void(QueuedLookup)> done)
{
    auto lookup = std::make_shared<Lookup>();
    lookup->codes = Barcode::normalizedCandidates(barcode);
    lookup->cancel = cancel;
    lookup->done = std::move(done);

    // An injected lookup replaces both remote sources. It gets the first normalized variant, or
    // the raw barcode when normalizing yields none.
    if (m_services.barcodeLookup) {
        QPointer<ScanQueueServices> self(this);
        m_services.barcodeLookup(lookup->codes.isEmpty() ? barcode : lookup->codes.first(),
            [self, lookup](RemoteResult<QList<LookupCandidate>> result) {
                // The answer can arrive after this object is gone; done is then not called.
                if (!self)
                    return;
                if (result)
                    lookup->suggestions = result.value();
                else
                    lookup->warnings = {result.error().message()};
                self->finishLookup(lookup);
            });
        return;
    }
    if (lookup->codes.isEmpty()) {
        finishLookup(lookup);
        return;
    }
    // Read once per lookup. With services disabled the token stays empty, and the Discogs client
    // is built without one.
    if (m_model.servicesEnabled())
        lookup->token = m_model.secRead(AppModel::discogsTokenAccount);
    searchStage(lookup, false, 0);
}

// One source, one barcode variant at a time; the first variant with
// suggestions ends the source, a failure ends it with a warning.
void ScanQueueServices::searchStage(const std::shared_ptr<Lookup> &lookup, bool discogs, qsizetype variant)
{
    // An index past the end means the source is finished. With two variants, an empty answer at 0
    // leads to 1; a hit at 1 jumps to 2, which ends MusicBrainz and starts Discogs at 0.
    if (variant >= lookup->codes.size() || (discogs && lookup->cancel.isCancelled())) {
        // A cancelled lookup still finishes, so its callback runs with whatever was collected; it
        // just does not go on to Discogs.
        if (discogs || lookup->cancel.isCancelled())
            finishLookup(lookup);
        else
            searchStage(lookup, true, 0);
        return;
    }
    QPointer<ScanQueueServices> self(this);
    auto answered = [self, lookup, discogs, variant](RemoteResult<QList<LookupCandidate>> result) {
        if (!self)
            return;
        // A failure skips this source's remaining variants but not the other source, so a
        // MusicBrainz error still leaves Discogs to be asked.
        if (!result) {
            lookup->warnings.append(result.error().message());
            self->searchStage(lookup, discogs, lookup->codes.size());
            return;
        }
        if (!result.value().isEmpty()) {
            // Appended rather than assigned, because Discogs results join those MusicBrainz
            // already gave.
            lookup->suggestions += result.value();
            self->searchStage(lookup, discogs, lookup->codes.size());
            return;
        }
        self->searchStage(lookup, discogs, variant + 1);
    };
    const QString &code = lookup->codes.at(variant);
    if (discogs) {
        const DiscogsClient client(
            *m_services.transport, Product::userAgent(), lookup->token, m_services.discogsLimiter, m_endpoints);
        client.search(code, kBarcodeLimit, u"EUR"_s, lookup->cancel, std::move(answered));
    } else {
        const MusicBrainzClient client(*m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter,
            m_endpoints);
        client.search(code, kBarcodeLimit, lookup->cancel, std::move(answered));
    }
}

void ScanQueueServices::finishLookup(const std::shared_ptr<Lookup> &lookup)
{
    QueuedLookup found;
    found.candidates = LookupMerge::merge(lookup->suggestions, m_model.preferredReleaseCountry());
    // Counted after merging, so what matters is the merged list, not the raw number of answers.
    if (found.candidates.size() > kMaximumSuggestions) {
        lookup->warnings.append(tooManyText);
        found.candidates.resize(kMaximumSuggestions);
    }
    // Failures of both sources end up in one string separated by a space; without warnings it is
    // empty.
    found.warning = lookup->warnings.join(u' ');
    lookup->done(std::move(found));
}

// --- Saving ----------------------------------------------------------------

void ScanQueueServices::saveQueuedScan(
    const QueuedScan &scan, const Cancellation &cancel, std::function<void(std::optional<QString>)> done)
{
    saveWhenFree(scan, cancel, std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done)));
}

// Waits for the running change to finish by its change signal rather than by
// polling, then tries again from the event loop.
void ScanQueueServices::saveWhenFree(const QueuedScan &scan, const Cancellation &cancel,
    std::shared_ptr<std::function<void(std::optional<QString>)>> done)
{
    // Tested at the start of each attempt, so a cancel that arrives during the wait is reported
    // here once the retry runs.
    if (cancel.isCancelled()) {
        (*done)(cancelledText);
        return;
    }
    if (m_model.isPreparingRecordChange()) {
        // Both handles exist only after resume has been created, yet resume must undo both; the
        // shared pointers let it see the values filled in later.
        auto connection = std::make_shared<QMetaObject::Connection>();
        auto reaction = std::make_shared<quint64>(0);
        // Runs for whichever comes first, the end of the other change or a cancel, and removes
        // both triggers so the second cannot start another attempt. The queued call leaves the
        // model's signal handler before saving.
        auto resume = [this, scan, cancel, done, connection, reaction] {
            QObject::disconnect(*connection);
            cancel.removeReaction(*reaction);
            QMetaObject::invokeMethod(
                this, [this, scan, cancel, done] { saveWhenFree(scan, cancel, done); }, Qt::QueuedConnection);
        };
        *connection = connect(&m_model, &AppModel::changed, this, [this, resume](AppModel::Member member) {
            if (member == AppModel::Member::isPreparingRecordChange && !m_model.isPreparingRecordChange())
                resume();
        });
        *reaction = cancel.onCancel(resume);
        return;
    }
    // Must come before the owned-match test: the scan's own saved copy bears its barcode and would
    // otherwise be reported as a duplicate.
    if (queuedCopyWasSaved(scan.id)) {
        (*done)(std::nullopt);
        return;
    }
    // Approval overrides this test, so a second copy of an owned release can be added once the
    // entry is approved.
    if (!scan.approved && queuedScanHasOwnedMatch(scan, scan.candidates)) {
        (*done)(ownedCopyText);
        return;
    }
    RecordItem copy;
    // A working document: buildCopy may change its batches, and a refusal drops it without
    // anything having been handed to the model.
    LibraryDocument document = m_model.libraryDocument();
    if (auto refusal = buildCopy(scan, copy, document)) {
        (*done)(*refusal);
        return;
    }
    QList<RecordItem> records = document.records();
    records.prepend(copy);
    document.setRecords(records);
    QPointer<ScanQueueServices> self(this);
    // The return value says whether the save began, the callback how it ended; both failures give
    // the same text.
    const bool started = m_model.saveDocumentInBackground(
        document, tr("Add Queued Scan"), false, true, {}, [self, copy, done](bool saved) {
            if (!self)
                return;
            if (!saved) {
                (*done)(notSavedText);
                return;
            }
            // Session count and value lookup are updated before the queue hears of the success.
            self->queuedCopyAdded(copy);
            (*done)(std::nullopt);
        });
    if (!started)
        (*done)(notSavedText);
}

// Fills copy and document from one of three sources: another owned copy, a manual entry, or the
// chosen candidate. Both outputs are usable only when the result is empty; otherwise it holds the
// refusal text.
std::optional<QString> ScanQueueServices::buildCopy(
    const QueuedScan &scan, RecordItem &copy, LibraryDocument &document) const
{
    const Timestamp now = Timestamp::now(m_model.clock());
    if (scan.additionalCopyID) {
        const auto original = std::find_if(m_model.records().cbegin(), m_model.records().cend(),
            [&](const RecordItem &record) { return record.id() == *scan.additionalCopyID; });
        if (original == m_model.records().cend())
            return originalGoneText;
        copy = original->additionalCopy(scan.location, scan.currency, now);
    } else if (scan.manual) {
        RecordItem::Init init;
        // Provisional: the scan's id replaces it below, as for the other two sources.
        init.id = QUuid::createUuid();
        init.createdAt = now;
        init.updatedAt = now;
        init.barcodeOriginal = scan.barcode;
        init.barcodeNormalized = scan.barcode;
        init.title = u"Untitled scan"_s;
        init.format = MediaFormat::cd;
        init.value.currency = u"EUR"_s;
        copy = RecordItem(init);
    } else {
        // Without a chosen id the test fails for each candidate, so an undecided entry ends in the
        // same refusal as an id that is no longer in the list.
        const auto chosen = std::find_if(scan.candidates.cbegin(), scan.candidates.cend(),
            [&](const LookupCandidate &candidate) { return scan.candidateID && candidate.id == *scan.candidateID; });
        if (chosen == scan.candidates.cend())
            return noReleaseText;
        copy = chosen->makeRecord(scan.barcode, m_model.clock());
        // A release chosen from another source borrows missing details from the best Discogs match
        // among the same scan's candidates.
        if (!copy.discogsReleaseID()) {
            if (const auto match = DiscogsReleaseMatcher::bestMatch(copy, scan.candidates))
                ReleaseMetadataMerger::fillMissing(copy, *match);
        }
    }
    // The id queuedCopyWasSaved looks for. It must be set before the copy is added to the batch,
    // as must the location and currency.
    copy.setId(scan.id);
    copy.setLocation(scan.location);
    copy.setPurchaseCurrency(scan.currency);
    copy.setArtistSortNameOverride(m_model.savedArtistSortName(copy.artist(), std::nullopt));

    if (scan.batchID) {
        QList<CollectionBatch> batches = document.batches();
        const auto found = std::find_if(
            batches.begin(), batches.end(), [&](const CollectionBatch &batch) { return batch.id == *scan.batchID; });
        if (found == batches.end() || found->kind != CollectionBatchKind::acquisition || found->isArchived())
            return batchText;
        // Changed on a copy, so a failed add or validation leaves the batch list as it was.
        // Validation runs only when the add succeeded.
        CollectionBatch changed = *found;
        std::optional<CollectionBatchError> error = changed.add({copy}, now);
        if (!error)
            error = changed.validate();
        if (error)
            return errorMessage(*error);
        *found = changed;
        // Puts the membership into the same document as the new record, so both go out in one
        // save.
        document.setBatches(batches);
    }
    return std::nullopt;
}

} // namespace sleevebox
