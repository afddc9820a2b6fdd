/*
 * Takes LibraryDocument through its whole path: decoding JSON of several format versions,
 * validating, writing the bytes out again at once or in pieces, and sharing equal data between two
 * documents. The rule tests begin with a valid document, apply one small edit through its setters
 * and compare the outcome with a table, so the edit alone explains a failure. The tests for large
 * libraries compare two ways to the same result, such as one writer against encoded(), or
 * validateSince() against validate(). Each test builds its own documents, so no order between
 * tests matters.
 */
#include "library_samples.h"

#include "core/library/library_document.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// The keys a file of each version band must hold, besides formatVersion and records.
struct Band {
    // The table lists the versions at which the set of required keys grows. Version 18 has no row
    // because it asks for nothing beyond the keys of 17.
    qint64 version;
    QList<QByteArray> requiredKeys;
};
// Each row repeats the keys of the row above and adds one. mobileReceipts stands in no row
// although the encoder writes it, so a file without that key must still decode, even at version
// 19.
const Band bands[] = {
    { 1, {} },
    { 2, { "smartCollections" } },
    { 3, { "smartCollections", "wantlist" } },
    { 4, { "smartCollections", "wantlist", "sales" } },
    { 5, { "smartCollections", "wantlist", "sales", "loans" } },
    { 14, { "smartCollections", "wantlist", "sales", "loans", "savedBoxes" } },
    { 16, { "smartCollections", "wantlist", "sales", "loans", "savedBoxes", "batches" } },
    { 17, { "smartCollections", "wantlist", "sales", "loans", "savedBoxes", "batches", "storageLayout" } },
    { 19,
        { "smartCollections", "wantlist", "sales", "loans", "savedBoxes", "batches", "storageLayout",
            "savedLocations" } },
};

// Builds the smallest file with the given keys. Version 2 with smartCollections gives
// {"formatVersion":2,"records":[],"smartCollections":[]}.
QByteArray documentJson(qint64 version, const QList<QByteArray> &keys)
{
    QByteArray json = "{\"formatVersion\":" + QByteArray::number(version) + ",\"records\":[]";
    // storageLayout is the one key here whose value is an object, so it needs its two inner lists
    // where the others take an empty array.
    for (const QByteArray &key : keys)
        json += ",\"" + key + "\":" + (key == "storageLayout" ? "{\"addresses\":[],\"checks\":[]}" : "[]");
    return json + "}";
}

// Turns the absence of an error into an empty string, so that a table row can state either outcome
// in one field.
QString validationMessage(const LibraryDocument &document)
{
    const auto error = document.validate();
    return error ? error->message() : QString();
}

TEST(LibraryDocumentTest, EachVersionBandReadsWithItsDefaults)
{
    for (const Band &band : bands) {
        const auto decoded = LibraryDocument::decoded(documentJson(band.version, band.requiredKeys));
        // Has to be an ASSERT: the next line takes value(), which has no document to give after a
        // failure.
        ASSERT_TRUE(decoded.ok()) << band.version << ": " << decoded.error().message().toStdString();
        const LibraryDocument &document = decoded.value();
        EXPECT_EQ(document.formatVersion(), band.version);
        EXPECT_TRUE(document.records().isEmpty());
        EXPECT_TRUE(document.wantlist().isEmpty());
        EXPECT_TRUE(document.storageLayout().isEmpty());
        // A version 1 file has no smartCollections key, and decoding fills in four named
        // collections. From version 2 on the key is required and an empty list is kept as it
        // stands.
        if (band.version == 1) {
            QStringList names;
            for (const SmartCollection &collection : document.smartCollections())
                names.append(collection.name);
            EXPECT_EQ(names, (QStringList { u"Favorites"_s, u"For Sale"_s, u"Needs Cleaning"_s, u"Missing Covers"_s }));
        } else {
            EXPECT_TRUE(document.smartCollections().isEmpty()) << band.version;
        }

        // Leaves out one key at a time and keeps the rest, so the error can come from that key
        // alone. Version 3 is tried without smartCollections, then without wantlist.
        for (const QByteArray &missing : band.requiredKeys) {
            QList<QByteArray> keys = band.requiredKeys;
            keys.removeOne(missing);
            const auto failed = LibraryDocument::decoded(documentJson(band.version, keys));
            ASSERT_FALSE(failed.ok()) << band.version << " without " << missing.constData();
            EXPECT_EQ(failed.error().kind(), CodingError::Kind::keyNotFound);
        }
        // A required key holding null is not missing, it is refused.
        if (!band.requiredKeys.isEmpty()) {
            // The first key is smartCollections in every band that has keys, and documentJson
            // writes it as []. The text replaced below depends on that; with storageLayout in
            // first place it would match nothing and the file would stay valid.
            const QByteArray key = "\"" + band.requiredKeys.first() + "\":";
            const QByteArray withNull = documentJson(band.version, band.requiredKeys)
                                            .replace(QByteArray(key + "[]"), QByteArray(key + "null"));
            const auto failed = LibraryDocument::decoded(withNull);
            ASSERT_FALSE(failed.ok());
            EXPECT_EQ(failed.error().kind(), CodingError::Kind::valueNotFound);
        }
    }
}

