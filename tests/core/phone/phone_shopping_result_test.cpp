/*
 * Checks what a scan shows a shopper about the copies already owned. A result is built from one
 * scan and a list of copies, and a table of cases compares its title, symbol and number of
 * matches. The barcode is decisive when a copy has it; otherwise the albums of the returned
 * candidates are compared with the copies.
 */
#include "phone_samples.h"

#include "core/phone/phone_shopping_result.h"

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

// Sets no barcode, so an edition can match a copy only by what it describes, such as title and
// artist.
LookupCandidate edition(const QString &id, const QString &title, MediaFormat format = MediaFormat::vinyl)
{
    LookupCandidate result;
    result.id = id;
    result.title = title;
    result.artist = u"Joni Mitchell"_s;
    result.format = format;
    return result;
}

// Defaults to CD while edition() defaults to vinyl, so an owned Blue and a returned Blue are
// different editions of one album.
RecordItem owned(int n, const QString &title, const QString &barcode = QString(), MediaFormat format = MediaFormat::cd)
{
    RecordItem copy = record(n, title, u"Joni Mitchell"_s, barcode);
    copy.setFormat(format);
    return copy;
}

PhoneScan scanOf(const QString &barcode, const QList<LookupCandidate> &candidates = {})
{
    PhoneScan scan(barcode, uuid(99), Timestamp(1.0));
    scan.candidates = candidates;
    return scan;
}

TEST(PhoneShoppingResultTest, RowsAndMatches)
{
    // Blue has no barcode and can be found only through a candidate; Court and Spark can also be
    // found by its barcode.
    const QList<RecordItem> copies { owned(1, u"Blue"_s), owned(2, u"Court and Spark"_s, u"4006381333931"_s) };
    struct Case {
        const char *name;
        PhoneScan scan;
        QList<RecordItem> records;
        QString title;
        QString symbol;
        qsizetype matches;
    };
    // In the third case the barcode finds Court and Spark while the candidate names Blue, and only
    // the barcode match is counted. In the fourth, two candidates lead to the same copy, which
    // still counts once. When only one of two candidates fits, the wording drops to a possible
    // match. Two albums under one barcode give both matches and a warning.
    const Case cases[] = {
        { "nothing", scanOf(u"12345670"_s), copies, u"No barcode match in your collection"_s, u"magnifyingglass"_s, 0 },
        { "candidates, no match", scanOf(u"12345670"_s, { edition(u"a"_s, u"Hejira"_s) }), copies,
            u"No matching album in your collection"_s, u"magnifyingglass"_s, 0 },
        { "barcode wins over candidates", scanOf(u"4006381333931"_s, { edition(u"a"_s, u"Blue"_s) }), copies,
            u"You own a copy with this barcode"_s, u"checkmark.circle"_s, 1 },
        { "other edition through both candidates",
            scanOf(u"12345670"_s, { edition(u"a"_s, u"Blue"_s), edition(u"b"_s, u"Blue"_s) }), copies,
            u"You own another edition of this album"_s, u"square.stack"_s, 1 },
        { "matched through one candidate only",
            scanOf(u"12345670"_s, { edition(u"a"_s, u"Blue"_s), edition(u"b"_s, u"Hejira"_s) }), copies,
            u"Possible album match in your collection"_s, u"square.stack"_s, 1 },
        { "conflicting barcode", scanOf(u"4006381333931"_s),
            { owned(3, u"Blue"_s, u"4006381333931"_s), owned(4, u"Hejira"_s, u"4006381333931"_s) },
            u"Barcode found, album uncertain"_s, u"exclamationmark.triangle"_s, 2 },
    };
    for (const Case &c : cases) {
        const PhoneShoppingResult result(c.scan, c.records);
        EXPECT_EQ(result.title(), c.title) << c.name;
        EXPECT_EQ(result.symbol(), c.symbol) << c.name;
        EXPECT_EQ(result.matches().size(), c.matches) << c.name;
    }
    // Repeats the case with a single fitting candidate to look at the match itself, which must be
    // of the album kind since the barcode 12345670 is on no copy.
    const PhoneShoppingResult albumOnly(
        scanOf(u"12345670"_s, { edition(u"a"_s, u"Blue"_s), edition(u"b"_s, u"Hejira"_s) }), copies);
    ASSERT_EQ(albumOnly.matches().size(), 1);
    EXPECT_EQ(albumOnly.matches().first().kind, ShoppingMatch::Kind::album);
    EXPECT_EQ(PhoneShoppingResult(scanOf(u"12345670"_s, { edition(u"a"_s, u"Hejira"_s) }), copies).detail(),
        u"No match for the returned editions in the collection on this phone."_s);
}

} // namespace
