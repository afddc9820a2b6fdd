/*
 * Pins how a stored record is matched to Discogs answers, from the inside out. First the
 * comparison of two catalogue numbers, then the score that adds it to the other agreeing fields,
 * and last the choice of a best match, which needs a high enough score and a clear lead over the
 * runner-up. The choice is tested once with a scorer passed in, so that thresholds can be hit
 * exactly, and again without one, where real field values decide. The helper functions supply a
 * record and a candidate that disagree, so a case states just what it makes agree.
 */
#include "core/lookup/discogs_release_matcher.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

#include <limits>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(DiscogsReleaseMatcher, CatalogScore)
{
    // Two grades are expected. Numbers equal after folding and dropping punctuation give 120, and
    // a comma or semicolon list counts as equal when one of its entries is. If one number merely
    // ends with the other, the result is 80 in either direction: SHVL804 has 7 characters and
    // closes 1C062SHVL804. ABC1 has just 4, so the same relation gives 0.
    const struct {
        QString a;
        QString b;
        int score;
    } cases[] = {
        { u"ABC-123"_s, u"abc 123"_s, 120 }, { u"XYZ-100, ABC-123"_s, u"ABC123"_s, 120 },
        { u"XYZ-100; ABC-123"_s, u"abc.123"_s, 120 }, { u"SHVL 804"_s, u"1C 062-SHVL804"_s, 80 },
        { u"1C 062-SHVL804"_s, u"SHVL 804"_s, 80 }, { u"ABC1"_s, u"XABC1"_s, 0 }, // under 6 characters
        { u"SHVL80"_s, u"SHVL804"_s, 0 }, // neither ends with the other
        { u""_s, u"ABC-123"_s, 0 }, { u"ABC-123"_s, u""_s, 0 }, { u" ,; "_s, u"ABC-123"_s, 0 }, // separators only
        { u"Ábc-123"_s, u"ABC123"_s, 120 }, // folded
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiscogsReleaseMatcher::catalogScore(c.a, c.b), c.score)
            << qPrintable(c.a) << " / " << qPrintable(c.b);
}

// Title, artist and format differ from those in baseCandidate, and the remaining fields stay unset
// on both sides, so the untouched pair scores 0. Giving the two a common value here would shift
// the expected totals in the score table.
RecordItem baseRecord()
{
    RecordItem record;
    record.setTitle(u"Alpha"_s);
    record.setArtist(u"First Band"_s);
    record.setFormat(MediaFormat::vinyl);
    return record;
}

LookupCandidate baseCandidate()
{
    LookupCandidate candidate;
    candidate.source = LookupSource::discogs;
    candidate.title = u"Beta"_s;
    candidate.artist = u"Second Band"_s;
    candidate.format = MediaFormat::cd;
    return candidate;
}