TEST(LibraryDocumentTest, EmptyDocumentWritesElevenSortedKeys)
{
    const auto document = LibraryDocument::decoded(R"({"formatVersion":1,"records":[]})");
    ASSERT_TRUE(document.ok());
    LibraryDocument empty = document.value();
    // Decoding version 1 supplied the default collections, which have to go before the document is
    // really empty.
    empty.setSmartCollections({});
    // The version stays 1, as read, yet keys that only later versions require are written as well.
    // The exact bytes matter here: sorted keys, no white space, and storageLayout with both its
    // lists.
    EXPECT_EQ(empty.encoded().value(),
        QByteArray(R"({"batches":[],"formatVersion":1,"loans":[],"mobileReceipts":[],"records":[],)"
                   R"("sales":[],"savedBoxes":[],"savedLocations":[],"smartCollections":[],)"
                   R"("storageLayout":{"addresses":[],"checks":[]},"wantlist":[]})"));
}

TEST(LibraryDocumentTest, FormatVersionAboveCurrentIsRefused)
{
    // The records value is deliberately of the wrong type. The version can then be read only if
    // the header is examined without decoding the rest, which lets a newer file be refused for its
    // version and not for a shape this code does not know.
    const QByteArray future = R"({"formatVersion":20,"records":"not even a list"})";
    const auto version = LibraryDocument::headerFormatVersion(future);
    ASSERT_EQ(version, 20);
    // Returns an error for a version that cannot be opened and nothing for one that can, so 20
    // gives a message and 19 below gives none.
    const auto error = LibraryDocument::checkFormatVersion(*version);
    ASSERT_TRUE(error);
    EXPECT_EQ(
        error->message(), u"This collection uses format version 20, which this version of Sleevebox cannot open."_s);
    EXPECT_FALSE(LibraryDocument::checkFormatVersion(19));
    // Input without a usable version gives no value and no error text. An array has no such key,
    // and a version written as a string is not converted to a number.
    EXPECT_EQ(LibraryDocument::headerFormatVersion("[]"), std::nullopt);
    EXPECT_EQ(LibraryDocument::headerFormatVersion(R"({"formatVersion":"19"})"), std::nullopt);
}

TEST(LibraryDocumentTest, ValidationFailureBecomesCorruptData)
{
    // This is well-formed JSON with the keys version 1 needs, so it gets past reading and fails in
    // validation. The decoder then reports corrupt data and carries the validation message as the
    // underlying description.
    const auto decoded = LibraryDocument::decoded(R"({"formatVersion":0,"records":[]})");
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().kind(), CodingError::Kind::dataCorrupted);
    EXPECT_EQ(decoded.error().debugDescription(), u"Invalid collection data."_s);
    EXPECT_EQ(decoded.error().underlyingDescription(),
        u"Library is not a valid Sleevebox collection. The original file was left unchanged."_s);
}

// The text shared by the rules that have no wording of their own. Some rules put their own subject
// in place of Library, as the saved locations cases below do.
const QString libraryMessage = u"Library is not a valid Sleevebox collection. The original file was left unchanged."_s;

// Boxes made here differ in id and name alone, so a refusal of two of them comes from one of those
// or from the version.
SavedBox box(int id, const QString &name)
{
    return SavedBox { uuid(id), name, 10, {}, {}, CollectionSort::artist, true };
}

// The loan carries its own record value, so it can name a copy the document does not hold. Without
// a returned time the loan counts as current, which makes the stricter rules below apply.
RecordLoan loan(int id, int recordID, std::optional<Timestamp> returned = std::nullopt)
{
    return RecordLoan(uuid(id), record(recordID), u"Sam"_s, Timestamp(0.0), std::nullopt, returned, QString());
}

// Builds a receipt whose shape suits its kind. A purchase names uuid(902) a second time as its
// target and carries the extra id 903; other kinds point at uuid(1) and carry no extra id. The
// digest is 64 lower-case hex digits.
MobileMutationReceipt receipt(MobileMutationKind kind)
{
    return MobileMutationReceipt { uuid(901), uuid(902), QString(64, u'f'), kind,
        kind == MobileMutationKind::purchase ? uuid(902) : uuid(1),
        kind == MobileMutationKind::purchase ? std::optional(uuid(903)) : std::nullopt, Timestamp(0.0) };
}

// The query is left at its default, so the name decides whether the collection is valid. The cases
// below place the limit exactly: 80 characters pass, 81 do not, and a name of blanks is refused.
SmartCollection collection(int id, const QString &name)
{
    return SmartCollection { uuid(id), name, SmartCollectionQuery() };
}

