/*
 * Checks that an index kept up to date by follow() gives the same answers as a search through the
 * whole list. expectSameAnswers() puts a fixed set of questions to the index and works out the
 * expected answers from the list itself, partly with ShoppingCheck and partly with plain loops.
 * The tests change a list, let the index follow it and compare again. They cover single edits,
 * undo and redo, crowded insertions, repeated ids and copied indexes.
 */
#include "core/capture/owned_copy_index.h"
#include "core/model/changed_span.h"

#include "core/judgement/shopping_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// The number is written in decimal and padded to twelve digits, so uuid(20) ends in 000000000020.
// Equal numbers give equal ids, which lets a test name a copy again later.
QUuid uuid(int n)
{
    return QUuid(u"00000000-0000-4000-8000-%1"_s.arg(n, 12, 10, QLatin1Char('0')));
}

// The barcode goes into the normalized field alone. A test that needs the entered form, another
// format or a release id sets it afterwards.
RecordItem copy(int n, const QString &artist, const QString &title, const QString &barcode = QString())
{
    RecordItem record;
    record.setId(uuid(n));
    record.setArtist(artist);
    record.setTitle(title);
    record.setFormat(MediaFormat::vinyl);
    record.setBarcodeNormalized(barcode);
    return record;
}

// A small collection with every way of being found: shared barcodes written
// differently, release ids, albums in several editions, copies with nothing.
QList<RecordItem> collection()
{
    // Copies 1 to 8 stand at rows 0 to 7, and later tests address them by row. Adding or moving
    // one here shifts what those edits touch.
    QList<RecordItem> records;
    records << copy(1, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s);
    records << copy(2, u"joni mitchell"_s, u"Blue (Remastered)"_s, u"0075597920215"_s);
    RecordItem cd = copy(3, u"Joni Mitchell"_s, u"Blue"_s);
    cd.setFormat(MediaFormat::cd);
    cd.setBarcodeOriginal(u"0-75597-92021-5"_s);
    records << cd;
    RecordItem linked = copy(4, u"Miles Davis"_s, u"Kind of Blue"_s, u"5099706293515"_s);
    linked.setDiscogsReleaseID(1234);
    // Stored in lower case, while one of the queries asks for the same id in upper case, so the
    // comparison of letter case is covered as well.
    linked.setMusicBrainzReleaseID(u"8a1f5c2e-1d2b-4c3d-9e4f-0a1b2c3d4e5f"_s);
    records << linked;
    RecordItem otherPress = copy(5, u"Miles Davis"_s, u"Kind of Blue"_s);
    otherPress.setCountry(u"UK"_s);
    otherPress.setReleaseYear(1959);
    records << otherPress;
    records << copy(6, u"Nina Simone"_s, u"Pastel Blues"_s, u"5099706293515"_s); // the same code, another album
    records << copy(7, QString(), u"Untitled scan 123"_s, u"123"_s);
    records << copy(8, u"Can"_s, u"Tago Mago"_s);
    return records;
}

// What a scan asks: the typed codes, the looked-up releases and barcodes.
struct Questions {
    // Several spellings in one list are asked together, and a copy that fits more than one must
    // still appear once. The list holding a null string asks for copies with an empty barcode
    // field.
    QList<QStringList> codes{
        {u"0075597920215"_s, u"075597920215"_s}, {u"0-75597-92021-5"_s}, {u"5099706293515"_s},
        {u"123"_s}, {u"999"_s}, {QString()}};
    QStringList barcodes{u"075597920215"_s, u"5099706293515"_s, u"00075597920215"_s, u"0123"_s, u"5012345678900"_s};
    // The ids from 100 up are used by no library in these tests, so a query is not mistaken for an
    // owned copy. The queries ask by barcode, by artist and title, by either release id, with
    // another format, and with neither artist nor title.
    QList<RecordItem> queries()
    {
        QList<RecordItem> result;
        result << copy(100, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s);
        result << copy(101, u"JONI MITCHELL"_s, u"Blue"_s);
        RecordItem byDiscogs = copy(102, u"Someone"_s, u"Else"_s);
        byDiscogs.setDiscogsReleaseID(1234);
        result << byDiscogs;
        RecordItem byRelease = copy(103, u"Someone"_s, u"Else"_s);
        byRelease.setMusicBrainzReleaseID(u"8A1F5C2E-1D2B-4C3D-9E4F-0A1B2C3D4E5F"_s);
        result << byRelease;
        RecordItem cd = copy(104, u"Miles Davis"_s, u"Kind of Blue"_s, u"5099706293515"_s);
        cd.setFormat(MediaFormat::cd);
        result << cd;
        result << copy(105, u"Can"_s, u"Ege Bamyasi"_s, u"5012345678900"_s);
        result << copy(106, QString(), QString());
        return result;
    }
};

