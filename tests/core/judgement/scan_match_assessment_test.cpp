/*
 * Pins down which issues a barcode scan raises, given the lookup suggestions, the scanned text, an
 * optional saved copy and a flag for an incomplete lookup. One table feeds these four inputs to
 * the constructor and compares the ordered issue list and the requiresReview answer. Two further
 * tests hold the wording of the issues and its reading back, because the table runs both sides
 * through toString and would not notice a changed sentence.
 */
#include "core/judgement/scan_match_assessment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Issue = ScanMatchAssessment::Issue;

// Twelve digits ending in a correct check digit: 3 * (0+6+0+2+1+5) + (3+0+0+9+4) = 58, and 2 more
// make 60. A scan of it raises no invalidBarcode, so other issues can be tested alone.
const QString validUpc = u"036000291452"_s;

// The defaults agree with a scan of validUpc, so a case spells out just the fields it varies.
LookupCandidate candidate(const QString &artist, const QString &title, MediaFormat format = MediaFormat::vinyl,
    const QString &barcode = validUpc)
{
    LookupCandidate c;
    c.artist = artist;
    c.title = title;
    c.format = format;
    c.barcode = barcode;
    return c;
}

RecordItem savedCopy(const QString &artist, const QString &title, MediaFormat format)
{
    RecordItem record;
    record.setArtist(artist);
    record.setTitle(title);
    record.setFormat(format);
    return record;
}

// Sentences make a failed comparison readable where enum values would print as numbers. Comparing
// whole lists also checks order and repeats.
QStringList texts(const QList<Issue> &issues)
{
    QStringList result;
    for (Issue issue : issues)
        result.append(ScanMatchAssessment::toString(issue));
    return result;
}