TEST(LibraryDocumentTest, ValidationRulesAndTheirTexts)
{
    const QString storageInvalid = errorMessage(StorageLayoutError::invalid);
    const QString batchInvalid = errorMessage(CollectionBatchError::invalid);
    struct Case {
        const char *name;
        // Applied to a fresh library just before validation. Setters do not validate, so a change
        // may pass through invalid states, such as a lowered version, in any order.
        std::function<void(LibraryDocument &)> change;
        QString message; // empty: valid
    };
    const Case cases[] = {
        { "new library", [](LibraryDocument &) {}, QString() },
        { "version 0", [](LibraryDocument &d) { d.setFormatVersion(0); }, libraryMessage },
        { "version -1", [](LibraryDocument &d) { d.setFormatVersion(-1); }, libraryMessage },
        { "locations at 18",
            [](LibraryDocument &d) {
                // The last case of the three on locations accepts the same single location without
                // touching the version, so 18 is what makes this one fail.
                d.setFormatVersion(18);
                d.setSavedLocations({ u"Shelf A"_s });
            },
            u"Saved locations is not a valid Sleevebox collection. The original file was left unchanged."_s },
        { "locations not normalised",
            [](LibraryDocument &d) {
                // The two entries differ only in letter case and so cannot both stand in a
                // normalised list.
                d.setSavedLocations({ u"Shelf A"_s, u"shelf a"_s });
            },
            u"Saved locations is not a valid Sleevebox collection. The original file was left unchanged."_s },
        { "one location", [](LibraryDocument &d) { d.setSavedLocations({ u"Shelf A"_s }); }, QString() },
        { "layout at 16",
            [](LibraryDocument &d) {
                d.setFormatVersion(16);
                // The box the address belongs to is present, and boxes are accepted from version
                // 14, so at 16 the layout is what is refused.
                d.setSavedBoxes({ box(1, u"Crate"_s) });
                d.setStorageLayout(StorageLayout { { BoxAddress(uuid(1), { u"Attic"_s }) }, {} });
            },
            storageInvalid },
        { "batch at 15",
            [](LibraryDocument &d) {
                // Batches enter the format at 16, so 15 is the highest version that must refuse
                // one. The message is the batch error's own, not the general library text.
                d.setFormatVersion(15);
                d.setBatches({ CollectionBatch(uuid(1), CollectionBatchKind::sale,
                    CollectionBatchDetails(u"B"_s, {}, {}, {}, u"EUR"_s, {}, {}), Timestamp(0.0)) });
            },
            batchInvalid },
        { "boxes Crate and crate",
            [](LibraryDocument &d) {
                // Box names are compared without surrounding blanks and without regard to case, so
                // these two clash although their ids differ.
                d.setSavedBoxes({ box(1, u"Crate"_s), box(2, u" crate "_s) });
            },
            libraryMessage },
        { "box at 13",
            [](LibraryDocument &d) {
                // Together with the next case this fixes the boundary: the same box is refused at
                // 13 and accepted at 14.
                d.setFormatVersion(13);
                d.setSavedBoxes({ box(1, u"Crate"_s) });
            },
            libraryMessage },
        { "box at 14",
            [](LibraryDocument &d) {
                d.setFormatVersion(14);
                d.setSavedBoxes({ box(1, u"Crate"_s) });
            },
            QString() },
        { "upper-case digest",
            [](LibraryDocument &d) {
                // Changes nothing but the case of the digest in a receipt that otherwise has the
                // proper shape. The length is still 64, so length alone does not make a digest
                // valid.
                MobileMutationReceipt r = receipt(MobileMutationKind::listen);
                r.digest = QString(64, u'F');
                d.setMobileReceipts({ r });
            },
            errorMessage(MobileMutationError::invalid) },
        { "purchase at 10",
            [](LibraryDocument &d) {
                // Kinds of receipt are admitted at different versions: at 10 a purchase passes
                // while an edit is refused, and at 9 a listen is refused. The purchase passes
                // although the library holds no records.
                d.setFormatVersion(10);
                d.setMobileReceipts({ receipt(MobileMutationKind::purchase) });
            },
            QString() },
        { "edit at 10",
            [](LibraryDocument &d) {
                d.setFormatVersion(10);
                d.setMobileReceipts({ receipt(MobileMutationKind::edit) });
            },
            libraryMessage },
        { "listen at 9",
            [](LibraryDocument &d) {
                d.setFormatVersion(9);
                d.setMobileReceipts({ receipt(MobileMutationKind::listen) });
            },
            libraryMessage },
        { "record id twice",
            [](LibraryDocument &d) {
                // Two equal records still count as a duplicate, since the id has to be unique
                // among the copies.
                d.setRecords({ record(1), record(1) });
            },
            libraryMessage },
        { "returned loan of a copy gone", [](LibraryDocument &d) { d.setLoans({ loan(10, 1, Timestamp(5.0)) }); },
            QString() },
        { "current loan of a copy gone", [](LibraryDocument &d) { d.setLoans({ loan(10, 1) }); }, libraryMessage },
        { "two current loans of one copy",
            [](LibraryDocument &d) {
                // The copy is in the library this time, so neither loan breaks the rule that a
                // current loan needs its copy. What remains is that a copy can be lent once at a
                // time.
                d.setRecords({ record(1) });
                d.setLoans({ loan(10, 1), loan(11, 1) });
            },
            libraryMessage },
        { "blank borrower",
            [](LibraryDocument &d) {
                // The loan is a returned one, which needs no copy in the library, so the blank
                // borrower is the sole reason for refusal.
                RecordLoan blank = loan(10, 1, Timestamp(5.0));
                blank.borrower = u" "_s;
                d.setLoans({ blank });
            },
            libraryMessage },
        { "sold copy still owned",
            [](LibraryDocument &d) {
                // A sale moves a copy out of the collection: the same record id may not stand
                // among the records and the sales at once.
                d.setRecords({ record(1) });
                d.setSales({ SoldRecord { record(1), Decimal(1), Decimal(0), u"EUR"_s, Timestamp(0.0), {}, {} } });
            },
            libraryMessage },
        { "listing currency eur",
            [](LibraryDocument &d) {
                // The price of 0 is accepted with EUR in the next case, so the lower-case currency
                // is what fails here.
                RecordItem listed = record(1);
                listed.setSaleListing(SaleListing { Decimal(0), u"eur"_s, Timestamp(0.0), {}, {} });
                d.setRecords({ listed });
            },
            libraryMessage },
        { "asking price 0",
            [](LibraryDocument &d) {
                // Zero is the lowest asking price allowed; the case after it shows that one cent
                // below is refused.
                RecordItem listed = record(1);
                listed.setSaleListing(SaleListing { Decimal(0), u"EUR"_s, Timestamp(0.0), {}, {} });
                d.setRecords({ listed });
            },
            QString() },
        { "asking price -0.01",
            [](LibraryDocument &d) {
                RecordItem listed = record(1);
                // The price is parsed from text, which keeps it an exact decimal and avoids a
                // binary fraction near -0.01.
                listed.setSaleListing(
                    SaleListing { Decimal::fromString(u"-0.01").value(), u"EUR"_s, Timestamp(0.0), {}, {} });
                d.setRecords({ listed });
            },
            libraryMessage },
        { "wanted title of blanks",
            [](LibraryDocument &d) {
                // A line break counts as blank too, so a title of white space is treated like an
                // empty one. The wanted release has to satisfy the rule for its title as owned
                // copies do for theirs.
                d.setWantlist({ WantedRelease { uuid(5), record(5, u" \n"_s), {}, {}, u"EUR"_s, {}, Timestamp(0.0) } });
            },
            libraryMessage },
        { "collection name of 80",
            [](LibraryDocument &d) { d.setSmartCollections({ collection(1, QString(80, u'n')) }); }, QString() },
        { "collection name of 81",
            [](LibraryDocument &d) { d.setSmartCollections({ collection(1, QString(81, u'n')) }); }, libraryMessage },
        { "collection name of blanks", [](LibraryDocument &d) { d.setSmartCollections({ collection(1, u"  "_s) }); },
            libraryMessage },
        { "preference on a sold copy at 17",
            [](LibraryDocument &d) {
                // The preference sits on a sold copy and the library has no owned ones, so the
                // version check must look inside the sales as well as the records.
                d.setFormatVersion(17);
                RecordItem sold = record(2);
                sold.setArtistNamePreference(
                    ArtistNamePreference(uuid(70), u"Name"_s, u"Artist"_s, {}, std::nullopt, std::nullopt, false));
                d.setSales({ SoldRecord { sold, Decimal(1), Decimal(0), u"EUR"_s, Timestamp(0.0), {}, {} } });
            },
            u"Artist name preferences require library format 18 is not a valid Sleevebox collection. The original "
            u"file was left unchanged."_s },
        { "Discogs link on an owned and a sold copy",
            [](LibraryDocument &d) {
                // The ids of the two copies differ and only the link is the same. Links must
                // therefore be unique across records and sales together, not within each list.
                RecordItem owned = record(1);
                owned.setDiscogsImportIdentity(uuid(80));
                RecordItem sold = record(2);
                sold.setDiscogsImportIdentity(uuid(80));
                d.setRecords({ owned });
                d.setSales({ SoldRecord { sold, Decimal(1), Decimal(0), u"EUR"_s, Timestamp(0.0), {}, {} } });
            },
            u"Duplicate Discogs copy links or unsupported library format is not a valid Sleevebox collection. The "
            u"original file was left unchanged."_s },
        { "Discogs link on an owned copy and a wanted release",
            [](LibraryDocument &d) {
                // A wanted release is no copy, so it may carry the same link as an owned one.
                // Version 15 is enough for links of this kind.
                d.setFormatVersion(15);
                RecordItem owned = record(1);
                owned.setDiscogsImportIdentity(uuid(80));
                RecordItem wanted = record(2);
                wanted.setDiscogsImportIdentity(uuid(80));
                d.setRecords({ owned });
                d.setWantlist({ WantedRelease { uuid(5), wanted, {}, {}, u"EUR"_s, {}, Timestamp(0.0) } });
            },
            QString() },
        { "copy in storage at 11",
            [](LibraryDocument &d) {
                // The storage status has its own first version: refused at 11, accepted at 12 with
                // the same record.
                d.setFormatVersion(11);
                RecordItem stored = record(1);
                stored.setStorageStatus(RecordStorageStatus::inStorage);
                d.setRecords({ stored });
            },
            libraryMessage },
        { "copy in storage at 12",
            [](LibraryDocument &d) {
                d.setFormatVersion(12);
                RecordItem stored = record(1);
                stored.setStorageStatus(RecordStorageStatus::inStorage);
                d.setRecords({ stored });
            },
            QString() },
    };
    for (const Case &c : cases) {
        // A new library for each case keeps one change from leaking into the next.
        LibraryDocument document = LibraryDocument::newLibrary();
        c.change(document);
        // Taken after the change and compared after validation, which must report a problem
        // without repairing or altering the document.
        const LibraryDocument before = document;
        EXPECT_EQ(validationMessage(document), c.message) << c.name;
        EXPECT_EQ(document, before);
    }
}

