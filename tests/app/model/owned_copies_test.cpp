#include "app/model/owned_copies.h"

#include "app/scan/scan_session_harness.h"
#include "core/judgement/shopping_check.h"

#include <QSignalSpy>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

RecordItem copy(int n, const QString &artist, const QString &title, const QString &barcode = QString())
{
    RecordItem record;
    record.setId(samples::uuid(n));
    record.setArtist(artist);
    record.setTitle(title);
    record.setFormat(MediaFormat::vinyl);
    record.setBarcodeNormalized(barcode);
    return record;
}

QList<RecordItem> collection()
{
    RecordItem linked = copy(4, u"Miles Davis"_s, u"Kind of Blue"_s, u"5099706293515"_s);
    linked.setDiscogsReleaseID(1234);
    return {copy(1, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s),
            copy(2, u"joni mitchell"_s, u"Blue (Remastered)"_s, u"0075597920215"_s), linked,
            copy(5, u"Miles Davis"_s, u"Kind of Blue"_s), copy(6, u"Nina Simone"_s, u"Pastel Blues"_s, u"5099706293515"_s)};
}

// Every answer the scan road asks for, as plain ids in order.
QStringList answers(OwnedCopies &owned)
{
    QStringList out;
    const auto ids = [&](const QList<ShoppingMatch> &matches) {
        QStringList line;
        for (const ShoppingMatch &match : matches)
            line << match.record.id().toString();
        out << line.join(u',');
    };
    for (const QStringList &codes : {QStringList{u"075597920215"_s, u"0075597920215"_s}, QStringList{u"999"_s}}) {
        QStringList line;
        for (const RecordItem &record : owned.withBarcodeText(codes))
            line << record.id().toString();
        out << line.join(u',');
    }
    for (const QString &barcode : {u"075597920215"_s, u"5099706293515"_s, u"5012345678900"_s})
        ids(owned.matchesForBarcode(barcode));
    RecordItem byDiscogs = copy(100, u"Someone"_s, u"Else"_s);
    byDiscogs.setDiscogsReleaseID(1234);
    for (const RecordItem &query : {copy(101, u"JONI MITCHELL"_s, u"Blue"_s), byDiscogs, copy(102, u"Can"_s, u"Tago Mago"_s)})
        ids(owned.matches(query));
    for (int n : {1, 5, 6, 99}) {
        const RecordItem *record = owned.record(samples::uuid(n));
        out << (record ? record->title() : u"none"_s);
    }
    return out;
}

// The first answers come from passes while the worker builds; the worker's
// index must give the same ones, and keep giving them after later changes.
TEST(OwnedCopies, TheWorkersIndexAnswersAsThePassesDo)
{
    test::ScanHarness harness;
    AppModel &model = harness.start();
    ASSERT_TRUE(harness.addRecords(collection()));

    OwnedCopies owned(model);
    QSignalSpy ready(&owned, &OwnedCopies::ready);
    const QStringList fromPasses = answers(owned); // also starts the worker
    EXPECT_FALSE(owned.isReady());
    EXPECT_EQ(fromPasses[0], u"%1,%2"_s.arg(samples::uuid(1).toString(), samples::uuid(2).toString()));
    EXPECT_EQ(fromPasses.last(), u"none"_s);

    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(owned.isReady());
    EXPECT_EQ(answers(owned), fromPasses);

    // A changed barcode, a removed copy and a new one, through the pipeline.
    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    records[0].setBarcodeNormalized(u"5012345678900"_s);
    records.removeAt(2);
    records.append(copy(7, u"Joni Mitchell"_s, u"Blue"_s, u"075597920215"_s));
    bool committed = false;
    document.setRecords(records);
    model.prepareRecordChange(document, u"Edit Record"_s, false, [&](bool ok) { committed = ok; });
    harness.settle();
    ASSERT_TRUE(committed);

    OwnedCopies passes(model); // not yet built: answers from passes
    const QStringList expected = answers(passes);
    EXPECT_FALSE(passes.isReady());
    EXPECT_NE(expected, fromPasses);
    EXPECT_EQ(answers(owned), expected);
}

