/*
 * Reduces country texts to a common code, then ranks and names release countries by it.
 * canonicalCode() works on two forms of the text: the trimmed one for two-letter codes, and a
 * folded key for region words and for English names found in a table filled through RegionNames.
 * priority() checks the resulting codes against fixed region sets, and sorted() combines that rank
 * with cover, source and score. The shared tables and the folding locale are built on first use
 * and are const from then on.
 */
#include "core/lookup/release_country_preference.h"

#include "core/lookup/region_names.h"
#include "core/values/text.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::ReleaseCountryPreference {

namespace {

// Folding uses this fixed locale, not the user's, so that table keys and looked-up texts fold
// alike on every system.
const QLocale &englishLocale()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Trimmed, case- and diacritic-folded in en_US, lower-cased.
QString foldedKey(const QString &text)
{
    return Text::lowercased(
        Text::folded(Text::trimmed(text), Text::Fold::caseAndDiacriticInsensitive, englishLocale()));
}

// The sets and the values of both hashes hold upper-case two-letter codes, so a text must go
// through canonicalCode() before it is compared with them. The keys of englishCodesByName are
// foldedKey() results.
struct Tables {
    QSet<QString> nordic;
    QSet<QString> european;
    QHash<QString, QSet<QString>> nearby;
    QHash<QString, QString> englishCodesByName;
};

QSet<QString> codeSet(std::initializer_list<const char16_t *> codes)
{
    QSet<QString> result;
    for (const char16_t *code : codes)
        result.insert(QString::fromUtf16(code));
    return result;
}

// The static is initialised by the first call, and C++ makes concurrent first callers wait for it.
const Tables &tables()
{
    static const Tables built = [] {
        Tables t;
        t.nordic = codeSet({ u"DK", u"SE", u"NO", u"FI", u"IS" });
        t.european = codeSet(
            { u"AL", u"AD", u"AT", u"BY", u"BE", u"BA", u"BG", u"HR", u"CY", u"CZ", u"DK", u"EE", u"FI", u"FR", u"DE",
                u"GR", u"HU", u"IS", u"IE", u"IT", u"LV", u"LI", u"LT", u"LU", u"MT", u"MD", u"MC", u"ME", u"NL", u"MK",
                u"NO", u"PL", u"PT", u"RO", u"SM", u"RS", u"SK", u"SI", u"ES", u"SE", u"CH", u"UA", u"GB" });
        // The neighbour lists are directional: DK lists DE, but DE has no entry, so a Danish
        // release ranks 250 for a German preference while a German one ranks 400 for a Danish
        // preference.
        t.nearby.insert(u"DK"_s, codeSet({ u"SE", u"NO", u"DE", u"FI", u"IS" }));
        t.nearby.insert(u"SE"_s, codeSet({ u"NO", u"DK", u"FI", u"IS" }));
        t.nearby.insert(u"NO"_s, codeSet({ u"SE", u"DK", u"FI", u"IS" }));
        t.nearby.insert(u"FI"_s, codeSet({ u"SE", u"NO", u"DK", u"IS" }));
        t.nearby.insert(u"IS"_s, codeSet({ u"DK", u"NO", u"SE", u"FI" }));
        // Later regions win a shared key, as insert() replaces.
        for (const QString &code : RegionNames::isoRegionCodes()) {
            // A code without an English name gets no entry here, but canonicalCode() still accepts
            // it as two letters.
            if (const std::optional<QString> name = RegionNames::englishName(code))
                t.englishCodesByName.insert(foldedKey(*name), code);
        }
        return t;
    }();
    return built;
}

// Exactly two user-perceived characters, each starting with a letter.
bool isTwoLetters(const QString &text)
{
    // Grapheme boundaries keep a letter and its combining accent together as one character, which
    // counting UTF-16 units would not.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (++count > 2)
            return false;
        // toUcs4() joins a surrogate pair, so a letter outside the basic plane is judged whole;
        // value(0) reads the first code point of the cluster.
        const char32_t first = QStringView(text).mid(start, end - start).toUcs4().value(0);
        if (!Text::isLetter(first))
            return false;
        start = end;
    }
    return count == 2;
}

// Both arguments must come from the same text. " Sweden " arrives as "Sweden" and "sweden": it is
// no region word and not two letters, so the name table gives SE.
std::optional<QString> canonicalCodeOfTrimmed(const QString &trimmedText, const QString &key)
{
    if (key == u"europe"_s || key == u"150"_s)
        return u"XE"_s;
    if (key == u"world"_s || key == u"worldwide"_s || key == u"001"_s)
        return u"XW"_s;
    const QString upper = Text::uppercased(trimmedText);
    if (upper == u"XE"_s || upper == u"XW"_s)
        return upper;
    // The two letters are not checked against the ISO list, so an unassigned pair comes back as a
    // code as well.
    if (isTwoLetters(upper))
        return upper;
    const auto found = tables().englishCodesByName.constFind(key);
    if (found != tables().englishCodesByName.cend())
        return *found;
    return std::nullopt;
}

} // namespace

std::optional<QString> canonicalCode(const QString &country)
{
    return canonicalCodeOfTrimmed(Text::trimmed(country), foldedKey(country));
}