TEST(LibraryDocumentTest, FixtureRoundTrip)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/library/collection-v19.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto decoded = LibraryDocument::decoded(file.readAll());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    const LibraryDocument &document = decoded.value();
    // The size checks that are ASSERTs protect the calls of first() and the indexing that follow,
    // which are undefined on an empty list.
    ASSERT_EQ(document.records().size(), 2);
    EXPECT_EQ(document.savedLocations(), (QStringList { u"Crate 1"_s, u"Living room/Shelf"_s }));
    ASSERT_EQ(document.savedBoxes().size(), 1);
    EXPECT_EQ(document.storageLayout().addresses.first().parents(), (QStringList { u"Living room"_s }));
    ASSERT_EQ(document.batches().size(), 1);
    EXPECT_EQ(document.batches().first().entries.first().stage(), BatchStage::checked);
    ASSERT_EQ(document.loans().size(), 1);
    // The loan has no due date, which must come back as no value and not as some default time.
    EXPECT_FALSE(document.loans().first().dueAt);
    EXPECT_EQ(document.sales().first().price, Decimal::fromString(u"12.5").value());
    EXPECT_EQ(document.wantlist().first().targetPrice, Decimal::fromString(u"20").value());
    EXPECT_EQ(document.smartCollections().first().query.storage(), CollectionStorageFilter::inStorage);
    EXPECT_EQ(document.mobileReceipts().size(), 1);

    const QByteArray bytes = document.encoded().value();
    // The string is a raw literal, so the backslash is really in the file: the writer escapes a
    // slash inside a string.
    EXPECT_TRUE(bytes.contains(R"("Living room\/Shelf")"));
    EXPECT_TRUE(bytes.startsWith(R"({"batches":[{)"));
    const auto again = LibraryDocument::decoded(bytes);
    ASSERT_TRUE(again.ok());
    // Both directions are needed. Equal documents show that nothing was lost, and equal bytes show
    // that encoding the document read back is stable.
    EXPECT_EQ(again.value(), document);
    EXPECT_EQ(again.value().encoded().value(), bytes);
}