TEST(DiscogsReleaseMatcher, ScoreAddsTheAgreeingParts)
{
    using RecordChange = std::function<void(RecordItem &)>;
    using CandidateChange = std::function<void(LookupCandidate &)>;
    // Both changes start from the zero-scoring pair, so the expected number is the sum of what
    // they bring into agreement. The full case is 120 for the catalogue number, 40 title, 30
    // artist, 20 format, 15 year, 10 country and 10 label, which makes 245. A year that is off by
    // one still earns 7.
    const struct {
        const char *name;
        RecordChange record;
        CandidateChange candidate;
        int score;
    } cases[] = {
        { "nothing agrees", [](RecordItem &) {}, [](LookupCandidate &) {}, 0 },
        { "all but catalogue number and label",
            [](RecordItem &r) {
                r.setReleaseYear(1969);
                r.setCountry(u"GB"_s);
            },
            [](LookupCandidate &c) {
                c.title = u"alpha!"_s;
                c.artist = u"First  Band"_s;
                c.format = MediaFormat::vinyl;
                c.releaseYear = 1969;
                c.country = u"United Kingdom"_s;
            },
            40 + 30 + 20 + 15 + 10 },
        { "everything",
            [](RecordItem &r) {
                r.setCatalogNumber(u"PCS 7088"_s);
                r.setTitle(u"Abbey Road"_s);
                r.setArtist(u"The Beatles"_s);
                r.setReleaseYear(1969);
                r.setCountry(u"UK"_s);
                r.setLabel(u"Apple, EMI"_s);
            },
            [](LookupCandidate &c) {
                c.catalogNumber = u"pcs-7088"_s;
                c.title = u"ABBEY ROAD"_s;
                c.artist = u"The Beatles"_s;
                c.format = MediaFormat::vinyl;
                c.releaseYear = 1969;
                c.country = u"GB"_s;
                c.label = u"EMI"_s;
            },
            245 },
        { "numbered suffix with a space", [](RecordItem &r) { r.setArtist(u"Nirvana"_s); },
            [](LookupCandidate &c) { c.artist = u"Nirvana (2)"_s; }, 30 },
        { "numbered suffix without a space", [](RecordItem &r) { r.setArtist(u"Nirvana(2)"_s); },
            [](LookupCandidate &c) { c.artist = u"Nirvana"_s; }, 30 },
        { "number in the middle of the name", [](RecordItem &r) { r.setArtist(u"Nirvana"_s); },
            [](LookupCandidate &c) { c.artist = u"Nir (2) vana"_s; }, 0 },
        { "year one apart", [](RecordItem &r) { r.setReleaseYear(1970); },
            [](LookupCandidate &c) { c.releaseYear = 1969; }, 7 },
        { "year two apart", [](RecordItem &r) { r.setReleaseYear(1971); },
            [](LookupCandidate &c) { c.releaseYear = 1969; }, 0 },
        { "year only on the candidate", [](RecordItem &) {}, [](LookupCandidate &c) { c.releaseYear = 1969; }, 0 },
        // A difference beyond 64 bits must not overflow (undefined behaviour).
        { "years at both ends of the range",
            [](RecordItem &r) { r.setReleaseYear(std::numeric_limits<qint64>::max()); },
            [](LookupCandidate &c) { c.releaseYear = std::numeric_limits<qint64>::min(); }, 0 },
        { "years one apart at the top of the range",
            [](RecordItem &r) { r.setReleaseYear(std::numeric_limits<qint64>::min()); },
            [](LookupCandidate &c) { c.releaseYear = std::numeric_limits<qint64>::min() + 1; }, 7 },
        { "empty countries on both sides", [](RecordItem &) {}, [](LookupCandidate &) {}, 0 },
        { "country names folded", [](RecordItem &r) { r.setCountry(u"Côte d'Ivoire"_s); },
            [](LookupCandidate &c) { c.country = u"cote divoire"_s; }, 10 },
        { "labels share one", [](RecordItem &r) { r.setLabel(u"Apple; EMI"_s); },
            [](LookupCandidate &c) { c.label = u"emi, Capitol"_s; }, 10 },
        { "empty titles count as equal", [](RecordItem &r) { r.setTitle(QString()); },
            [](LookupCandidate &c) { c.title = u"?!"_s; }, 40 },
    };
    for (const auto &c : cases) {
        // A fresh pair per case keeps the changes of one row from leaking into the next.
        RecordItem record = baseRecord();
        LookupCandidate candidate = baseCandidate();
        c.record(record);
        c.candidate(candidate);
        EXPECT_EQ(DiscogsReleaseMatcher::score(record, candidate), c.score) << c.name;
    }
}

// Artist, format and catalogue number are left at their defaults; tests that need them set them
// afterwards.
LookupCandidate discogs(qint64 releaseID, const QString &title)
{
    LookupCandidate candidate;
    candidate.id = u"discogs:"_s + QString::number(releaseID);
    candidate.source = LookupSource::discogs;
    candidate.title = title;
    candidate.discogsReleaseID = releaseID;
    return candidate;
}

