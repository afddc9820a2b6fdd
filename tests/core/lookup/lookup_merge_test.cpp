/*
 * Checks LookupMerge::merge with a table of candidate lists, comparing the ids that survive and
 * their order. The answer helper gives each candidate the same barcode, artist, format and
 * catalogue number, so two of them differ only where a test says so. The ids helper cuts the
 * result down to strings, which shows which of several equal answers was kept.
 */
#include "core/lookup/lookup_merge.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

LookupCandidate answer(const QString &id, LookupSource source, const QString &title)
{
    LookupCandidate candidate;
    candidate.id = id;
    candidate.source = source;
    candidate.barcode = u"0077774644129"_s;
    candidate.title = title;
    candidate.artist = u"The Beatles"_s;
    candidate.format = MediaFormat::vinyl;
    candidate.catalogNumber = u"PCS 7088"_s;
    return candidate;
}

QStringList ids(const QList<LookupCandidate> &candidates)
{
    QStringList result;
    for (const LookupCandidate &c : candidates)
        result.append(c.id);
    return result;
}

TEST(LookupMerge, KeepsEachReleaseOnceInCountryOrder)
{
    using S = LookupSource;
    LookupCandidate musicBrainz = answer(u"mb"_s, S::musicBrainz, u"Abbey Road"_s);
    musicBrainz.musicBrainzReleaseID = u"b1"_s;
    LookupCandidate discogs = answer(u"dg"_s, S::discogs, u"Abbey Road"_s);
    discogs.discogsReleaseID = 123;
    LookupCandidate upperTitle = answer(u"upper"_s, S::manual, u"ABBEY ROAD"_s);
    LookupCandidate lowerTitle = answer(u"lower"_s, S::manual, u"abbey road"_s);
    LookupCandidate spacedNumber = answer(u"spaced"_s, S::manual, u"abbey road"_s);
    spacedNumber.catalogNumber = u"PCS7088"_s;
    // Joined by a plain | the two would read the same: a|b with c, and a with b|c, both give
    // a|b|c. They stay apart only if the merge key keeps field borders.
    LookupCandidate pipeInArtist = answer(u"pipe1"_s, S::manual, u"c"_s);
    pipeInArtist.artist = u"a|b"_s;
    LookupCandidate pipeInTitle = answer(u"pipe2"_s, S::manual, u"b|c"_s);
    pipeInTitle.artist = u"a"_s;
    LookupCandidate british = answer(u"gb"_s, S::musicBrainz, u"Let It Be"_s);
    british.country = u"GB"_s;
    // Equal to british in everything but the id, so the id alone tells which of the two was kept.
    LookupCandidate britishAgain = british;
    britishAgain.id = u"gb-again"_s;

    // In the GB row both British answers move ahead of upperTitle, which has no country. Of the
    // two, britishAgain stands first in the input, so gb-again is kept.
    const struct {
        const char *name;
        QList<LookupCandidate> input;
        QString preferred;
        QStringList expected;
    } cases[] = {
        { "one answer found under the 12- and 13-digit code", { musicBrainz, musicBrainz }, u""_s, { u"mb"_s } },
        { "MusicBrainz and Discogs answers for one release both stay", { musicBrainz, discogs }, u""_s,
            { u"dg"_s, u"mb"_s } },
        { "titles differing in case are one", { upperTitle, lowerTitle }, u""_s, { u"upper"_s } },
        { "a space in the catalogue number makes two", { lowerTitle, spacedNumber }, u""_s,
            { u"lower"_s, u"spaced"_s } },
        { "a | inside a field does not join two releases", { pipeInArtist, pipeInTitle }, u""_s,
            { u"pipe1"_s, u"pipe2"_s } },
        { "the first after the country ordering wins", { upperTitle, britishAgain, british }, u"GB"_s,
            { u"gb-again"_s, u"upper"_s } },
        { "empty list", {}, u"GB"_s, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(LookupMerge::merge(c.input, c.preferred)), c.expected) << c.name;
}

} // namespace
} // namespace sleevebox
