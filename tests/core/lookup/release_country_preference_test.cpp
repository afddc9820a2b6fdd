/*
 * Pins down how the country text of a release is ranked against a preferred country, reduced to a
 * code, shortened, and spelled out in a given language. Each test walks a table of texts and
 * expected results. The last test builds small candidates and checks that sorted() puts the
 * country rank before cover, source and score.
 */
#include "core/lookup/release_country_preference.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(ReleaseCountryPreference, PriorityAgainstThePreferredCountry)
{
    // The ranks step down from 500 for the same country through 450 for Scandinavia, 400 for a
    // neighbour, 300 for Europe as a whole, 250 for another European country and 100 for worldwide
    // to 0 for the rest. An empty preference gives 0 even for Worldwide.
    const struct {
        QString preferred;
        QString country;
        int priority;
    } cases[] = {
        { u"GB"_s, u"United Kingdom"_s, 500 },
        { u"GB"_s, u"gb"_s, 500 },
        { u"GB"_s, u"Europe"_s, 300 },
        { u"GB"_s, u"XE"_s, 300 },
        { u"GB"_s, u"European Union"_s, 300 },
        { u"GB"_s, u"Germany"_s, 250 },
        { u"GB"_s, u"Worldwide"_s, 100 },
        { u"GB"_s, u"US"_s, 0 },
        { u"GB"_s, u"UK"_s, 0 }, // a code of its own: neither GB nor European
        { u"GB"_s, u""_s, 0 },
        { u"Sweden"_s, u"Scandinavia"_s, 450 },
        { u"Sweden"_s, u"Norway"_s, 400 },
        { u"Sweden"_s, u"Denmark"_s, 400 },
        { u"Sweden"_s, u"Germany"_s, 250 },
        { u"Sweden"_s, u"Sweden"_s, 500 },
        { u"DK"_s, u"Germany"_s, 400 }, // DE neighbours DK only
        { u"SE"_s, u"Germany"_s, 250 },
        { u"US"_s, u"Europe"_s, 0 }, // Europe counts only for a European preference
        { u"US"_s, u"Worldwide"_s, 100 },
        { u"US"_s, u"usa"_s, 0 }, // three letters and no English country name
        { u""_s, u"United Kingdom"_s, 0 },
        { u""_s, u"Worldwide"_s, 0 },
    };
    // The rows put the preferred country first, but priority() takes the release's country first,
    // so the two are swapped here.
    for (const auto &c : cases)
        EXPECT_EQ(ReleaseCountryPreference::priority(c.country, c.preferred), c.priority)
            << qPrintable(c.preferred) << " / " << qPrintable(c.country);
}