// The lists are compared with ==, so the order counts: the index must answer in library order, not
// in the order in which it learned of the copies. The step name is traced because the same
// questions run many times.
void expectSameAnswers(const OwnedCopyIndex &index, const QList<RecordItem> &library, const char *step)
{
    SCOPED_TRACE(step);
    Questions questions;
    for (const QStringList &codes : questions.codes) {
        QList<RecordItem> owned;
        // One condition covers both barcode fields, so a copy that fits through both is added
        // once.
        for (const RecordItem &record : library) {
            if (codes.contains(record.barcodeNormalized()) || codes.contains(record.barcodeOriginal()))
                owned.append(record);
        }
        EXPECT_EQ(index.withBarcodeText(codes), owned) << qPrintable(codes.join(u','));
    }
    for (const RecordItem &query : questions.queries())
        EXPECT_EQ(index.matches(query), ShoppingCheck::matches(query, library)) << qPrintable(query.title());
    for (const QString &barcode : std::as_const(questions.barcodes))
        EXPECT_EQ(index.matchesForBarcode(barcode), ShoppingCheck::matchesForBarcode(barcode, library))
            << qPrintable(barcode);
    // The artist's other copies, counted besides the copy itself, another
    // owned copy or a copy that is not owned.
    for (const RecordItem &query : questions.queries()) {
        // The expected number comes from all copies of the artist, less those with the id to leave
        // out. The query's own id is not in the library and removes nothing; an id held by two
        // copies removes both.
        const QList<RecordItem> same = OwnedCopyIndex::sameArtist(query.artist(), library);
        for (const QUuid &other : { query.id(), uuid(1), uuid(4), uuid(5) }) {
            const auto others = std::count_if(
                same.cbegin(), same.cend(), [&](const RecordItem &record) { return record.id() != other; });
            EXPECT_EQ(index.countSameArtist(query.artist(), other), others)
                << qPrintable(query.artist()) << ' ' << qPrintable(other.toString());
        }
    }
}

// The steps build on one another, so each row number refers to the list as the earlier steps left
// it. After the three additions, row 3 is copy 22 and row 5 is copy 4. Reordering the steps
// changes which copy an edit reaches.
TEST(OwnedCopyIndex, FollowsChangesWithTheWholeListsAnswers)
{
    using Change = std::function<void(QList<RecordItem> &)>;
    const auto edit = [](int at, std::function<void(RecordItem &)> change) {
        // Both values are captured by copy because the returned function outlives this call.
        return [at, change](QList<RecordItem> &records) { change(records[at]); };
    };
    const struct {
        const char *step;
        Change change;
    } steps[] = {
        {"added first", [](QList<RecordItem> &r) { r.prepend(copy(20, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s)); }},
        {"added last", [](QList<RecordItem> &r) { r.append(copy(21, u"Nina Simone"_s, u"Pastel Blues"_s)); }},
        {"added between", [](QList<RecordItem> &r) { r.insert(3, copy(22, u"Can"_s, u"Tago Mago"_s, u"123"_s)); }},
        {"barcode changed", edit(1, [](RecordItem &c) { c.setBarcodeNormalized(u"5099706293515"_s); })},
        {"entered barcode changed", edit(3, [](RecordItem &c) { c.setBarcodeOriginal(u"999"_s); })},
        {"discogs release set", edit(8, [](RecordItem &c) { c.setDiscogsReleaseID(1234); })},
        {"discogs release cleared", edit(5, [](RecordItem &c) { c.setDiscogsReleaseID(std::nullopt); })},
        {"musicbrainz release changed",
         edit(0, [](RecordItem &c) { c.setMusicBrainzReleaseID(u"8a1f5c2e-1d2b-4c3d-9e4f-0a1b2c3d4e5f"_s); })},
        {"title changed", edit(2, [](RecordItem &c) { c.setTitle(u"Kind of Blue"_s); })},
        {"artist changed", edit(6, [](RecordItem &c) { c.setArtist(u"Miles Davis"_s); })},
        {"note changed", edit(4, [](RecordItem &c) { c.setNotes(u"Signed"_s); })},
        {"first deleted", [](QList<RecordItem> &r) { r.removeFirst(); }},
        {"middle deleted", [](QList<RecordItem> &r) { r.removeAt(4); }},
        {"last deleted", [](QList<RecordItem> &r) { r.removeLast(); }},
        {"moved to the front", [](QList<RecordItem> &r) { r.move(5, 0); }},
        {"reversed", [](QList<RecordItem> &r) { std::reverse(r.begin(), r.end()); }},
        {"edited apart", [](QList<RecordItem> &r) {
             // Two changes at opposite ends in one step leave unchanged rows between them, so the
             // changed stretch also contains copies that stayed the same.
             r[0].setTitle(u"Blue"_s);
             r[r.size() - 1].setBarcodeNormalized(u"075597920215"_s);
         }},
        {"emptied", [](QList<RecordItem> &r) { r.clear(); }},
        {"filled again", [](QList<RecordItem> &r) { r = collection(); }},
    };

    QList<RecordItem> library = collection();
    OwnedCopyIndex index(library);
    expectSameAnswers(index, library, "built");
    // Holds the list as it was after each step. QList shares its data until written to, so a later
    // edit of the library leaves the stored versions as they are.
    QList<QList<RecordItem>> versions{library};
    for (const auto &step : steps) {
        step.change(library);
        {
            // As the app announces a change: another follower scanned it first.
            const ChangedSpan::Shared oneScan;
            // The last stored version is still the list before this step, since the new one is
            // appended after the comparison. Appending earlier would compare the list with itself.
            ChangedSpan::between(versions.last(), library);
            index.follow(library);
        }
        expectSameAnswers(index, library, step.step);
        versions.append(library);
    }
    // Undo and redo bring back whole earlier lists.
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        // The first round follows the list the index already holds, so an unchanged list is
        // covered too. The redo loop likewise starts with the version at which the undo loop
        // ended.
        index.follow(versions[i]);
        expectSameAnswers(index, versions[i], "undone");
    }
    for (const QList<RecordItem> &version : std::as_const(versions)) {
        index.follow(version);
        expectSameAnswers(index, version, "redone");
    }
}