// A library large enough to be written in several blocks gives exactly the
// bytes of one writer, images through the hook included, and a value JSON
// cannot hold in a late block still fails the whole.
TEST(LibraryDocumentTest, LargeLibraryEncodesAsOneWriterWould)
{
    // The contents vary so that blocks differ from each other: accented and plain artists in turn,
    // notes with quotes and line breaks that need escaping, and empty notes whenever n is a
    // multiple of 5.
    QList<RecordItem> records;
    for (int n = 1; n <= 900; ++n) {
        RecordItem item = record(n, u"Title / "_s + QString::number(n), n % 2 ? u"Bj\u00F6rk"_s : u"Can"_s);
        item.setNotes(u"Line \"one\"\n"_s.repeated(n % 5));
        item.setTags({ u"Tag "_s + QString::number(n % 7) });
        // Gives a cover to nine of the 900 copies, from 97 to 873, spread over the list so that
        // the hook is called from different places in it.
        if (n % 97 == 0)
            item.setCustomCoverData(QByteArray("cover ") + QByteArray::number(n));
        records.append(item);
    }
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    int hookCalls = 0;
    // Stands in for the default way of writing binary data and counts its calls. The bytes are
    // plain ASCII, so reading them as Latin-1 loses nothing.
    const JsonWriter::BinaryWriter hook = [&hookCalls](JsonWriter &writer, const QByteArray &bytes) {
        ++hookCalls;
        writer.writeString(QString::fromLatin1(bytes));
    };

    // The reference result comes from a single writer over the whole document. It needs the sorted
    // key order and the same hook, or its bytes could not equal those of encoded().
    JsonWriter one(JsonWriter::KeyOrder::sorted, hook);
    document.encode(one);
    // The writer keeps an error instead of throwing, so it has to be asked before its bytes are
    // taken as the expected result.
    ASSERT_FALSE(one.error());
    const QByteArray expected = one.takeBytes();
    const int callsOfOne = hookCalls;
    // Reset so that the second count covers encoded() alone; equal counts mean no image was
    // written twice or skipped.
    hookCalls = 0;
    const auto encoded = document.encoded(hook);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded.value(), expected);
    EXPECT_EQ(hookCalls, callsOfOne);
    // Encodes without the hook here, since the hook's text is not the form decoded() expects. The
    // result is compared with storedForm(), not with the document itself.
    EXPECT_EQ(LibraryDocument::decoded(document.encoded().value()).value(), document.storedForm());

    // Place 850 of 900 lies near the end, so the blocks before it succeed. JSON has no number for
    // NaN, and the error must still reach the caller.
    records[850].setPurchasePrice(Decimal::nan());
    document.setRecords(records);
    EXPECT_FALSE(document.encoded().ok());
}

// A large library's copies are checked in blocks; the failure named is still
// the one of the first broken copy in order.
TEST(LibraryDocumentTest, LargeLibraryNamesItsFirstBrokenCopy)
{
    using Break = std::function<void(RecordItem &)>;
    const RecordPhoto shared(uuid(9001), RecordPhotoCategory::label, QString(), Timestamp(0.0), QByteArray("x"));
    // One photo with an empty byte array, the first of two breaks whose error texts have to
    // differ.
    const Break noData = [](RecordItem &r) {
        r.setPhotos({ RecordPhoto(uuid(9002), RecordPhotoCategory::label, QString(), Timestamp(0.0), QByteArray()) });
    };
    // The same photo twice, so its id occurs twice within one copy while its data is valid.
    const Break twoIds = [&shared](RecordItem &r) { r.setPhotos({ shared, shared }); };
    // What the copy's own check names, beneath the message every such failure shares.
    const auto reason = [](const LibraryDocument &document) {
        const auto error = document.validate();
        // An error of another type gives an empty string, the same as no error. The has_value()
        // check at the end of the loop tells those two apart.
        const CodingError *coding = error ? error->as<CodingError>() : nullptr;
        return coding ? coding->debugDescription() : QString();
    };
    // Finds the expected text by applying the break to a library of a single copy, so the table
    // needs no literal messages and follows any change of wording.
    const auto messageOf = [&reason](const Break &change) {
        RecordItem one = record(1);
        change(one);
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords({ one });
        return reason(document);
    };
    // Without these two checks the cases could pass for the wrong reason: equal texts would not
    // show which copy was named, and an empty one would look like a valid document.
    ASSERT_NE(messageOf(noData), messageOf(twoIds));
    ASSERT_FALSE(messageOf(noData).isEmpty());
    struct Case {
        const char *name;
        // Pairs of a zero-based place and the break to apply there. Their order in the list means
        // nothing: the third case lists 650 before 300, and the copy at 300 is the one that must
        // be named.
        std::vector<std::pair<int, Break>> broken;
        Break named; // none: valid
    };
    const Case cases[] = {
        { "none", {}, {} },
        { "last block only", { { 650, noData } }, noData },
        { "first block before last", { { 5, twoIds }, { 650, noData } }, twoIds },
        { "middle block before last", { { 650, twoIds }, { 300, noData } }, noData },
        { "one block", { { 261, twoIds }, { 260, noData } }, noData },
    };
    for (const Case &c : cases) {
        QList<RecordItem> records;
        for (int n = 1; n <= 700; ++n)
            records.append(record(n));
        for (const auto &[at, change] : c.broken)
            change(records[at]);
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords(records);
        // An empty std::function converts to false, so a case without a named break expects no
        // text and no error.
        EXPECT_EQ(reason(document), c.named ? messageOf(c.named) : QString()) << c.name;
        EXPECT_EQ(document.validate().has_value(), bool(c.named)) << c.name;
    }
}