// Release ids match by number or by MusicBrainz id in any letter case, the
// same from passes and from the index.
TEST(OwnedCopies, HoldsReleasesByNumberOrIdInAnyCase)
{
    test::ScanHarness harness;
    AppModel &model = harness.start();
    QList<RecordItem> records = collection();
    records[3].setMusicBrainzReleaseID(u"0383dadf-2a4e-4d10-a46a-e9e041da8eb3"_s);
    records[4].setMusicBrainzReleaseID(u"not-a-uuid"_s);
    ASSERT_TRUE(harness.addRecords(records));

    const auto holds = [](OwnedCopies &owned) {
        QList<bool> out;
        out << owned.holdsRelease(1234, std::nullopt) << owned.holdsRelease(99, std::nullopt)
            << owned.holdsRelease(std::nullopt, u"0383DADF-2A4E-4D10-A46A-E9E041DA8EB3"_s)
            << owned.holdsRelease(std::nullopt, u"1383dadf-2a4e-4d10-a46a-e9e041da8eb3"_s)
            << owned.holdsRelease(std::nullopt, u"NOT-A-UUID"_s) << owned.holdsRelease(99, u"other"_s);
        return out;
    };
    const QList<bool> expected { true, false, true, false, true, false };
    OwnedCopies owned(model);
    QSignalSpy ready(&owned, &OwnedCopies::ready);
    EXPECT_EQ(holds(owned), expected);
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(owned.isReady());
    EXPECT_EQ(holds(owned), expected);
}

// A change of more copies than the bulk limit (a restore) is not followed copy
// by copy on the main thread: the index is built again on a worker, answers
// come from passes meanwhile, and they stay those of the whole list.
TEST(OwnedCopies, ABulkChangeIsIndexedAgainOnAWorker)
{
    test::ScanHarness harness;
    AppModel &model = harness.start();
    ASSERT_TRUE(harness.addRecords(collection()));

    OwnedCopies owned(model, nullptr, 2);
    QSignalSpy ready(&owned, &OwnedCopies::ready);
    owned.prepare();
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(owned.isReady());
    EXPECT_LT(*owned.orderOf(samples::uuid(1)), *owned.orderOf(samples::uuid(6)));

    // One copy changed: followed here.
    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    records[0].setTitle(u"Blue (Mono)"_s);
    const auto commit = [&](const QList<RecordItem> &changed) {
        bool committed = false;
        LibraryDocument next = model.libraryDocument();
        next.setRecords(changed);
        model.prepareRecordChange(next, u"Edit Record"_s, false, [&](bool ok) { committed = ok; });
        harness.settle();
        return committed;
    };
    ASSERT_TRUE(commit(records));
    EXPECT_TRUE(owned.isReady());
    EXPECT_EQ(owned.record(samples::uuid(1))->title(), u"Blue (Mono)"_s);

    // Every copy changed: a worker builds the index again.
    for (RecordItem &record : records)
        record.setNotes(u"restored"_s);
    std::reverse(records.begin(), records.end());
    ASSERT_TRUE(commit(records));
    ready.clear();
    EXPECT_FALSE(owned.isReady());
    OwnedCopies passes(model);
    const QStringList expected = answers(passes);
    EXPECT_EQ(answers(owned), expected);
    EXPECT_EQ(owned.orderOf(samples::uuid(6)), 0);
    ASSERT_TRUE(ready.wait());
    ASSERT_TRUE(owned.isReady());
    EXPECT_EQ(answers(owned), expected);
    EXPECT_EQ(owned.record(samples::uuid(1))->notes(), u"restored"_s);
    EXPECT_LT(*owned.orderOf(samples::uuid(6)), *owned.orderOf(samples::uuid(1)));
    EXPECT_EQ(owned.orderOf(samples::uuid(99)), std::nullopt);
}

// While the worker builds, a copy asked for again is found in the library of
// the ask: moved or changed since the last ask, it is the current one.
TEST(OwnedCopies, WhileTheWorkerBuildsACopyIsFoundInTheLibraryOfEachAsk)
{
    test::ScanHarness harness;
    AppModel &model = harness.start();
    ASSERT_TRUE(harness.addRecords(collection()));

    OwnedCopies owned(model, nullptr, 2);
    ASSERT_FALSE(owned.isReady());
    const RecordItem *found = owned.record(samples::uuid(5));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, &model.records()[3]);
    EXPECT_EQ(owned.record(samples::uuid(5)), found);

    QList<RecordItem> records = model.records();
    records[3].setTitle(u"Kind of Blue (Mono)"_s);
    records.move(3, 0);
    model.setRecords(records);
    ASSERT_FALSE(owned.isReady());
    ASSERT_NE(owned.record(samples::uuid(5)), nullptr);
    EXPECT_EQ(owned.record(samples::uuid(5)), &model.records()[0]);
    EXPECT_EQ(owned.record(samples::uuid(5))->title(), u"Kind of Blue (Mono)"_s);
    EXPECT_EQ(owned.record(samples::uuid(1))->title(), u"Blue"_s);
    EXPECT_EQ(owned.record(samples::uuid(99)), nullptr);
}

} // namespace
} // namespace sleevebox
