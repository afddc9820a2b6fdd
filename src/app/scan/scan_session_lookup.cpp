// The barcode lookup (owned copies first, then MusicBrainz and Discogs one
// variant at a time), the one merge of suggestions, and the release search.
#include "app/scan/scan_session.h"

#include "app/model/app_model.h"
#include "app/model/owned_copies.h"
#include "core/base/product.h"
#include "core/capture/release_text_search.h"
#include "core/lookup/barcode_check_digit.h"
#include "core/lookup/lookup_merge.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"
#include "core/remote/musicbrainz_client.h"
#include "core/values/barcode.h"

#include <QPointer>

namespace sleevebox {

namespace {
// Handed to both services with each variant's search, so it limits one request and not the merged
// list.
constexpr int kBarcodeLimit = 10;
} // namespace

// What one lookup holds while it runs on the main thread between requests.
struct ScanSession::LookupRun {
    // Never empty: lookupBarcode() returns before creating a run when normalizing gives nothing.
    // The first entry is the code used in messages and handed to an injected lookup.
    QStringList variants;
    // Copy of m_lookupGeneration from the start of the run; isCurrent() compares the two to
    // recognise answers that arrive too late.
    QUuid generation;
    std::optional<QString> token;
    // Set when an existing record is looked up again, empty for a new scan. publishLookup() adds a
    // copy by itself only in the second case.
    std::optional<QUuid> replacing;
    QList<LookupCandidate> suggestions;
    // Can stand beside suggestions: one service may fail while the other answers. A later failure
    // replaces an earlier one.
    std::optional<RemoteError> failure;
    Cancellation cancel;
};

QString ScanSession::userAgent() const
{
    return Product::userAgent();
}

std::optional<QString> ScanSession::discogsToken()
{
    if (!m_model.servicesEnabled())
        return std::nullopt;
    return m_model.secRead(AppModel::discogsTokenAccount);
}

QList<LookupCandidate> ScanSession::merge(const QList<LookupCandidate> &candidates, const QString &preferredCountry)
{
    return LookupMerge::merge(candidates, preferredCountry);
}

// Resets the scan state, then ends in one of three ways: no digits, copies already owned, or a
// queued network lookup. A relookup passes the record in replacing and skips the owned check,
// which that record could itself satisfy.
void ScanSession::lookupBarcode(const QString &barcode, const std::optional<QUuid> &replacing)
{
    // Any earlier lookup is stale from here on.
    stopLookup();
    setScanLookupIncomplete(false);
    clearSuggestions();
    setDuplicateRecordIDs({});
    setRelookupRecordID(replacing);

    const QStringList variants = Barcode::normalizedCandidates(barcode);
    if (variants.isEmpty()) {
        m_model.setStatusMessage(tr("That scan did not contain barcode digits."));
        return;
    }
    setPendingBarcode(barcode);
    const QString code = variants.first();

    if (!replacing) {
        const QList<RecordItem> owned = ownedCopies().withBarcodeText(variants);
        if (!owned.isEmpty()) {
            QList<QUuid> ids;
            ids.reserve(owned.size());
            for (const RecordItem &record : owned)
                ids.append(record.id());
            setDuplicateRecordIDs(ids);
            // The raw scan text set above gives way to the normalized code once a copy is known to
            // match.
            setPendingBarcode(code);
            if (owned.size() == 1)
                m_model.setStatusMessage(QStringLiteral("Already in collection: ") + owned.first().artist()
                                         + QStringLiteral(" - ") + owned.first().title() + u'.');
            else
                m_model.setStatusMessage(QStringLiteral("Already in collection: ") + QString::number(owned.size())
                                         + QStringLiteral(" copies."));
            renewFocus();
            return;
        }
    }

    setIsLookingUp(true);
    // A bad check digit changes only the message; the code is still looked up.
    if (Barcode::isValidGTIN(code))
        m_model.setStatusMessage(QStringLiteral("Looking up ") + code + QStringLiteral("..."));
    else
        m_model.setStatusMessage(QStringLiteral("Looking up ") + code + QStringLiteral(". Checksum looks unusual."));

    // Shared, because the queued call and every request callback hold the run long after this
    // function has returned.
    auto run = std::make_shared<LookupRun>();
    run->variants = variants;
    run->generation = m_lookupGeneration;
    run->token = discogsToken();
    run->replacing = replacing;
    m_lookupTask = run->cancel;
    // The task starts from the event loop, as a task would, never inside this call.
    QMetaObject::invokeMethod(this, [this, run] { runLookup(run); }, Qt::QueuedConnection);
}

// Both tests must hold: the run was not cancelled, and no other generation has taken its place.
// Callbacks ask this before they touch session state.
bool ScanSession::isCurrent(const LookupRun &run) const
{
    return !run.cancel.isCancelled() && run.generation == m_lookupGeneration;
}

// Picks the source of the answer: an injected lookup, nothing at all with services off, or the two
// search stages. Each road ends in publishLookup() as long as the run is still current.
void ScanSession::runLookup(const std::shared_ptr<LookupRun> &run)
{
    QPointer<ScanSession> self(this);
    if (m_services.barcodeLookup) {
        m_services.barcodeLookup(run->variants.first(), [self, run](RemoteResult<QList<LookupCandidate>> result) {
            if (!self)
                return;
            if (result)
                run->suggestions = result.value();
            else
                run->failure = result.error();
            if (self->isCurrent(*run))
                self->publishLookup(*run);
        });
        return;
    }
    // With the services off nothing goes out: the code simply finds nothing.
    if (!m_model.servicesEnabled()) {
        publishLookup(*run);
        return;
    }
    // MusicBrainz runs first and Discogs follows whether the first stage found something, found
    // nothing or failed. The check between them spares the Discogs requests of a stale run.
    searchStage(run, false, 0, [self, run] {
        if (!self || !self->isCurrent(*run))
            return;
        self->searchStage(run, true, 0, [self, run] {
            if (self && self->isCurrent(*run))
                self->publishLookup(*run);
        });
    });
}

// Asks one service for one variant and calls itself with the next index when the answer is empty.
// With three variants where the first finds nothing and the second finds two releases, those two
// are kept, next() runs and the third is never requested.
void ScanSession::searchStage(const std::shared_ptr<LookupRun> &run, bool discogs, qsizetype variant,
                              std::function<void()> next)
{
    // Running out of variants is a plain "nothing found", so no failure is recorded.
    if (variant >= run->variants.size()) {
        next();
        return;
    }
    QPointer<ScanSession> self(this);
    // The first variant with suggestions ends the stage; a failure ends it too.
    auto answered = [self, run, discogs, variant, next](RemoteResult<QList<LookupCandidate>> result) {
        if (!self)
            return;
        if (!result) {
            run->failure = result.error();
            next();
            return;
        }
        if (!result.value().isEmpty()) {
            // Appended and not assigned, so the Discogs stage keeps what MusicBrainz found.
            run->suggestions += result.value();
            next();
            return;
        }
        self->searchStage(run, discogs, variant + 1, next);
    };
    const QString &code = run->variants.at(variant);
    if (discogs) {
        const DiscogsClient client(*m_services.transport, userAgent(), run->token, m_services.discogsLimiter,
                                   m_endpoints);
        client.search(code, kBarcodeLimit, QStringLiteral("EUR"), run->cancel, std::move(answered));
    } else {
        const MusicBrainzClient client(*m_services.transport, userAgent(), m_services.musicBrainzLimiter, m_endpoints);
        client.search(code, kBarcodeLimit, run->cancel, std::move(answered));
    }
}

// Puts the result into the session first and then decides on the message and on adding.
// Candidates, the incomplete flag and the selection are in place before addCandidate() can run.
void ScanSession::publishLookup(const LookupRun &run)
{
    const QString code = run.variants.first();
    const bool failed = run.failure.has_value();
    const QList<LookupCandidate> merged = merge(run.suggestions, m_model.preferredReleaseCountry());
    setCandidates(merged);
    setScanLookupIncomplete(failed);
    setSelectedCandidateID(merged.isEmpty() ? std::nullopt : std::optional<QString>(merged.first().id));
    setIsLookingUp(false);

    const ScanMatchAssessment assessment(merged, code, std::nullopt, failed);
    const bool review = assessment.requiresReview() || scanHasOwnedMatches();
    const bool newScan = !run.replacing;

    if (!merged.isEmpty()) {
        // Adding without a question needs all of these: exactly one merged release, the user's
        // setting, a new scan and no reason for review. Two releases, or one release in a
        // relookup, leave the choice to the user.
        if (merged.size() == 1 && m_model.autoAddSingleMatch() && newScan && !review) {
            addCandidate(merged.first(), true, {});
        } else if (review) {
            m_model.setStatusMessage(QStringLiteral("Review required for ") + code
                                     + QStringLiteral(". Choose Add or Skip."));
        } else {
            m_model.setStatusMessage(QStringLiteral("Choose the correct release for ") + code + u'.');
            // Waiting scans should not stall behind a choice that needs no review.
            if (newScan && !m_scanSessionQueuedBarcodes.isEmpty())
                addCandidate(merged.first(), true, {});
        }
    } else if (newScan) {
        // An error text appears only when there is nothing to show. If one service failed but the
        // other gave suggestions, the incomplete flag set above carries that fact instead.
        m_model.setStatusMessage(failed ? run.failure->message()
                                        : QStringLiteral("No metadata found for ") + code
                                              + QStringLiteral(". Add it manually."));
    } else {
        // An unsuccessful relookup leaves nothing to decide, so its state is cleared before the
        // queue resumes. A new scan without a match stays pending, because the user may still add
        // it manually or skip it.
        setRelookupRecordID(std::nullopt);
        setPendingBarcode(QString());
        m_model.setStatusMessage(failed ? run.failure->message()
                                        : QStringLiteral("No metadata found for ") + code
                                              + QStringLiteral(". The existing record was not changed."));
        resumeScanSessionQueue();
    }
    renewFocus();
}

// --- Release search -------------------------------------------------------------------

void ScanSession::searchReleases(const ReleaseSearch &search, const Cancellation &cancel,
                                 std::function<void(RemoteResult<ReleaseSearchAnswer>)> done)
{
    // Services off gives an empty answer, not an error. It is queued so that the caller's callback
    // does not run before this function returns.
    if (!m_model.servicesEnabled()) {
        QMetaObject::invokeMethod(this, [done] { done(ReleaseSearchAnswer{}); }, Qt::QueuedConnection);
        return;
    }
    const MusicBrainzClient musicBrainz(*m_services.transport, userAgent(), m_services.musicBrainzLimiter,
                                        m_endpoints);
    // Discogs only with the user's own token; no warning says it was left out.
    std::optional<DiscogsClient> discogs;
    if (const std::optional<QString> token = discogsToken())
        discogs.emplace(*m_services.transport, userAgent(), token, m_services.discogsLimiter, m_endpoints);
    // releaseTextSearch() returns a callable bound to the clients and the country; it is invoked
    // at once with the query.
    releaseTextSearch(musicBrainz, discogs, m_model.preferredReleaseCountry())(search, cancel, std::move(done));
}

} // namespace sleevebox
