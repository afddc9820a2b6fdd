/*
 * Picks the copies to offer in two passes over the originals. The first gathers the seeds'
 * spelling keys and identity lists; the second keeps copies that meet one of them, are ticked, or
 * all when asked, and then applies the search. What remains is sorted.
 */
#include "core/library/artist_name_candidates.h"

#include "core/library/artist_name_review.h"
#include "core/library/sorted_by_keys.h"
#include "core/model/artist_name_preference.h"
#include "core/values/text.h"


namespace sleevebox {

namespace {

// The ids keep their order and are compared as a whole, so a copy credited to A and B does not
// meet a seed credited to A alone.
QStringList identityIDs(const RecordItem &record)
{
    QStringList ids;
    for (const MusicEntity &entity : ArtistNamePreference::primaryArtistIdentities(record))
        ids.append(entity.id());
    return ids;
}

} // namespace

QList<RecordItem> ArtistNameCandidates::filtered(
    const QList<RecordItem> &originals, const QSet<QUuid> &seedIDs, const Request &request, std::stop_token stop)
{
    QSet<QString> seedKeys;
    QSet<QStringList> seedIdentities;
    for (const RecordItem &record : originals) {
        if (!seedIDs.contains(record.id()))
            continue;
        seedKeys.insert(ArtistNameReview::suggestionKey(record.artist()));
        QStringList ids = identityIDs(record);
        // An empty list is left out, or every copy without identities would match an unlinked
        // seed.
        if (!ids.isEmpty())
            seedIdentities.insert(std::move(ids));
    }

    QList<RecordItem> candidates;
    for (const RecordItem &record : originals) {
        if (stop.stop_requested())
            return {};
        const bool offered = request.allArtists || request.selected.contains(record.id())
            || seedKeys.contains(ArtistNameReview::suggestionKey(record.artist()))
            || (!seedIdentities.isEmpty() && seedIdentities.contains(identityIDs(record)));
        if (!offered)
            continue;
        // The search narrows ticked copies and the seeds themselves too.
        if (!request.search.isEmpty() && !Text::contains(record.searchableText(), request.search))
            continue;
        candidates.append(record);
    }
    if (stop.stop_requested())
        return {};

    sortByKeys(candidates,
        [](const RecordItem &record) { return Text::localizedStandardSortKey(record.effectiveArtistSortName()); },
        [](const RecordItem &record) { return Text::uuidString(record.id()); });
    return candidates;
}

} // namespace sleevebox
