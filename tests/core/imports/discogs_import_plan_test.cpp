/*
 * Checks how a list of Discogs entries turns into changes to a library document and how the
 * outcome is then counted. Entries come from importEntry or from converted page fixtures, library
 * copies from ownedCopy, and both go into DiscogsImportPlan, which returns the changed document as
 * a new value. The receipt tests hand over the documents from before and after a plan, because the
 * counts come from comparing them. A manual clock supplies the update times, and several tests
 * move it before a plan runs so that a stamped copy differs from an untouched one.
 */
#include "core/imports/discogs_import_plan.h"
#include "core/imports/discogs_import_receipt.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/remote/discogs_import_response.h"
#include "discogs_import_support.h"
#include "support/manual_clock.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

const auto collection = DiscogsImportKind::collection;
const auto wantlist = DiscogsImportKind::wantlist;

// The plan takes the chosen entries as a set of ids, so this selects a whole list. Entries with
// equal ids collapse: three entries of which two share an id give a set of two.
QSet<QUuid> ids(const QList<DiscogsImportEntry> &entries)
{
    QSet<QUuid> result;
    for (const DiscogsImportEntry &entry : entries)
        result.insert(entry.id());
    return result;
}

// Fills the records alone; a test that needs a wantlist or sales sets them on the document itself.
LibraryDocument withRecords(const QList<RecordItem> &records)
{
    LibraryDocument document;
    document.setRecords(records);
    return document;
}

// The receipt's counts, for one comparison per case.
std::array<qint64, 6> counts(const DiscogsImportReceipt &receipt)
{
    // The expected arrays follow this order, so { 1, 0, 0, 0, 0, 0 } reads as one added and
    // nothing else. The lookup counts are not part of it and need checks of their own.
    return { receipt.added, receipt.linked, receipt.updated, receipt.skipped, receipt.missingBarcodes,
        receipt.missingCoverLinks };
}

// Parses a stored page body and converts it for one fixed account, passing a parse error on as the
// result. A file that does not open fails the test without ending it, since EXPECT_TRUE is not
// fatal; the parser then receives empty bytes.
RemoteResult<DiscogsImportPage> convertBody(
    const QString &name, DiscogsImportKind kind, qint64 requestedPage, const Clock &clock)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/discogs/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto response = ImportResponse::parse(file.readAll());
    if (!response)
        return response.error();
    const DiscogsImportContext context { u"Vinyl?Collector"_s, {}, {} };
    return response.value().convert(context, kind, requestedPage, clock, RemoteEndpoints::defaults());
}

} // namespace

TEST(DiscogsImportPlan, KnownIdentitiesCoverOwnedWantedAndSoldCopies)
{
    // ownedCopy draws a new random id on each call, so the six ids expected below are all
    // different and none can stand in for another.
    const RecordItem owned = ownedCopy(1);
    RecordItem imported = ownedCopy(2);
    const QUuid identity = QUuid::createUuid();
    // The import identity is kept beside the copy's own id and does not replace it, so this copy
    // contributes two ids to the set.
    imported.setDiscogsImportIdentity(identity);
    WantedRelease wanted;
    wanted.id = QUuid::createUuid();
    wanted.release = ownedCopy(3);
    SoldRecord sold;
    sold.record = ownedCopy(4);
    LibraryDocument document = withRecords({ owned, imported });
    document.setWantlist({ wanted });
    document.setSales({ sold });
    // Comparing whole sets also catches an id too many. A wanted release counts with its own id
    // and with the id of the release inside it.
    EXPECT_EQ(DiscogsImportPlan::knownIdentities(document),
        (QSet<QUuid> { owned.id(), imported.id(), identity, wanted.id, wanted.release.id(), sold.record.id() }));
}

TEST(DiscogsImportPlan, AnItemWhoseIdentityIsKnownIsNeverAddedAgain)
{
    ManualClock clock;
    // The first two entries share kind and item number and therefore the id. The third differs in
    // both, so the selection holds two ids for three entries.
    const QList<DiscogsImportEntry> entries
        = { importEntry(collection, 1, 101), importEntry(collection, 1, 101), importEntry(wantlist, 102, 102) };
    const LibraryDocument first = DiscogsImportPlan::applying(entries, ids(entries), LibraryDocument(), clock);
    ASSERT_EQ(first.records().size(), 1); // listed twice, added once
    // A newly added copy takes the entry's id both as its own id and as its import identity.
    // Either one is enough to recognise the entry on a later import.
    EXPECT_EQ(first.records()[0].id(), entries[0].id());
    EXPECT_EQ(first.records()[0].discogsImportIdentity(), entries[0].id());
    ASSERT_EQ(first.wantlist().size(), 1);
    EXPECT_EQ(first.wantlist()[0].id, entries[2].id());
    EXPECT_EQ(first.wantlist()[0].currency, u"EUR"_s);
    EXPECT_EQ(first.wantlist()[0].notes, entries[2].record.notes());
    EXPECT_FALSE(first.wantlist()[0].targetPrice);
    for (const DiscogsImportEntry &entry : entries)
        EXPECT_TRUE(DiscogsImportPlan::alreadyImported(entry, first));

    // Time passes between the two imports, so a second run that stamped the copies again would
    // give them a later update time than the first run did.
    clock.advance(60s);
    const LibraryDocument again = DiscogsImportPlan::applying(entries, ids(entries), first, clock);
    EXPECT_EQ(again.records(), first.records());
    EXPECT_EQ(again.wantlist().size(), 1);
}

