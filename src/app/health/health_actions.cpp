/*
 * Finds release candidates for one record and writes accepted field changes back to the library. A
 * lookup goes to an injected barcode function, to a text search when the record yields no barcode,
 * or to MusicBrainz and then Discogs, whose answers gather in one shared run. Patches are all
 * tried on a copy of the records, and only if each of them applies is the document handed to the
 * model for a background save. Both paths report through a callback, and a cancelled lookup
 * answers with an error instead of partial results.
 */
#include "app/health/health_actions.h"

#include "app/scan/scan_session.h"
#include "core/base/product.h"
#include "core/model/record_item.h"
#include "core/remote/discogs_client.h"
#include "core/remote/musicbrainz_client.h"
#include "core/remote/release_search.h"
#include "core/values/barcode.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace sleevebox {

// One barcode lookup between its two requests.
struct HealthActions::BarcodeRun {
    QString code;
    Cancellation cancel;
    // Read once when the run starts; without a value the Discogs request is skipped.
    std::optional<QString> token;
    ReleaseSearchAnswer answer;
    // Already the queued wrapper from healthLookup, so it can be called straight from a network
    // callback, even after the HealthActions is gone.
    RemoteCallback<ReleaseSearchAnswer> done;
};

HealthActions::HealthActions(AppModel &model, const Clock &clock, const ScanServices &services)
    : m_model(model)
    , m_clock(clock)
    , m_services(services)
    , m_endpoints(services.endpoints.value_or(RemoteEndpoints::defaults()))
{ }

HealthActions::~HealthActions() = default;

// 1 gives "Updated 1 record."; 0 and 3 give "Updated 0 records." and "Updated 3 records."
QString HealthActions::appliedStatus(qsizetype count)
{
    return QStringLiteral("Updated ") + QString::number(count) + QStringLiteral(" record")
        + (count == 1 ? QString() : QStringLiteral("s")) + u'.';
}

void HealthActions::healthLookup(
    const RecordItem &record, const Cancellation &cancel, RemoteCallback<ReleaseSearchAnswer> done)
{
    QPointer<HealthActions> self(this);
    // Every answer reaches the caller from the event loop, never inside this call.
    auto answer = [self, done](RemoteResult<ReleaseSearchAnswer> result) {
        // The application object stands in as context once this object is gone, so a late
        // cancelled answer can still be queued.
        QMetaObject::invokeMethod(
            self ? static_cast<QObject *>(self.data()) : qApp, [done, result] { done(result); }, Qt::QueuedConnection);
    };

    // The injected function replaces the whole lookup: it gets only the normalized barcode, even
    // an empty one, and neither the original barcode nor the text search is tried.
    if (m_services.barcodeLookup) {
        m_services.barcodeLookup(
            record.barcodeNormalized(), [answer, cancel](RemoteResult<QList<LookupCandidate>> result) {
                if (cancel.isCancelled())
                    return answer(RemoteError::cancelled());
                if (!result)
                    return answer(result.error());
                return answer(ReleaseSearchAnswer { result.value(), {} });
            });
        return;
    }

    const QString barcode
        = record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized();
    const QStringList variants = Barcode::normalizedCandidates(barcode);
    // With nothing usable as a barcode, the record is searched by artist, title and catalog
    // number.
    if (variants.isEmpty()) {
        const ReleaseSearch search(record.artist(), record.title(), record.catalogNumber(), QString(), std::nullopt);
        m_model.scan().searchReleases(search, cancel, [answer, cancel](RemoteResult<ReleaseSearchAnswer> result) {
            answer(cancel.isCancelled() ? RemoteResult<ReleaseSearchAnswer>(RemoteError::cancelled()) : result);
        });
        return;
    }

    // A model made without network services sends nothing out.
    if (!m_model.servicesEnabled() || !m_services.transport)
        return answer(ReleaseSearchAnswer {});

    auto run = std::make_shared<BarcodeRun>();
    // Only the first variant is searched, and both services get the same code.
    run->code = variants.first();
    run->cancel = cancel;
    run->token = m_model.secRead(AppModel::discogsTokenAccount);
    run->done = answer;
    const MusicBrainzClient musicBrainz(
        *m_services.transport, Product::userAgent(), m_services.musicBrainzLimiter, m_endpoints);
    musicBrainz.search(run->code, lookupLimit, cancel, [self, run](RemoteResult<QList<LookupCandidate>> result) {
        if (run->cancel.isCancelled())
            return run->done(RemoteError::cancelled());
        // A failure here becomes a warning rather than the answer, so Discogs is still asked.
        if (result)
            run->answer.results = result.value();
        else
            run->answer.warnings.append(result.error().message());
        if (!self)
            return run->done(RemoteError::cancelled());
        self->askDiscogs(run);
    });
}