TEST(OwnedCopyIndex, ManyAdditionsAtOnePlaceKeepLibraryOrder)
{
    // Each addition halves the room between two neighbours until the index
    // numbers the list again.
    QList<RecordItem> library{copy(1, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s),
                              copy(2, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s)};
    OwnedCopyIndex index(library);
    for (int n = 0; n < 80; ++n) {
        // The place alternates between 1 and 2, so the new copies crowd towards the front: 1, 10,
        // 2, then 1, 10, 11, 2, then 1, 12, 10, 11, 2. They share artist, title and barcode, so
        // one answer holds them all and a wrong order shows.
        library.insert(1 + (n % 2), copy(10 + n, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s));
        index.follow(library);
    }
    expectSameAnswers(index, library, "crowded");
}

TEST(OwnedCopyIndex, AListWithAnIdTwiceStillAnswersAsTheWholeList)
{
    QList<RecordItem> library = collection();
    OwnedCopyIndex index(library);
    // Id 4 already belongs to another album in the collection. The two records differ in artist
    // and title, so finding a record by its id alone would give the wrong one for one of them.
    RecordItem twin = copy(4, u"Joni Mitchell"_s, u"Blue"_s, u"5099706293515"_s);
    library.prepend(twin);
    index.follow(library);
    expectSameAnswers(index, library, "twin added");
    // With the twin removed the ids are unique again, and the index must answer correctly from
    // this state too.
    library.removeFirst();
    index.follow(library);
    expectSameAnswers(index, library, "twin gone");
    const QList<RecordItem> twins{twin, twin};
    expectSameAnswers(OwnedCopyIndex(twins), twins, "built with twins");
}

// An index copied and then brought to another list answers for its own list,
// and the one it was copied from still for the first: over keys that name one
// copy, several and none.
TEST(OwnedCopyIndex, ACopyFollowsApartFromItsOriginal)
{
    const QList<RecordItem> first = collection();
    // The edits change how many copies a key names. Release 1234 goes from one copy to none, and
    // removing row 5 takes copy 6 away while row 0 takes over its barcode.
    QList<RecordItem> second = first;
    second[0].setBarcodeNormalized(u"5099706293515"_s);
    second[3].setDiscogsReleaseID(std::nullopt);
    second.removeAt(5);
    second.append(copy(30, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s));
    const struct {
        const char *step;
        QList<RecordItem> library;
    } starts[] = { { "built", first }, { "built empty", {} } };
    // Starting from an empty list makes the original learn the whole collection through follow(),
    // whereas the other start gives it the list at construction.
    for (const auto &start : starts) {
        OwnedCopyIndex original(start.library);
        original.follow(first);
        OwnedCopyIndex copied = original;
        copied.follow(second);
        expectSameAnswers(copied, second, start.step);
        expectSameAnswers(original, first, start.step);
        // Built on the other list first, so the assignment has to replace existing contents. This
        // time the original moves on afterwards, and the assigned index must stay with the first
        // list.
        OwnedCopyIndex assigned(second);
        assigned = original;
        original.follow(second);
        expectSameAnswers(assigned, first, start.step);
        expectSameAnswers(original, second, start.step);
    }
}

} // namespace
} // namespace sleevebox