// Covers the entry whose identity a copy already carries: blank country and barcode are filled
// from the entry, values the owner has are kept, and the update time moves only if something was
// filled.
TEST(DiscogsImportPlan, AKnownEntryOnlyFillsEmptyIdentifiers)
{
    ManualClock clock;
    const DiscogsImportEntry entry = importEntry(collection, 7, 107);
    struct Case {
        QString country;
        QString barcodeOriginal;
        QString barcodeNormalized;
        QString expectedCountry;
        QString expectedBarcode;
        bool touched;
    };
    // A country of two spaces counts as empty and becomes Germany. In the last row the normalized
    // barcode is empty but the original is "123", so the pair counts as present and the entry's
    // barcode is not mixed into it.
    const Case cases[] = {
        { QString(), QString(), QString(), u"Germany"_s, u"4006381333931"_s, true },
        { u"  "_s, QString(), QString(), u"Germany"_s, u"4006381333931"_s, true },
        { u"France"_s, u"123"_s, u"123"_s, u"France"_s, u"123"_s, false },
        { u"France"_s, u"123"_s, QString(), u"France"_s, u"123"_s, false }, // keeps both barcode fields
    };
    for (const Case &c : cases) {
        RecordItem copy = ownedCopy(107, c.country);
        copy.setBarcodeOriginal(c.barcodeOriginal);
        copy.setBarcodeNormalized(c.barcodeNormalized);
        // This makes the copy known to the plan. Without it the entry would be a new item and
        // would be added as a second record.
        copy.setDiscogsImportIdentity(entry.id());
        const Timestamp before = copy.updatedAt();
        // Moves the clock for each case, so a stamp made now cannot equal one from an earlier
        // case.
        clock.advance(1s);
        const LibraryDocument after
            = DiscogsImportPlan::applying({ entry }, { entry.id() }, withRecords({ copy }), clock);
        ASSERT_EQ(after.records().size(), 1);
        const RecordItem &result = after.records()[0];
        EXPECT_EQ(result.country(), c.expectedCountry);
        EXPECT_EQ(result.barcodeOriginal(), c.expectedBarcode);
        EXPECT_EQ(result.updatedAt(), c.touched ? Timestamp::now(clock) : before);
    }
}

TEST(DiscogsImportPlan, WantedReleasesAreAddedOncePerRelease)
{
    ManualClock clock;
    WantedRelease existing;
    existing.id = QUuid::createUuid();
    existing.release = ownedCopy(500);
    LibraryDocument document;
    document.setWantlist({ existing });
    // Of the four, release 500 is already wanted, 600 is new, item 601 repeats release 600 under
    // another item number, and item 700 has no release to go by. One is added, which makes two
    // with the existing one.
    const QList<DiscogsImportEntry> entries = { importEntry(wantlist, 500, 500), importEntry(wantlist, 600, 600),
        importEntry(wantlist, 601, 600), importEntry(wantlist, 700, std::nullopt) };
    const LibraryDocument after = DiscogsImportPlan::applying(entries, ids(entries), document, clock);
    ASSERT_EQ(after.wantlist().size(), 2);
    EXPECT_EQ(after.wantlist()[1].id, entries[1].id());
    EXPECT_TRUE(DiscogsImportPlan::possibleMatch(entries[0], document));
    // The same release number does not match here, because a collection entry is looked up among
    // the owned records and this document has none.
    EXPECT_FALSE(DiscogsImportPlan::possibleMatch(importEntry(collection, 1, 500), document));
}