// Checked against the valid document it was made from, a document is found
// valid or broken exactly as by the whole check, whichever part changed.
TEST(LibraryDocumentTest, ValidatedSinceAValidDocumentAsFromScratch)
{
    QList<RecordItem> records;
    for (int n = 1; n <= 300; ++n)
        records.append(record(n));
    // The copy at place 7, whose id is uuid(8), holds a link that a later case gives to another
    // copy.
    records[7].setDiscogsImportIdentity(uuid(9007));
    LibraryDocument before = LibraryDocument::newLibrary();
    before.setRecords(records);
    // validateSince() is asked about changes since a valid document, so the starting point must be
    // shown to be valid first.
    ASSERT_EQ(before.validate(), std::nullopt);

    using Edit = std::function<void(LibraryDocument &)>;
    // Makes an edit that changes the copy at one zero-based place and puts the list back, leaving
    // the other copies equal to those in the earlier document.
    const auto onCopy = [](int place, std::function<void(RecordItem &)> change) -> Edit {
        return [place, change](LibraryDocument &document) {
            QList<RecordItem> copies = document.records();
            change(copies[place]);
            document.setRecords(copies);
        };
    };
    // The listing has no price, so the currency decides. EUR passes, while XYZ is refused although
    // it too is three capital letters, so form alone is not enough.
    const auto listedIn = [](const QString &currency) {
        return [currency](
                   RecordItem &r) { r.setSaleListing(SaleListing(std::nullopt, currency, Timestamp(0.0), {}, {})); };
    };
    struct Case {
        const char *name;
        Edit edit;
        bool valid;
    };
    const Case cases[] = {
        { "nothing", [](LibraryDocument &) {}, true },
        { "a note", onCopy(5, [](RecordItem &r) { r.setNotes(u"Corner ding"_s); }), true },
        { "a listing", onCopy(5, listedIn(u"EUR"_s)), true },
        { "a listing in no currency", onCopy(5, listedIn(u"XYZ"_s)), false },
        { "a photo without data",
            onCopy(299,
                [](RecordItem &r) {
                    // This is applied at place 299, the last of 300 copies, so the check of
                    // changed copies has to reach the end of the list.
                    r.setPhotos({ RecordPhoto(
                        uuid(9002), RecordPhotoCategory::label, QString(), Timestamp(0.0), QByteArray()) });
                }),
            false },
        { "a new Discogs link", onCopy(5, [](RecordItem &r) { r.setDiscogsImportIdentity(uuid(9005)); }), true },
        { "another copy's Discogs link", onCopy(5, [](RecordItem &r) { r.setDiscogsImportIdentity(uuid(9007)); }),
            false },
        { "an id another copy has", onCopy(5, [](RecordItem &r) { r.setId(uuid(1)); }), false },
        { "a loan of a copy not there",
            [](LibraryDocument &document) {
                // The library holds copies 1 to 300, so this current loan names one that was never
                // there. The records themselves are unchanged.
                document.setLoans({ RecordLoan(
                    uuid(9100), record(400), u"Ann"_s, Timestamp(0.0), std::nullopt, std::nullopt, QString()) });
            },
            false },
        { "a loan and a copy gone",
            [](LibraryDocument &document) {
                // Records and loans change together: the lent copy existed in the earlier document
                // and is gone from this one. The loan must be checked against the present copies,
                // not the earlier ones.
                QList<RecordItem> copies = document.records();
                const RecordItem lent = copies.takeLast();
                document.setRecords(copies);
                document.setLoans(
                    { RecordLoan(uuid(9100), lent, u"Ann"_s, Timestamp(0.0), std::nullopt, std::nullopt, QString()) });
            },
            false },
    };
    for (const Case &c : cases) {
        LibraryDocument after = before;
        c.edit(after);
        EXPECT_EQ(after.validate().has_value(), !c.valid) << c.name;
        // Compares the errors themselves and not just whether there is one, so the shorter check
        // has to name the same problem as the full one.
        EXPECT_EQ(after.validateSince(before, {}), after.validate()) << c.name;
    }
}

