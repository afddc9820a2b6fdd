/*
 * Checks the search link built from artist, title and region, and the region taken from a locale.
 * Links are compared in fully encoded form, so escaping is part of the expectation: the plus in
 * A+B must arrive as %2B and the space between the joined parts as %20.
 */
#include "core/lookup/apple_music_links.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

TEST(AppleMusicLinks, SearchJoinsTheNonEmptyPartsInTheRegion)
{
    struct Case {
        QString artist, title, region, expected;
    };
    // A two-letter region is lowercased for the path, while USA, 1E and an empty region fall back
    // to us.
    const Case cases[] = {
        { u"Miles Davis"_s, u"Kind of Blue"_s, u"DE"_s,
            u"https://music.apple.com/de/search?term=Miles%20Davis%20Kind%20of%20Blue"_s },
        { QString(), u"Blue"_s, u"gb"_s, u"https://music.apple.com/gb/search?term=Blue"_s },
        { u"A+B"_s, u"C&D"_s, u"USA"_s, u"https://music.apple.com/us/search?term=A%2BB%20C%26D"_s },
        { u"X"_s, QString(), u"1E"_s, u"https://music.apple.com/us/search?term=X"_s },
        { QString(), QString(), QString(), u"https://music.apple.com/us/search?term="_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppleMusicLinks::search(c.artist, c.title, c.region).toString(QUrl::FullyEncoded), c.expected)
            << c.artist.toStdString() << " / " << c.region.toStdString();
}

TEST(AppleMusicLinks, RegionOfALocaleWithoutOneIsUS)
{
    EXPECT_EQ(AppleMusicLinks::region(QLocale(QLocale::German, QLocale::Austria)), u"AT"_s);
    EXPECT_EQ(AppleMusicLinks::region(QLocale::c()), u"US"_s);
}

} // namespace
