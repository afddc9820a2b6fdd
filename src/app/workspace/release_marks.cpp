/*
 * Gathers the wantlist's ids into three sets when constructed, then gives each listed release its
 * mark. Ownership is asked of the shared OwnedCopies on each call, while wanted marks come from
 * the sets, so a wantlist changed later needs a new object.
 */
#include "app/workspace/release_marks.h"

#include "app/model/owned_copies.h"
#include "core/library/wanted_release.h"
#include "core/values/text.h"

namespace sleevebox {

ReleaseMarks::ReleaseMarks(OwnedCopies &owned, const QList<WantedRelease> &wantlist)
    : m_owned(owned)
{
    for (const WantedRelease &entry : wantlist) {
        if (entry.release.discogsReleaseID())
            m_wantedDiscogs.insert(*entry.release.discogsReleaseID());
        if (const auto &id = entry.release.musicBrainzReleaseID()) {
            // Ids that read as UUIDs compare as UUIDs, which ignores letter case.
            if (const std::optional<QUuid> uuid = Text::parseUuid(*id))
                m_wantedUuids.insert(*uuid);
            else
                m_wantedMusicBrainz.insert(Text::lowercased(*id));
        }
    }
}

bool ReleaseMarks::owned(const LookupCandidate &candidate)
{
    return m_owned.holdsRelease(candidate.discogsReleaseID, candidate.musicBrainzReleaseID);
}

ReleaseMarks::Mark ReleaseMarks::mark(const LookupCandidate &candidate)
{
    // Ownership is tested first, so a release that is both owned and on the wantlist reads as
    // owned.
    if (owned(candidate))
        return Mark::owned;
    if (candidate.discogsReleaseID && m_wantedDiscogs.contains(*candidate.discogsReleaseID))
        return Mark::wanted;
    if (const auto &id = candidate.musicBrainzReleaseID) {
        const std::optional<QUuid> uuid = Text::parseUuid(*id);
        // The id has to be sorted as the constructor sorted it: a UUID is looked up only among
        // UUIDs, other text only lower-cased.
        if (uuid ? m_wantedUuids.contains(*uuid) : m_wantedMusicBrainz.contains(Text::lowercased(*id)))
            return Mark::wanted;
    }
    return Mark::addable;
}

ReleaseMarks::Mark ReleaseMarks::mark(const EntityDiscographyEntry &entry)
{
    return entry.masterID ? Mark::chooseEdition : mark(entry.candidate);
}

} // namespace sleevebox