void HealthActions::askDiscogs(const std::shared_ptr<BarcodeRun> &run)
{
    if (!run->token)
        return finish(run);
    QPointer<HealthActions> self(this);
    const DiscogsClient discogs(
        *m_services.transport, Product::userAgent(), run->token, m_services.discogsLimiter, m_endpoints);
    discogs.search(run->code, lookupLimit, QStringLiteral("EUR"), run->cancel,
        [self, run](RemoteResult<QList<LookupCandidate>> result) {
            // Discogs candidates follow those of MusicBrainz without merging: 3 and 2 make 5. A
            // failure after cancelling adds no warning, since finish then discards the run.
            if (result)
                run->answer.results += result.value();
            else if (!run->cancel.isCancelled())
                run->answer.warnings.append(result.error().message());
            if (!self)
                return run->done(RemoteError::cancelled());
            self->finish(run);
        });
}

void HealthActions::finish(const std::shared_ptr<BarcodeRun> &run)
{
    if (run->cancel.isCancelled())
        return run->done(RemoteError::cancelled());
    run->done(run->answer);
}

// All or nothing: one patch that no longer applies refuses the whole set.
void HealthActions::applyHealthPatches(const QList<HealthPatch> &patches, AppModel::Completion done)
{
    // Holds `done` by reference, so it may only be used before this function returns; the save
    // callback below takes its own copy.
    const auto finish = [&done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    QList<const HealthPatch *> chosen;
    QSet<QUuid> ids;
    for (const HealthPatch &patch : patches) {
        // Skipped before the duplicate check, so an empty patch neither clashes with another of
        // the same id nor counts in the status message.
        if (patch.fields().empty())
            continue;
        // Two previews of one copy would each overwrite the other's fields.
        if (ids.contains(patch.id()))
            return finish(false);
        ids.insert(patch.id());
        chosen.append(&patch);
    }
    if (chosen.isEmpty())
        return finish(false);

    QList<RecordItem> records = m_model.records();
    for (const HealthPatch *patch : std::as_const(chosen)) {
        const auto found = std::find_if(
            records.begin(), records.end(), [patch](const RecordItem &record) { return record.id() == patch->id(); });
        // A removed record and a patch that refuses the current one both end as no value. Earlier
        // patches have changed only the local list by then, so returning leaves the library
        // untouched.
        const std::optional<RecordItem> applied
            = found == records.end() ? std::nullopt : patch->applying(*found, m_clock);
        if (!applied) {
            return finish(m_model.refuse(tr("Preview is out of date"),
                tr("A record changed or was removed after this preview. Nothing was applied. Create a new preview "
                   "to continue.")));
        }
        *found = *applied;
    }
    if (m_model.isPreparingRecordChange())
        return finish(
            m_model.refuse(tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));

    LibraryDocument document = m_model.libraryDocument();
    document.setRecords(records);
    // Taken now because `chosen` points into the caller's list, which may be gone when the save
    // ends.
    const qsizetype count = chosen.size();
    QPointer<HealthActions> self(this);
    m_model.saveDocumentInBackground(
        document, tr("Fix Collection Health"), false, true, {}, [self, count, done](const ChangeOutcome &outcome) {
            // The status needs both a successful save and a living object; the caller is told the
            // outcome either way.
            if (outcome.saved && self)
                self->m_model.setStatusMessage(appliedStatus(count));
            if (done)
                done(outcome);
        });
}

} // namespace sleevebox