// The tests run from the highest rank to the lowest and the first match returns, so a country that
// fits several rules gets its best rank. With SE preferred, NO is both a neighbour and European
// and gets 400, not 250.
int priority(const QString &country, const QString &preferredCountry)
{
    // A preference without a code stays as upper-cased text. It is in none of the region sets, so
    // only the worldwide rule can still give it points.
    const QString preferred = canonicalCode(preferredCountry).value_or(Text::uppercased(preferredCountry));
    if (preferred.isEmpty())
        return 0;
    const std::optional<QString> code = canonicalCode(country);
    const QString key = foldedKey(country);
    const Tables &t = tables();

    if (code == preferred)
        return 500;
    // These words have no code of their own, so they are searched for in the folded text instead.
    if (t.nordic.contains(preferred) && (key.contains(u"scandinavia"_s) || key.contains(u"nordic"_s)))
        return 450;
    if (const auto near = t.nearby.constFind(preferred); near != t.nearby.cend() && code && near->contains(*code))
        return 400;
    // The text search catches mixed labels: "UK & Europe" has no code but still gets 300 for a GB
    // preference.
    if (t.european.contains(preferred) && (code == u"XE"_s || key.contains(u"europe"_s)))
        return 300;
    if (t.european.contains(preferred) && code && t.european.contains(*code))
        return 250;
    if (code == u"XW"_s || key.contains(u"worldwide"_s))
        return 100;
    return 0;
}

QList<LookupCandidate> sorted(const QList<LookupCandidate> &candidates, const QString &preferredCountry)
{
    // Holds the sort criteria of one candidate, so that priority(), which folds texts, runs once
    // per candidate and not in every comparison. The position points back into the input list.
    struct Entry {
        qsizetype position;
        int priority;
        bool hasCover;
        bool isDiscogs;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(candidates.size()));
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const LookupCandidate &c = candidates[i];
        entries.push_back(
            { i, priority(c.country, preferredCountry), c.coverArtURL.has_value(), c.source == LookupSource::discogs });
    }
    // Tuples sort ascending, so the priority is negated and the flags inverted. At priority 400
    // with a cover, Discogs gives (-400, false, false) and comes before another source's (-400,
    // false, true).
    const auto group = [](const Entry &e) { return std::tuple(-e.priority, !e.hasCover, !e.isDiscogs); };
    std::stable_sort(
        entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) { return group(a) < group(b); });

    // Within a group the score decides only among answers of one source; a
    // group mixing MusicBrainz and manual answers stays in input order.
    for (auto first = entries.begin(); first != entries.end();) {
        // The sort above made equal groups adjacent, so each run is one whole group. It holds at
        // least its first entry, so the outer loop moves on each time.
        auto last = std::find_if(first, entries.end(), [&](const Entry &e) { return group(e) != group(*first); });
        const LookupSource source = candidates[first->position].source;
        const bool oneSource
            = std::all_of(first, last, [&](const Entry &e) { return candidates[e.position].source == source; });
        if (oneSource) {
            // MusicBrainz scores 50, 90, 70 become 90, 70, 50; were the second answer manual, the
            // run would stay 50, 90, 70. Stability keeps equal scores in input order.
            std::stable_sort(first, last, [&](const Entry &a, const Entry &b) {
                return candidates[a.position].score > candidates[b.position].score;
            });
        }
        first = last;
    }

    QList<LookupCandidate> result;
    result.reserve(candidates.size());
    for (const Entry &e : entries)
        result.append(candidates[e.position]);
    return result;
}

QString shortName(const QString &country)
{
    const QString trimmed = Text::trimmed(country);
    const QString lower = Text::lowercased(trimmed);
    if (lower.isEmpty() || lower == u"unknown"_s || lower == u"unknown country"_s || lower == u"[unknown]"_s
        || lower == u"-"_s)
        return QString();
    // "USA" and "U.S.A." are neither two letters nor ICU's name "United States", so
    // canonicalCode() would not find them.
    if (lower == u"us"_s || lower == u"usa"_s || lower == u"u.s.a."_s)
        return u"US"_s;
    const std::optional<QString> code = canonicalCode(trimmed);
    if (!code)
        return trimmed;
    if (*code == u"XE"_s)
        return u"Europe"_s;
    if (*code == u"XW"_s)
        return u"Worldwide"_s;
    return *code;
}

QString displayName(const QString &country, const QLocale &locale)
{
    const QString trimmed = Text::trimmed(country);
    if (trimmed.isEmpty())
        return u"Unknown country"_s;
    // Scandinavia has no code, so it is caught before the code lookup, also inside a longer text.
    if (foldedKey(trimmed).contains(u"scandinavia"_s))
        return u"Scandinavia"_s;
    const std::optional<QString> code = canonicalCode(trimmed);
    if (!code)
        return trimmed;
    if (*code == u"XE"_s)
        return u"Europe"_s;
    if (*code == u"XW"_s)
        return u"Worldwide"_s;
    // "de" with an English locale gives "Germany (DE)". A code the locale cannot name falls
    // through to the trimmed text, in the case it was given.
    if (const std::optional<QString> name = RegionNames::name(*code, locale))
        return *name + u" ("_s + *code + u')';
    return trimmed;
}

} // namespace sleevebox::ReleaseCountryPreference
