#pragma once

#include "core/lookup/entity_discography.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sleevebox {

class OwnedCopies;
struct WantedRelease;

// How a listed release stands against the collection and the wantlist, by one
// rule: the same Discogs release number, or the same MusicBrainz release id in
// any letter case. Owned wins over wanted. Made for one pass over a list: the
// wantlist's ids are gathered once.
class ReleaseMarks {
public:
    enum class Mark {
        chooseEdition, // a Discogs master: never owned or wanted
        owned,
        wanted,
        addable,
    };

    ReleaseMarks(OwnedCopies &owned, const QList<WantedRelease> &wantlist);

    Mark mark(const EntityDiscographyEntry &entry);
    Mark mark(const LookupCandidate &candidate);
    bool owned(const LookupCandidate &candidate);

private:
    OwnedCopies &m_owned;
    QSet<qint64> m_wantedDiscogs;
    QSet<QUuid> m_wantedUuids;
    QSet<QString> m_wantedMusicBrainz; // ids that are no UUIDs, lower-cased
};

} // namespace sleevebox
