/*
 * Checks the short form of a record that SystemRecord::fromRecord makes, and the search over such
 * forms in SystemRecord::matching. The first test compares the summary of a fully described record
 * with the expected texts, then that of one without location and barcode. The second runs queries
 * over three hand-made summaries and compares the found ones in order.
 */
#include "core/query/system_record.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The notes are set so that the exact comparison of the detail would show them if they got in.
RecordItem described(const QString &location, const QString &barcode)
{
    return copy(u"Miles Davis"_s, u"Kind of Blue"_s, [&](RecordItem &record) {
        record.setFormat(MediaFormat::vinyl);
        record.setLocation(location);
        record.setCondition(MediaCondition::veryGoodPlus);
        record.setStorageStatus(RecordStorageStatus::inStorage);
        record.setBarcodeNormalized(barcode);
        record.setNotes(u"private"_s);
    });
}

// Only the five summary fields leave the app, and an empty location drops out
// of the detail without a doubled separator.
TEST(SystemRecord, SummarisesACopy)
{
    const RecordItem shelved = described(u"Shelf A"_s, u"5099902894225"_s);
    const SystemRecord summary = SystemRecord::fromRecord(shelved);
    EXPECT_EQ(summary.id, shelved.id());
    EXPECT_EQ(summary.artist, u"Miles Davis"_s);
    EXPECT_EQ(summary.title, u"Kind of Blue"_s);
    // Taken from toString, so the check does not depend on how the grade is worded.
    const QString grade = toString(MediaCondition::veryGoodPlus);
    // The parts are format, location, grade and storage status, in that order.
    EXPECT_EQ(summary.detail, u"Vinyl \u00B7 Shelf A \u00B7 "_s + grade + u" \u00B7 In Storage"_s);
    EXPECT_EQ(summary.barcode, u"5099902894225"_s);
    EXPECT_EQ(summary.displayTitle(), u"Miles Davis \u2014 Kind of Blue"_s);

    const SystemRecord unplaced = SystemRecord::fromRecord(described(QString(), QString()));
    EXPECT_EQ(unplaced.detail, u"Vinyl \u00B7 "_s + grade + u" \u00B7 In Storage"_s);
    // The dash and the blanks around it stay even without an artist.
    EXPECT_EQ(SystemRecord::fromRecord(copy(QString(), u"Untitled"_s)).displayTitle(), u" \u2014 Untitled"_s);
}

TEST(SystemRecord, MatchesArtistTitleAndBarcodeOnly)
{
    const QList<SystemRecord> records {
        { QUuid::createUuid(), u"Miles Davis"_s, u"Kind of Blue"_s, u"Vinyl \u00B7 Attic \u00B7 Mint \u00B7 Active"_s,
            u"5099902894225"_s },
        { QUuid::createUuid(), u"Björk"_s, u"Début"_s, u"CD \u00B7 Mint \u00B7 Active"_s, QString() },
        { QUuid::createUuid(), u"Bjork Tribute"_s, u"Debut Covers"_s, u"CD \u00B7 Mint \u00B7 Active"_s, QString() },
    };
    struct Case {
        QString query;
        // Indexes into records, in the order in which the matches are expected.
        QList<int> found;
    };
    // The query is split at white space and its pieces are looked up separately: "blue" is in the
    // title and "davis" in the artist, and both have to be found. A query without any piece finds
    // nothing.
    const QList<Case> cases {
        { u"   "_s, {} },
        { QString(), {} },
        { u"blue davis"_s, { 0 } }, // any order
        { u"KIND of"_s, { 0 } },
        { u"bjork debut"_s, { 1, 2 } }, // accents do not matter either way
        { u"Björk Début"_s, { 1, 2 } },
        { u"attic"_s, {} }, // the detail is not searched
        { u"vinyl"_s, {} },
        { u"9902894"_s, { 0 } }, // inside the barcode
        { u"ind"_s, { 0 } }, // inside a word
        { u"davis zzz"_s, {} }, // every piece must occur
        { u"davis\tblue\n"_s, { 0 } },
    };
    for (const Case &c : cases) {
        QList<SystemRecord> expected;
        for (int i : c.found)
            expected.append(records.at(i));
        EXPECT_EQ(SystemRecord::matching(c.query, records), expected) << c.query.toStdString();
    }
}

} // namespace
