/*
 * Checks how search texts and a media format become a MusicBrainz query string and a list of
 * Discogs query items. The constructor trims its texts, while a field assigned later goes into the
 * query as it stands. Both outputs come from the same fields, so one table sets them side by side:
 * the query quotes and escapes the text for the search syntax, and the Discogs items carry it raw.
 */
#include "core/remote/release_search.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(ReleaseSearch, TheInitializerTrimsAndOnlyTextsMakeASearch)
{
    const ReleaseSearch trimmed(s(u"  Björk \n"), s(u"\tPost "), QString(), QString(), std::nullopt);
    EXPECT_EQ(trimmed.artist, s(u"Björk"));
    EXPECT_EQ(trimmed.title, s(u"Post"));

    // The blank title trims to nothing, and the vinyl format left over does not count as a search
    // by itself.
    EXPECT_TRUE(ReleaseSearch(QString(), s(u"  "), QString(), QString(), MediaFormat::vinyl).isEmpty());
    ReleaseSearch later;
    later.artist = s(u" Air ");
    EXPECT_FALSE(later.isEmpty());
    EXPECT_EQ(later.musicBrainzQuery(), s(u"artist:\" Air \"")) << "a field set later is used as set";
    // Emptiness looks past white space even in a field set later, so blanks alone are no search
    // although nothing trimmed them.
    later.artist = s(u" \n");
    EXPECT_TRUE(later.isEmpty());
}

TEST(ReleaseSearch, QueriesForBothServices)
{
    using Items = QueryItems;
    // The literals double each backslash: AC/DC is expected as AC\/DC in the query. A format can
    // have a different word per service, such as Digital Media and File for digital. Vinyl is an
    // unquoted wildcard, because inside quotes the star would belong to the phrase. The format
    // other adds no term to either output.
    const struct {
        ReleaseSearch search;
        const char16_t *musicBrainz;
        Items discogs;
    } cases[] = {
        { ReleaseSearch(s(u"AC/DC"), QString(), QString(), QString(), MediaFormat::cd),
            u"artist:\"AC\\/DC\" AND format:\"CD\"", { { s(u"artist"), s(u"AC/DC") }, { s(u"format"), s(u"CD") } } },
        { ReleaseSearch(QString(), s(u"Live: \"Tonight\""), QString(), QString(), std::nullopt),
            u"release:\"Live\\: \\\"Tonight\\\"\"", { { s(u"release_title"), s(u"Live: \"Tonight\"") } } },
        { ReleaseSearch(s(u"Miles Davis"), QString(), QString(), QString(), MediaFormat::vinyl),
            u"artist:\"Miles Davis\" AND format:*vinyl",
            { { s(u"artist"), s(u"Miles Davis") }, { s(u"format"), s(u"Vinyl") } } },
        { ReleaseSearch(s(u"X"), QString(), QString(), QString(), MediaFormat::dvdAudio),
            u"artist:\"X\" AND format:\"DVD\\-Audio\"",
            { { s(u"artist"), s(u"X") }, { s(u"format"), s(u"DVD-Audio") } } },
        { ReleaseSearch(s(u"X"), QString(), QString(), QString(), MediaFormat::bluRayAudio),
            u"artist:\"X\" AND format:\"Blu\\-ray\"", { { s(u"artist"), s(u"X") }, { s(u"format"), s(u"Blu-ray") } } },
        { ReleaseSearch(s(u"X"), QString(), QString(), QString(), MediaFormat::digital),
            u"artist:\"X\" AND format:\"Digital Media\"", { { s(u"artist"), s(u"X") }, { s(u"format"), s(u"File") } } },
        { ReleaseSearch(s(u"X"), QString(), QString(), QString(), MediaFormat::miniDisc),
            u"artist:\"X\" AND format:\"MiniDisc\"", { { s(u"artist"), s(u"X") }, { s(u"format"), s(u"Minidisc") } } },
        { ReleaseSearch(s(u"X"), QString(), QString(), QString(), MediaFormat::other), u"artist:\"X\"",
            { { s(u"artist"), s(u"X") } } },
        { ReleaseSearch(s(u"a+b (c) {d} [e]"), s(u"f^g~h*i?j\\k&l|m!n-o"), QString(), QString(), std::nullopt),
            u"artist:\"a\\+b \\(c\\) \\{d\\} \\[e\\]\" AND release:\"f\\^g\\~h\\*i\\?j\\\\k\\&l\\|m\\!n\\-o\"",
            { { s(u"artist"), s(u"a+b (c) {d} [e]") }, { s(u"release_title"), s(u"f^g~h*i?j\\k&l|m!n-o") } } },
        { ReleaseSearch(s(u"A"), s(u"T"), s(u"C 1"), s(u"L"), MediaFormat::cassette),
            u"artist:\"A\" AND release:\"T\" AND catno:\"C 1\" AND label:\"L\" AND format:\"Cassette\"",
            { { s(u"artist"), s(u"A") }, { s(u"release_title"), s(u"T") }, { s(u"catno"), s(u"C 1") },
                { s(u"label"), s(u"L") }, { s(u"format"), s(u"Cassette") } } },
        { ReleaseSearch(), u"", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search.artist.toStdString() + " / " + c.search.title.toStdString());
        EXPECT_EQ(c.search.musicBrainzQuery(), s(c.musicBrainz));
        EXPECT_EQ(c.search.discogsQueryItems(), c.discogs);
    }
}