TEST(LibraryDocumentTest, SetBoxAddress)
{
    LibraryDocument document = LibraryDocument::newLibrary();
    const SavedBox crate = box(1, u"Crate"_s);
    document.setSavedBoxes({ crate, box(2, u"Other"_s) });
    const BoxAddress attic(uuid(1), { u"Attic"_s });
    const BoxAddress other(uuid(2), { u"Cellar"_s });

    // The caller passes the new address, the box as it knows it and the address it believes is
    // stored, here none. A returned error means the change was refused; no value means it was
    // made.
    ASSERT_FALSE(document.setBoxAddress(attic, crate, std::nullopt));
    ASSERT_FALSE(document.setBoxAddress(other, box(2, u"Other"_s), std::nullopt));
    const BoxAddress rack(uuid(1), { u"Attic"_s, u"Rack 2"_s });
    ASSERT_FALSE(document.setBoxAddress(rack, crate, attic));
    // The replaced address goes to the end of the list, so the order is now other, then rack,
    // although the box of rack was addressed first.
    EXPECT_EQ(document.storageLayout().addresses, (QList<BoxAddress> { other, rack }));
    // The full address is the parents followed by the box's own name.
    EXPECT_EQ(document.storageLayout().address(crate), (QStringList { u"Attic"_s, u"Rack 2"_s, u"Crate"_s }));

    // Kept to show that the four refused calls below change nothing.
    const LibraryDocument before = document;
    // Stale input is reported before a bad address.
    EXPECT_EQ(document.setBoxAddress(BoxAddress(uuid(1), { u" bad"_s }), crate, attic), StorageLayoutError::changed);
    // The stored box with this id is called Crate, so a caller that knows it by another name is
    // working from old data.
    EXPECT_EQ(document.setBoxAddress(rack, box(1, u"Renamed"_s), rack), StorageLayoutError::changed);
    // The new address carries the id of box 2 while the box given is box 1; this mismatch is also
    // reported as changed.
    EXPECT_EQ(document.setBoxAddress(other, crate, rack), StorageLayoutError::changed);
    // Box and expected address are both up to date now, so the check reaches the new address and
    // refuses the leading blank.
    EXPECT_EQ(document.setBoxAddress(BoxAddress(uuid(1), { u" bad"_s }), crate, rack), StorageLayoutError::invalid);
    EXPECT_EQ(document, before);

    // An address without parents is accepted and leaves the box with its name alone.
    ASSERT_FALSE(document.setBoxAddress(BoxAddress(uuid(1), {}), crate, rack));
    EXPECT_EQ(document.storageLayout().address(crate), (QStringList { u"Crate"_s }));
}

TEST(LibraryDocumentTest, CopiesShareDataUntilChanged)
{
    LibraryDocument a = LibraryDocument::newLibrary();
    LibraryDocument b = a;
    EXPECT_EQ(a, b);
    // Setting records on one copy must give it data of its own; the other keeps its empty list.
    b.setRecords({ record(1) });
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.records().isEmpty());
}

// A document read back from a file shares the copies and lists equal to the
// library's (a copy found by its id wherever it moved); what differs keeps
// its own value, and the result equals what was read.
TEST(LibraryDocumentTest, EqualPartsOfADocumentReadBackShareTheLibrarysData)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/library/collection-v19.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    LibraryDocument current = LibraryDocument::decoded(file.readAll()).value();
    QList<RecordItem> copies = current.records();
    // With the fixture's two copies this makes six, at places 0 to 5, the added ones with ids 101
    // to 104.
    for (int n = 1; n <= 4; ++n)
        copies.append(record(100 + n, u"Title "_s + QString::number(n)));
    current.setRecords(copies);
    const auto bytes = current.encoded();
    ASSERT_TRUE(bytes.ok());
    LibraryDocument read = LibraryDocument::decoded(bytes.value()).value();
    ASSERT_EQ(read, current);
    // Equal in value but separately held. Without this the sharing found at the end would prove
    // nothing about sharingEqualParts().
    ASSERT_FALSE(read.records().first().sharesDataWith(current.records().first()));

    QList<RecordItem> readCopies = read.records();
    std::swap(readCopies[0], readCopies[1]); // moved, equal
    readCopies[3].setTitle(u"Changed"_s); // changed in place
    readCopies.removeAt(4); // a copy gone
    readCopies.append(record(200)); // a new one
    read.setRecords(readCopies);
    read.setSavedLocations({ u"Elsewhere"_s });

    const LibraryDocument shared = read.sharingEqualParts(current);
    EXPECT_EQ(shared, read);
    // Looks a copy up by id and not by place, because the copies have moved by then. Returns null
    // for a copy the library never had.
    const auto currentOf = [&](const QUuid &id) -> const RecordItem * {
        for (const RecordItem &copy : current.records()) {
            if (copy.id() == id)
                return &copy;
        }
        return nullptr;
    };
    // By place: the two swapped fixture copies and 101 share, 102 has a new title, 104 has moved
    // up from place 5 to 4 because 103 is gone, and 200 is new.
    const std::vector<bool> sharing { true, true, true, false, true, false };
    ASSERT_EQ(shared.records().size(), qsizetype(sharing.size()));
    for (qsizetype i = 0; i < shared.records().size(); ++i) {
        const RecordItem *was = currentOf(shared.records()[i].id());
        EXPECT_EQ(was && shared.records()[i].sharesDataWith(*was), sharing[size_t(i)]) << i;
    }
    // The lists left untouched are shared as a whole, and the saved locations, which were
    // replaced, keep the value that was read.
    EXPECT_TRUE(shared.wantlist().isSharedWith(current.wantlist()));
    EXPECT_TRUE(shared.sales().isSharedWith(current.sales()));
    EXPECT_TRUE(shared.loans().isSharedWith(current.loans()));
    EXPECT_EQ(shared.savedLocations(), QStringList { u"Elsewhere"_s });
    EXPECT_TRUE(read.sharingEqualParts(read).sharesDataWith(read));
}

