/*
 * Serves the Discogs import from the app model: one lazily made preview, a client built afresh for
 * each call, and the save of chosen entries. An import takes the library document once, checks the
 * chosen entries against it, has the plan link them into a new document and hands that to the
 * background save. A refusal at any step goes to the completion callback and nothing is saved.
 */
#include "app/imports/discogs_import_actions.h"

#include "app/imports/discogs_import_review.h"
#include "core/base/product.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/imports/discogs_import_plan.h"
#include "core/remote/discogs_client.h"
#include "core/remote/remote_endpoints.h"
#include "core/store/library_store.h"

namespace sleevebox {

DiscogsImportActions::DiscogsImportActions(AppModel &model, const Clock &clock, const ScanServices &services)
    : m_model(model)
    , m_clock(clock)
    , m_services(services.withSharedDefaults())
{
}

DiscogsImportActions::~DiscogsImportActions() = default;

DiscogsImportReview &DiscogsImportActions::review()
{
    if (!m_review) {
        m_review = std::make_unique<DiscogsImportReview>(
            DiscogsImportCheckpointStore::pathForLibrary(m_model.store().fileURL()), m_clock);
    }
    return *m_review;
}

DiscogsClient DiscogsImportActions::client() const
{
    std::optional<QString> token;
    // While services are disabled the stored token is not read at all, and the client gets an
    // empty optional.
    if (m_model.servicesEnabled())
        token = m_model.secRead(AppModel::discogsTokenAccount);
    // The addresses as the settings hold them now, unless tests fixed them.
    const RemoteEndpoints endpoints = m_services.endpoints.value_or(RemoteEndpoints::fromSettings(m_model.settings()));
    return DiscogsClient(*m_services.transport, Product::userAgent(), token, m_services.discogsLimiter, endpoints);
}

void DiscogsImportActions::importDiscogs(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
    const QSet<QUuid> &reviewedMatches, const QHash<QUuid, QUuid> &links, AppModel::Completion done)
{
    const LibraryDocument document = m_model.libraryDocument();
    QSet<qint64> owned;
    for (const RecordItem &record : document.records()) {
        if (record.discogsReleaseID())
            owned.insert(*record.discogsReleaseID());
    }
    const QSet<QUuid> known = DiscogsImportPlan::knownIdentities(document);
    for (const DiscogsImportEntry &entry : entries) {
        // One unreviewed copy is enough to stop the whole import before a document is built. With
        // release 42 owned, a selected collection entry for 42 passes if its id is in
        // `reviewedMatches` or already known; otherwise the call ends here. Entries without a
        // release id cannot collide.
        const bool checked = entry.kind == DiscogsImportKind::collection && selected.contains(entry.id())
            && !known.contains(entry.id()) && !reviewedMatches.contains(entry.id());
        const std::optional<qint64> release = entry.record.discogsReleaseID();
        if (checked && release && owned.contains(*release)) {
            return done(m_model.refuse(tr("Collection changed"),
                tr("A matching release was added while the preview was open. Start a new preview before importing "
                   "these copies.")));
        }
    }
    auto linked = DiscogsImportPlan::linking(entries, selected, links, document, m_clock);
    if (!linked.ok())
        return done(m_model.refuse(tr("Import not saved"), linked.error().description()));
    // A false return means the save did not take the change, so `done` is called here; otherwise
    // it reports with the save.
    if (!m_model.saveDocumentInBackground(linked.value(), tr("Import from Discogs"), true, true, {}, done))
        done(m_model.refusedChange());
}

} // namespace sleevebox