TEST(DiscogsImportPlan, LinkingKeepsTheCopyIdAndSetsItsIdentity)
{
    ManualClock clock;
    const RecordItem copy = ownedCopy(101);
    // The first entry shares release 101 with the copy, which a link requires. The second has no
    // link and is added in the ordinary way.
    const QList<DiscogsImportEntry> entries = { importEntry(collection, 1, 101), importEntry(collection, 2, 102) };
    clock.advance(5s);
    const auto linked = DiscogsImportPlan::linking(
        entries, ids(entries), { { entries[0].id(), copy.id() } }, withRecords({ copy }), clock);
    ASSERT_TRUE(linked.ok());
    ASSERT_EQ(linked.value().records().size(), 2); // the linked entry is not added as well
    const RecordItem &result = linked.value().records()[0];
    // The copy keeps its own id, so whatever refers to it stays valid; the link shows in the
    // import identity. Its empty country is filled from the entry just as for a known copy.
    EXPECT_EQ(result.id(), copy.id());
    EXPECT_EQ(result.discogsImportIdentity(), entries[0].id());
    EXPECT_EQ(result.country(), u"Germany"_s);
    EXPECT_EQ(result.updatedAt(), Timestamp::now(clock));
    EXPECT_EQ(linked.value().records()[1].id(), entries[1].id());

    // A link of an entry that is not selected is ignored, and the entry is not imported.
    const auto unselected = DiscogsImportPlan::linking(
        entries, {}, { { entries[0].id(), copy.id() } }, withRecords({ copy }), clock);
    ASSERT_TRUE(unselected.ok());
    EXPECT_EQ(unselected.value().records(), QList<RecordItem> { copy });
}

// One link that cannot be made refuses the whole plan: the result is an error with a single fixed
// text and carries no document, so nothing is applied in part.
TEST(DiscogsImportPlan, LinksThatCannotBeMadeChangeNothing)
{
    ManualClock clock;
    const DiscogsImportEntry first = importEntry(collection, 1, 101);
    const DiscogsImportEntry second = importEntry(collection, 2, 101);
    const RecordItem copy = ownedCopy(101);
    RecordItem claimed = ownedCopy(101);
    // A foreign identity marks this copy as already imported from another item, and a link would
    // overwrite it.
    claimed.setDiscogsImportIdentity(QUuid::createUuid());
    const RecordItem otherRelease = ownedCopy(999);
    const RecordItem noRelease = ownedCopy(std::nullopt);
    const DiscogsImportEntry wanted = importEntry(wantlist, 101, 101);
    RecordItem known = ownedCopy(101);
    known.setDiscogsImportIdentity(first.id());
    // This entry wraps the library copy itself, so its id equals the copy's id and the link target
    // is at the same time the id of an entry.
    const DiscogsImportEntry entryAsCopy { copy, collection };

    struct Case {
        const char *why;
        QList<DiscogsImportEntry> entries;
        QHash<QUuid, QUuid> links;
        QList<RecordItem> records;
    };
    // In "identity known" the copy itself is free, but another record already carries the identity
    // of the entry; linking would leave two records with the same one. The first case is refused
    // because one copy can take one identity only.
    const Case cases[] = {
        { "two entries, one copy", { first, second }, { { first.id(), copy.id() }, { second.id(), copy.id() } },
            { copy } },
        { "copy already imported", { first }, { { first.id(), claimed.id() } }, { claimed } },
        { "other release", { first }, { { first.id(), otherRelease.id() } }, { otherRelease } },
        { "copy without release", { first }, { { first.id(), noRelease.id() } }, { noRelease } },
        { "wantlist entry", { wanted }, { { wanted.id(), copy.id() } }, { copy } },
        { "identity known", { first }, { { first.id(), copy.id() } }, { copy, known } },
        { "no such copy", { first }, { { first.id(), QUuid::createUuid() } }, { copy } },
        { "copy id is an entry id", { first, entryAsCopy }, { { first.id(), copy.id() } }, { copy } },
    };
    for (const Case &c : cases) {
        // All entries are selected here, since a link of an unselected entry is ignored and would
        // not lead to a refusal.
        const auto result = DiscogsImportPlan::linking(c.entries, ids(c.entries), c.links, withRecords(c.records), clock);
        ASSERT_FALSE(result.ok()) << c.why;
        EXPECT_EQ(result.error().description(), DiscogsImportPlan::linkRefusal) << c.why;
    }
}