TEST(DiscogsReleaseMatcher, BestMatchNeedsAClearLead)
{
    // Scores are given per candidate title so the thresholds can be pinned exactly.
    const struct {
        const char *name;
        // Candidates are handed over in the order listed here, which lets a case put the best one
        // last.
        QList<std::pair<qint64, int>> releasesAndScores;
        // A winner must reach 70 and lead the second by at least 10: 150 against 140 is chosen,
        // 150 against 141 is not. A lone qualifying candidate skips both conditions, so release 4
        // wins with 0.
        std::optional<qint64> chosen;
    } cases[] = {
        { "lead of 9", { { 1, 150 }, { 2, 141 } }, std::nullopt },
        { "lead of 10", { { 1, 150 }, { 2, 140 } }, 1 },
        { "lead of 10, best listed last", { { 2, 140 }, { 1, 150 } }, 1 },
        { "best below 70", { { 1, 69 }, { 2, 0 } }, std::nullopt },
        { "best exactly 70", { { 1, 70 }, { 2, 60 } }, 1 },
        { "equal best scores", { { 7, 200 }, { 3, 200 }, { 5, 10 } }, std::nullopt },
        { "one qualifying candidate is taken unscored", { { 4, 0 } }, 4 },
    };
    for (const auto &c : cases) {
        QList<LookupCandidate> candidates;
        QHash<QString, int> scores;
        for (const auto &[release, score] : c.releasesAndScores) {
            // The title is built from the release number and doubles as the key into the score
            // table, so release numbers within one case must differ or a later score would
            // overwrite an earlier one.
            candidates.append(discogs(release, u"release "_s + QString::number(release)));
            scores.insert(candidates.last().title, score);
        }
        const auto scorer
            = [&](const RecordItem &, const LookupCandidate &candidate) { return scores.value(candidate.title); };
        const std::optional<LookupCandidate> best = DiscogsReleaseMatcher::bestMatch(baseRecord(), candidates, scorer);
        // Comparing optionals lets a refused match equal an expected nullopt without dereferencing
        // an empty result.
        EXPECT_EQ(best ? best->discogsReleaseID : std::nullopt, c.chosen) << c.name;
    }
}

TEST(DiscogsReleaseMatcher, BestMatchConsidersOnlyDiscogsAnswersWithAReleaseNumber)
{
    // Both share the title Alpha with the base record, so a poor score can't be the reason they
    // are passed over. One has a release number but the wrong source, the other the right source
    // but no number.
    LookupCandidate musicBrainz = discogs(1, u"Alpha"_s);
    musicBrainz.source = LookupSource::musicBrainz;
    LookupCandidate withoutNumber = discogs(2, u"Alpha"_s);
    withoutNumber.discogsReleaseID.reset();
    EXPECT_FALSE(DiscogsReleaseMatcher::bestMatch(baseRecord(), { musicBrainz, withoutNumber }));
    EXPECT_FALSE(DiscogsReleaseMatcher::bestMatch(baseRecord(), {}));

    // The one qualifying answer wins even though it matches nothing.
    const LookupCandidate unrelated = discogs(3, u"Something else"_s);
    const auto best = DiscogsReleaseMatcher::bestMatch(baseRecord(), { musicBrainz, unrelated, withoutNumber });
    ASSERT_TRUE(best);
    EXPECT_EQ(*best, unrelated);
}

TEST(DiscogsReleaseMatcher, BestMatchWithRealScores)
{
    RecordItem record = baseRecord();
    record.setCatalogNumber(u"PCS 7088"_s);
    LookupCandidate exact = discogs(10, u"Alpha"_s);
    exact.artist = u"First Band"_s;
    exact.format = MediaFormat::vinyl;
    exact.catalogNumber = u"PCS-7088"_s; // 120 + 40 + 30 + 20 = 210
    // Copied from the exact match so that the catalogue number alone separates the scores.
    // 0C062PCS7088 ends with PCS7088, which earns 80 instead of 120 and leaves a lead of 40, well
    // over the required 10.
    LookupCandidate reissue = exact;
    reissue.discogsReleaseID = 11;
    reissue.catalogNumber = u"0C 062-PCS7088"_s; // 80 + 40 + 30 + 20 = 170
    // The weaker candidate goes first, so taking the first entry would fail the test.
    const auto best = DiscogsReleaseMatcher::bestMatch(record, { reissue, exact });
    ASSERT_TRUE(best);
    EXPECT_EQ(best->discogsReleaseID, 10);
}

} // namespace
} // namespace sleevebox