// A document whose copies all equal the library's, each in its place (a
// backup of the library as it is), takes the library's own list of copies;
// one copy changed or moved keeps a list of its own.
TEST(LibraryDocumentTest, EveryCopyEqualInItsPlaceTakesTheLibrarysOwnList)
{
    LibraryDocument current;
    current.setRecords({ record(1), record(2), record(3) });
    // Goes through bytes so that the document read holds its own data, applies the change to its
    // copies, then shares it against the library.
    const auto readBack = [&](const std::function<void(QList<RecordItem> &)> &change) {
        LibraryDocument read = LibraryDocument::decoded(current.encoded().value()).value();
        QList<RecordItem> copies = read.records();
        change(copies);
        read.setRecords(copies);
        return read.sharingEqualParts(current);
    };
    const struct {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
        // True when the result must hold the very list of the library, not merely an equal one.
        bool ownList;
    } cases[] = {
        { "as it is", [](QList<RecordItem> &) {}, true },
        { "one changed", [](QList<RecordItem> &c) { c[2].setTitle(u"Changed"_s); }, false },
        { "two moved", [](QList<RecordItem> &c) { std::swap(c[0], c[1]); }, false },
        { "one gone", [](QList<RecordItem> &c) { c.removeLast(); }, false },
    };
    for (const auto &each : cases) {
        const LibraryDocument shared = readBack(each.change);
        // In the case of two moved, each copy still has an equal in the library, yet the list
        // itself differs in order and so cannot be the shared one.
        EXPECT_EQ(shared.records().isSharedWith(current.records()), each.ownList) << each.name;
    }
}

} // namespace

// The bytes handed over in pieces, joined, are the file bytes: for every part
// of a document filled (the fixture's), with no records, one, a block's worth,
// one more, and several blocks; images through the hook as often. A value JSON
// cannot hold fails as the whole encoding does, wherever it stands.
TEST(LibraryDocumentTest, BytesInPiecesJoinToTheFileBytes)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/library/collection-v19.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LibraryDocument fixture = LibraryDocument::decoded(file.readAll()).value();
    int hookCalls = 0;
    const JsonWriter::BinaryWriter hook = [&hookCalls](JsonWriter &writer, const QByteArray &bytes) {
        ++hookCalls;
        writer.writeString(QString::fromLatin1(bytes));
    };
    // The counts surround a block of 256: none, one, exactly one block, one copy into a second,
    // and 900 for four blocks.
    for (const int count : { 0, 1, 256, 257, 900 }) {
        SCOPED_TRACE(count);
        // A count of 1 takes a copy from the fixture, so the loop below adds nothing. The other
        // counts start empty and are filled by the loop.
        QList<RecordItem> records = count == 1 ? fixture.records().mid(0, 1) : QList<RecordItem>();
        for (int n = 1; records.size() < count; ++n) {
            RecordItem item = record(n, u"Title / "_s + QString::number(n), n % 2 ? u"Bj\u00F6rk"_s : u"Can"_s);
            if (n % 97 == 0)
                item.setCustomCoverData(QByteArray("cover ") + QByteArray::number(n));
            records.append(item);
        }
        LibraryDocument document = fixture;
        document.setRecords(records);

        hookCalls = 0;
        const auto whole = document.encoded(hook);
        ASSERT_TRUE(whole.ok());
        const int wholeCalls = hookCalls;
        hookCalls = 0;
        QByteArray joined;
        int pieces = 0;
        // The first callback receives the pieces in file order and the hook writes images. The
        // return value is an error or nothing, not the bytes.
        const auto failed = document.encodeInPieces(
            [&](QByteArrayView piece) {
                // A piece is a view that does not own its bytes, so it is copied into the result
                // at once.
                joined += piece;
                ++pieces;
            },
            hook);
        EXPECT_FALSE(failed.has_value());
        EXPECT_EQ(joined, whole.value());
        EXPECT_EQ(hookCalls, wholeCalls);
        // At least one piece per started block and two more around them: 0 copies give 2, 256 give
        // 3, 257 give 4 and 900 give 6. This shows the bytes were not handed over in one go.
        EXPECT_GE(pieces, 2 + (count + 255) / 256);

        // Breaks the first and the last copy in turn; with one copy both are place 0. With none
        // the second place would be -1, hence the way out below.
        for (const qsizetype broken : { qsizetype(0), qsizetype(count) - 1 }) {
            if (count == 0)
                break;
            // Starts from the intact list each time, so there is one broken copy per round.
            QList<RecordItem> bad = records;
            bad[broken].setPurchasePrice(Decimal::nan());
            document.setRecords(bad);
            const auto wholeFailure = document.encoded();
            ASSERT_FALSE(wholeFailure.ok());
            // The pieces are dropped, since some may already have been handed over when the
            // failure is found. A caller can trust the output only after the call returns without
            // an error.
            const auto pieceFailure = document.encodeInPieces([](QByteArrayView) {});
            ASSERT_TRUE(pieceFailure.has_value());
            EXPECT_EQ(pieceFailure->message(), wholeFailure.error().message());
        }
    }
}