TEST(ScanMatchAssessment, IssuesOfTheScanAndItsSuggestions)
{
    const LookupCandidate kindOfBlue = candidate(u"Miles Davis"_s, u"Kind of Blue"_s);
    const struct {
        const char *name;
        // An empty list raises missingIdentity alone, without a barcodeMismatch. Artists are
        // compared without case, accents and outer spaces, so "Beyoncé" equals " BEYONCE ", but
        // "The Beatles" and "Beatles" differ.
        QList<LookupCandidate> candidates;
        // The raw scanned text. " 0 36000-29145 2 " comes down to 036000291452, and a leading zero
        // makes no difference in either direction. Validity and agreement are judged apart:
        // 1234567890 on both sides is invalid yet no mismatch, while "n/a" is both.
        QString barcode;
        // Without a saved copy the changed... issues stay away. An empty artist in the saved copy
        // is not compared, but an empty suggestion against a saved artist counts as a change, on
        // top of missingIdentity.
        std::optional<RecordItem> expected;
        bool incomplete;
        // The order is part of the expectation: invalidBarcode comes before changedFormat, and
        // missingIdentity before changedArtist. Two candidates of format other still give a single
        // unknownFormat.
        QList<Issue> issues;
    } cases[] = {
        { "no candidates", {}, validUpc, std::nullopt, false, { Issue::missingIdentity } },
        { "one clean candidate", { kindOfBlue }, validUpc, std::nullopt, false, {} },
        { "spaces and hyphens are not digits", { kindOfBlue }, u" 0 36000-29145 2 "_s, std::nullopt, false, {} },
        { "no digits at all", { kindOfBlue }, u"n/a"_s, std::nullopt, false,
            { Issue::invalidBarcode, Issue::barcodeMismatch } },
        { "12-digit scan, candidate with the leading zero",
            { candidate(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl, u"0036000291452"_s) }, validUpc,
            std::nullopt, false, {} },
        { "13-digit scan with a leading zero, 12-digit candidate", { kindOfBlue }, u"0036000291452"_s, std::nullopt,
            false, {} },
        { "10 digits carried by the candidate too",
            { candidate(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl, u"1234567890"_s) }, u"1234567890"_s,
            std::nullopt, false, { Issue::invalidBarcode } },
        { "candidate without barcode",
            { candidate(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl, QString()) }, validUpc, std::nullopt,
            false, { Issue::barcodeMismatch } },
        { "another code", { candidate(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl, u"4006381333931"_s) },
            validUpc, std::nullopt, false, { Issue::barcodeMismatch } },
        { "one artist in case and accents",
            { candidate(u"Beyoncé"_s, u"Lemonade"_s), candidate(u" BEYONCE "_s, u"Lemonade"_s) }, validUpc,
            std::nullopt, false, {} },
        { "two artists", { candidate(u"The Beatles"_s, u"Help!"_s), candidate(u"Beatles"_s, u"Help!"_s) }, validUpc,
            std::nullopt, false, { Issue::differentArtists } },
        { "quotes are cleaned from titles",
            { candidate(u"Can"_s, u"\u201CTago Mago\u201D"_s), candidate(u"Can"_s, u"Tago Mago"_s) }, validUpc,
            std::nullopt, false, {} },
        { "a remark makes another title",
            { candidate(u"Can"_s, u"Tago Mago"_s), candidate(u"Can"_s, u"Tago Mago (Remastered)"_s) }, validUpc,
            std::nullopt, false, { Issue::differentTitles } },
        { "one digital candidate", { candidate(u"Can"_s, u"Ege Bamyasi"_s, MediaFormat::digital) }, validUpc,
            std::nullopt, false, { Issue::unknownFormat } },
        { "two unknown formats raise it once",
            { candidate(u"Can"_s, u"Ege Bamyasi"_s, MediaFormat::other),
                candidate(u"Can"_s, u"Ege Bamyasi"_s, MediaFormat::other) },
            validUpc, std::nullopt, false, { Issue::unknownFormat } },
        { "vinyl and CD",
            { candidate(u"Can"_s, u"Ege Bamyasi"_s, MediaFormat::vinyl),
                candidate(u"Can"_s, u"Ege Bamyasi"_s, MediaFormat::cd) },
            validUpc, std::nullopt, false, { Issue::differentFormats } },
        { "missing title", { candidate(u"Can"_s, u"  "_s) }, validUpc, std::nullopt, false,
            { Issue::missingIdentity } },
        { "incomplete lookup", { kindOfBlue }, validUpc, std::nullopt, true, { Issue::incompleteLookup } },
        { "saved copy agrees", { kindOfBlue }, validUpc,
            savedCopy(u"miles davis "_s, u"\"Kind of Blue\""_s, MediaFormat::vinyl), false, {} },
        { "saved copy without artist", { candidate(u"Someone"_s, u"Kind of Blue"_s) }, validUpc,
            savedCopy(QString(), u"Kind of Blue"_s, MediaFormat::vinyl), false, {} },
        { "saved artist against an empty one", { candidate(QString(), u"Kind of Blue"_s) }, validUpc,
            savedCopy(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl), false,
            { Issue::missingIdentity, Issue::changedArtist } },
        { "saved copy differs in everything", { kindOfBlue }, validUpc,
            savedCopy(u"Bill Evans"_s, u"Sunday at the Village Vanguard"_s, MediaFormat::cd), false,
            { Issue::changedArtist, Issue::changedTitle, Issue::changedFormat } },
        { "found late, listed first",
            { candidate(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::vinyl, u"1234567890"_s) }, u"1234567890"_s,
            savedCopy(u"Miles Davis"_s, u"Kind of Blue"_s, MediaFormat::cd), false,
            { Issue::invalidBarcode, Issue::changedFormat } },
    };
    for (const auto &c : cases) {
        const ScanMatchAssessment assessment(c.candidates, c.barcode, c.expected, c.incomplete);
        EXPECT_EQ(texts(assessment.issues()), texts(c.issues)) << c.name;
        // No issue in the table is merely informative: one entry is enough to require a look, and
        // an empty list requires none.
        EXPECT_EQ(assessment.requiresReview(), !c.issues.isEmpty()) << c.name;
    }
}

TEST(ScanMatchAssessment, NoCandidatesGiveExactlyTheMissingIdentitySentence)
{
    const ScanMatchAssessment assessment({}, validUpc, std::nullopt, false);
    // The sentence is written out here, so a change of wording in toString fails this test.
    EXPECT_EQ(texts(assessment.issues()), QStringList { u"Artist or title information is missing."_s });
    EXPECT_TRUE(assessment.requiresReview());
}

TEST(ScanMatchAssessment, IssueTextsReadBackExactly)
{
    // The round trip also shows that no two of these issues share a sentence, since one sentence
    // can read back as one issue only.
    for (Issue issue : ScanMatchAssessment::allIssues)
        EXPECT_EQ(ScanMatchAssessment::issueFromString(ScanMatchAssessment::toString(issue)), issue);
    const QString sentence = ScanMatchAssessment::toString(Issue::changedTitle);
    // Reading is exact: another case, a trailing space, a lost last character and an empty text
    // each give no issue instead of the nearest one.
    for (const QString &other : QStringList { sentence.toLower(), sentence + u' ', sentence.chopped(1), QString() })
        EXPECT_EQ(ScanMatchAssessment::issueFromString(other), std::nullopt) << qPrintable(other);
}

} // namespace
} // namespace sleevebox