TEST(DiscogsImportReceipt, EveryEntryIsCountedOnce)
{
    ManualClock clock;
    const QList<DiscogsImportEntry> entries = {
        importEntry(collection, 1, 101), // added
        importEntry(collection, 2, 102), // linked
        importEntry(collection, 3, 103), // known, filled: updated
        importEntry(collection, 4, 104), // known, unchanged: skipped
        importEntry(collection, 5, 105), // not selected: skipped
        importEntry(wantlist, 106, 106), // added
        importEntry(wantlist, 107, std::nullopt), // adds nothing: skipped
    };
    // Country and barcode are already set, so the link fills neither. The entry still counts as
    // linked, because its copy gains the identity.
    const RecordItem linkTarget = ownedCopy(102, u"France"_s, u"1"_s);
    RecordItem toFill = ownedCopy(103);
    toFill.setDiscogsImportIdentity(entries[2].id());
    RecordItem complete = ownedCopy(104, u"France"_s, u"1"_s);
    complete.setDiscogsImportIdentity(entries[3].id());
    const LibraryDocument before = withRecords({ linkTarget, toFill, complete });
    QSet<QUuid> selected = ids(entries);
    selected.remove(entries[4].id());

    const auto after
        = DiscogsImportPlan::linking(entries, selected, { { entries[1].id(), linkTarget.id() } }, before, clock);
    ASSERT_TRUE(after.ok());
    // The releases of the entries are 101 to 106. Release 101 is passed as failed, 102 and 103 as
    // looked up, which leaves three unchecked; 105 is among them although it is not selected.
    const DiscogsImportReceipt receipt(entries, selected, before, after.value(), { { 101, u"gone"_s } },
        { 102, 103 }, Timestamp::now(clock));
    EXPECT_EQ(receipt.added, 2);
    EXPECT_EQ(receipt.linked, 1);
    EXPECT_EQ(receipt.updated, 1);
    EXPECT_EQ(receipt.skipped, 3);
    EXPECT_EQ(receipt.added + receipt.linked + receipt.updated + receipt.skipped, entries.size());
    EXPECT_EQ(receipt.failedLookups, 1);
    EXPECT_EQ(receipt.uncheckedLookups, 3); // 104, 105, 106
    EXPECT_EQ(receipt.missingBarcodes, 0);
    // Entries 101 to 104 have a copy in the new document and 106 a wanted release, which makes
    // five. Release 105 was not selected, and item 107 added nothing.
    EXPECT_EQ(receipt.missingCoverLinks, 5); // no record here has a cover

    // With an empty selection all seven entries are skipped. The missing counts stay at zero
    // although the copies have no covers, so these counts cover selected entries and not the whole
    // library.
    const DiscogsImportReceipt nothing(entries, {}, before, before, {}, {}, Timestamp::now(clock));
    EXPECT_EQ(counts(nothing), (std::array<qint64, 6> { 0, 0, 0, qint64(entries.size()), 0, 0 }));
}

TEST(DiscogsImportReceipt, BarcodeAndCoverCountsLookAtEitherField)
{
    ManualClock clock;
    const DiscogsImportEntry entry = importEntry(collection, 1, 101);
    // The normalized barcode alone keeps the copy out of the missing barcodes, and custom image
    // data without any link keeps it out of the missing covers.
    RecordItem onlyNormalized = entry.record;
    onlyNormalized.setBarcodeOriginal(QString());
    onlyNormalized.setCustomCoverData(QByteArray("png"));
    const DiscogsImportReceipt receipt(
        { entry }, { entry.id() }, LibraryDocument(), withRecords({ onlyNormalized }), {}, {}, Timestamp::now(clock));
    EXPECT_EQ(counts(receipt), (std::array<qint64, 6> { 1, 0, 0, 0, 0, 0 }));
}

TEST(DiscogsImportIdentity, RoundTripsThroughTheLibraryFile)
{
    ManualClock clock;
    const auto page = convertBody(u"import_wantlist_page.json"_s, DiscogsImportKind::wantlist, 2, clock);
    // The local name hides the constant of the same name from here on, even within its own
    // initializer, so the kind has to be written out in full.
    const auto collection
        = convertBody(u"import_collection_page.json"_s, DiscogsImportKind::collection, 1, clock);
    ASSERT_TRUE(page.ok() && collection.ok());
    LibraryDocument document;
    // The wantlist entry's record goes among the owned records too, so one list takes both kinds
    // through the file format.
    document.setRecords({ collection.value().entries[0].record, page.value().entries[0].record });
    const auto bytes = document.encoded();
    ASSERT_TRUE(bytes.ok());
    const auto read = LibraryDocument::decoded(bytes.value());
    ASSERT_TRUE(read.ok()) << qPrintable(read.error().message());
    ASSERT_EQ(read.value().records().size(), 2);
    EXPECT_EQ(read.value().records()[0], document.records()[0]);
    // The expected id is a literal and not computed by the code under test. Saved libraries
    // recognise repeated imports by these ids, so a change in how they are derived has to fail
    // here.
    EXPECT_EQ(read.value().records()[1].id(), QUuid(u"FB967767-E554-45DF-75FA-10F70D2E5680"_s));
    EXPECT_EQ(read.value().records()[1].discogsImportIdentity(), read.value().records()[1].id());
}

