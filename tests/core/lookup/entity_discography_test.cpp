/*
 * Checks discography entries, the pages that hold them, and whether an entry counts as owned. An
 * entry stands either for one edition or, when it has a master number, for a master; that
 * difference runs through its id, its equality and the ownership test, which compares release ids
 * with the copies in a collection.
 */
#include "core/lookup/entity_discography.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

LookupCandidate discogsCandidate(qint64 release)
{
    LookupCandidate candidate;
    candidate.id = u"discogs:"_s + QString::number(release);
    candidate.source = LookupSource::discogs;
    candidate.discogsReleaseID = release;
    return candidate;
}

LookupCandidate musicBrainzCandidate(const QString &release)
{
    LookupCandidate candidate;
    candidate.id = u"musicbrainz:"_s + release;
    candidate.source = LookupSource::musicBrainz;
    candidate.musicBrainzReleaseID = release;
    return candidate;
}

// Passing nullopt for both ids gives a copy that can't be tied to any release.
RecordItem copy(std::optional<qint64> discogs, std::optional<QString> musicBrainz)
{
    RecordItem::Init init;
    init.title = u"Title"_s;
    init.discogsReleaseID = discogs;
    init.musicBrainzReleaseID = musicBrainz;
    return RecordItem(init);
}

} // namespace

TEST(EntityDiscography, StoredDefaultsAndIdentity)
{
    const EntityDiscographyEntry edition(discogsCandidate(42), u"Main"_s);
    EXPECT_EQ(edition.masterID, std::nullopt);
    EXPECT_EQ(edition.role, u"Main"_s);
    EXPECT_EQ(edition.id(), u"discogs:42"_s);
    EXPECT_EQ(EntityDiscographyEntry().masterID, std::nullopt);

    // The same candidate with a master number takes its id from 1001 instead of release 42, so an
    // edition and its master can stand in one list without sharing an id.
    const EntityDiscographyEntry master(discogsCandidate(42), 1001, u"Main"_s);
    EXPECT_EQ(master.id(), u"discogs:master:1001"_s);
    EXPECT_NE(master, edition);
    EXPECT_EQ(master, EntityDiscographyEntry(discogsCandidate(42), 1001, u"Main"_s));

    // Without a second argument the page has no next one, and a page that differs just in that
    // value is unequal.
    const EntityDiscographyPage last({ edition, master });
    EXPECT_EQ(last.next, std::nullopt);
    EXPECT_EQ(EntityDiscographyPage().next, std::nullopt);
    EXPECT_TRUE(EntityDiscographyPage().entries.isEmpty());
    EXPECT_NE(last, EntityDiscographyPage({ edition, master }, 2));
    EXPECT_EQ(EntityDiscographyPage({ edition }, 2), EntityDiscographyPage({ edition }, 2));
}

TEST(EntityDiscography, OwnedByTheReleaseNumberOrTheMusicBrainzIdButNeverAsAMaster)
{
    const QString mbid = u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s;
    // The MusicBrainz id is stored in upper case while the entry below carries it in lower case,
    // so the match has to ignore case.
    const QList<RecordItem> copies = { copy(42, std::nullopt), copy(std::nullopt, mbid.toUpper()) };
    const struct {
        const char *what;
        EntityDiscographyEntry entry;
        bool owned;
    } cases[] = {
        { "the same Discogs release", EntityDiscographyEntry(discogsCandidate(42), u"Main"_s), true },
        { "another Discogs release", EntityDiscographyEntry(discogsCandidate(43), u"Main"_s), false },
        { "a master of an owned edition", EntityDiscographyEntry(discogsCandidate(42), 7, u"Main"_s), false },
        { "the MusicBrainz id in another case", EntityDiscographyEntry(musicBrainzCandidate(mbid), u"Main"_s), true },
        { "another MusicBrainz id",
            EntityDiscographyEntry(musicBrainzCandidate(u"00000000-0000-4000-8000-000000000001"_s), u"Main"_s),
            false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.entry.isOwned(copies), c.owned) << c.what;
    // Neither side has a MusicBrainz id here, and two absent ids must not count as a match.
    EXPECT_FALSE(EntityDiscographyEntry(discogsCandidate(42), u"Main"_s).isOwned({ copy(std::nullopt, std::nullopt) }));
}