TEST(ReleaseCountryPreference, CanonicalCodes)
{
    // Matching ignores case and outer blanks. Two letters pass as a code in upper case, which is
    // why uk becomes UK and not GB, while G1 fails because of its digit. Text that names no known
    // country or region gives nullopt, not an empty string.
    const struct {
        QString text;
        std::optional<QString> code;
    } cases[] = {
        { u" europe "_s, u"XE"_s },
        { u"150"_s, u"XE"_s },
        { u"World"_s, u"XW"_s },
        { u"001"_s, u"XW"_s },
        { u"xw"_s, u"XW"_s },
        { u"uk"_s, u"UK"_s },
        { u"Germany"_s, u"DE"_s },
        { u"GERMANY"_s, u"DE"_s },
        { u"United Kingdom"_s, u"GB"_s },
        { u"Atlantis"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"G1"_s, std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReleaseCountryPreference::canonicalCode(c.text), c.code) << qPrintable(c.text);
}

TEST(ReleaseCountryPreference, ShortNames)
{
    // Placeholders for an unknown country give an empty string, while unknown names such as
    // Atlantis Islands are kept and only trimmed. Both usa and U.S.A. shorten to US here, although
    // priority() finds no match between usa and US.
    const struct {
        QString text;
        QString shortName;
    } cases[] = {
        { u" usa "_s, u"US"_s },
        { u"U.S.A."_s, u"US"_s },
        { u"[unknown]"_s, u""_s },
        { u"[UNKNOWN]"_s, u""_s },
        { u"Unknown Country"_s, u""_s },
        { u"-"_s, u""_s },
        { u"   "_s, u""_s },
        { u"Europe"_s, u"Europe"_s },
        { u"150"_s, u"Europe"_s },
        { u"worldwide"_s, u"Worldwide"_s },
        { u"germany"_s, u"DE"_s },
        { u"gb"_s, u"GB"_s },
        { u"  Atlantis Islands "_s, u"Atlantis Islands"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReleaseCountryPreference::shortName(c.text), c.shortName) << qPrintable(c.text);
}

TEST(ReleaseCountryPreference, DisplayNames)
{
    // Fixed locales keep the expected names independent of the language set on the machine that
    // runs the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    // A country gets its name in the locale's language plus its code, as in Deutschland (DE).
    // Regions such as Europe carry no code, and blank text turns into Unknown country.
    const struct {
        QString text;
        QLocale locale;
        QString name;
    } cases[] = {
        { u""_s, english, u"Unknown country"_s }, { u" \n"_s, english, u"Unknown country"_s },
        { u"xe"_s, english, u"Europe"_s }, { u"Worldwide"_s, english, u"Worldwide"_s },
        { u"Scandinavia & Benelux"_s, english, u"Scandinavia"_s }, { u"de"_s, english, u"Germany (DE)"_s },
        { u"de"_s, german, u"Deutschland (DE)"_s },
        { u"United Kingdom"_s, german, u"Vereinigtes K\u00F6nigreich (GB)"_s },
        { u" Atlantis Islands "_s, english, u"Atlantis Islands"_s },
        { u"QQ"_s, english, u"QQ"_s }, // a code the locale cannot name
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReleaseCountryPreference::displayName(c.text, c.locale), c.name) << qPrintable(c.text);
}

LookupCandidate candidate(
    const QString &id, LookupSource source, qint64 score, const QString &country = {}, bool cover = false)
{
    LookupCandidate c;
    c.id = id;
    c.source = source;
    c.score = score;
    c.country = country;
    // Without this the URL stays empty, which is how a candidate counts as having no cover.
    if (cover)
        c.coverArtURL = QUrl(u"https://example.org/"_s + id + u".jpg"_s);
    return c;
}

QStringList ids(const QList<LookupCandidate> &candidates)
{
    QStringList result;
    for (const LookupCandidate &c : candidates)
        result.append(c.id);
    return result;
}

TEST(ReleaseCountryPreference, SortedOrder)
{
    using S = LookupSource;
    // In the first row c leads as the only one with a cover, the Discogs answers follow by score,
    // d with 50 before b with 10, and a and e tie at 90 and keep their input order. The GB of a
    // has no effect because no country is preferred. In the second row us has a cover, Discogs as
    // source and a score of 99, yet comes last, since the ranks are 500, 300, 250 and 0.
    const struct {
        const char *name;
        QString preferred;
        QList<LookupCandidate> input;
        QStringList expected;
    } cases[] = {
        { "no preference: cover, then Discogs, then score, then input order", u""_s,
            { candidate(u"a"_s, S::musicBrainz, 90, u"GB"_s), candidate(u"b"_s, S::discogs, 10),
                candidate(u"c"_s, S::musicBrainz, 5, {}, true), candidate(u"d"_s, S::discogs, 50),
                candidate(u"e"_s, S::musicBrainz, 90) },
            { u"c"_s, u"d"_s, u"b"_s, u"a"_s, u"e"_s } },
        { "country rank first", u"GB"_s,
            { candidate(u"us"_s, S::discogs, 99, u"US"_s, true), candidate(u"de"_s, S::musicBrainz, 1, u"Germany"_s),
                candidate(u"gb"_s, S::musicBrainz, 1, u"United Kingdom"_s),
                candidate(u"eu"_s, S::discogs, 1, u"Europe"_s) },
            { u"gb"_s, u"eu"_s, u"de"_s, u"us"_s } },
        { "full ties keep input order", u"GB"_s,
            { candidate(u"x"_s, S::discogs, 5, u"GB"_s), candidate(u"y"_s, S::discogs, 5, u"gb"_s),
                candidate(u"z"_s, S::discogs, 5, u"United Kingdom"_s) },
            { u"x"_s, u"y"_s, u"z"_s } },
        { "MusicBrainz and manual answers of different scores keep input order", u""_s,
            { candidate(u"m1"_s, S::musicBrainz, 1), candidate(u"h"_s, S::manual, 5),
                candidate(u"m9"_s, S::musicBrainz, 9) },
            { u"m1"_s, u"h"_s, u"m9"_s } },
        { "answers of one non-Discogs source by score", u""_s,
            { candidate(u"m1"_s, S::musicBrainz, 1), candidate(u"m9"_s, S::musicBrainz, 9),
                candidate(u"h1"_s, S::manual, 1, {}, true), candidate(u"h5"_s, S::manual, 5, {}, true) },
            { u"h5"_s, u"h1"_s, u"m9"_s, u"m1"_s } },
        { "empty list", u"GB"_s, {}, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ids(ReleaseCountryPreference::sorted(c.input, c.preferred)), c.expected) << c.name;
}

} // namespace
} // namespace sleevebox
