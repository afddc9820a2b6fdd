/*
 * Gives discography entries their identity and tells whether the collection holds them. An entry
 * with a master id stands for a group of editions, which changes both its id and its ownership;
 * otherwise its candidate decides.
 */
#include "core/lookup/entity_discography.h"

#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

EntityDiscographyEntry::EntityDiscographyEntry(
    LookupCandidate entryCandidate, std::optional<qint64> entryMasterID, QString entryRole)
    : candidate(std::move(entryCandidate))
    , masterID(entryMasterID)
    , role(std::move(entryRole))
{ }

EntityDiscographyEntry::EntityDiscographyEntry(LookupCandidate entryCandidate, QString entryRole)
    : EntityDiscographyEntry(std::move(entryCandidate), std::nullopt, std::move(entryRole))
{ }

QString EntityDiscographyEntry::id() const
{
    if (masterID)
        return QStringLiteral("discogs:master:") + QString::number(*masterID);
    return candidate.id;
}

bool EntityDiscographyEntry::isOwned(const QList<RecordItem> &records) const
{
    if (masterID)
        return false;
    // Lower-cased once before the search, since the ids are compared without regard to case.
    const std::optional<QString> musicBrainz
        = candidate.musicBrainzReleaseID ? std::optional(Text::lowercased(*candidate.musicBrainzReleaseID))
                                         : std::nullopt;
    return std::any_of(records.cbegin(), records.cend(), [&](const RecordItem &record) {
        // The candidate's id must be tested first: two empty optionals compare equal, so without
        // it a copy lacking a Discogs id would match a candidate lacking one. Either provider's id
        // is enough for ownership.
        if (candidate.discogsReleaseID && record.discogsReleaseID() == candidate.discogsReleaseID)
            return true;
        return musicBrainz && record.musicBrainzReleaseID()
            && Text::lowercased(*record.musicBrainzReleaseID()) == *musicBrainz;
    });
}

EntityDiscographyPage::EntityDiscographyPage(QList<EntityDiscographyEntry> pageEntries, std::optional<qint64> pageNext)
    : entries(std::move(pageEntries))
    , next(pageNext)
{ }

} // namespace sleevebox
