/*
 * Hands both the Discogs review and the import itself to m_discogsImport; the model adds no check
 * of its own and moves the completion on with the call.
 */
#include "app/imports/discogs_import_actions.h"
#include "app/imports/discogs_import_review.h"
#include "app/model/app_model.h"

namespace sleevebox {

DiscogsImportReview &AppModel::discogsImportReview()
{
    return m_discogsImport->review();
}

void AppModel::importDiscogs(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
    const QSet<QUuid> &reviewedMatches, const QHash<QUuid, QUuid> &links, Completion done)
{
    m_discogsImport->importDiscogs(entries, selected, reviewedMatches, links, std::move(done));
}

} // namespace sleevebox
