/*
 * Takes a library document apart into blobs stored under the digest of their bytes, and checks
 * that it comes back whole. Making a snapshot yields entry blobs, image blobs and a manifest
 * naming them, and the digest of the manifest's bytes is the head. The way back starts from the
 * head: open takes blobs at hand, gather fetches them within a byte budget, and document()
 * rebuilds the library. Tests of damaged data usually recompute the digests around the damage, so
 * that the refusal comes from the rule under test. The later tests hold snapshots made with an
 * earlier one's cache against snapshots made from scratch.
 */
#include "replica_samples.h"

#include "core/values/json_writer.h"

#include <QSet>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using Kind = PhoneCloudSnapshot::Entry::Kind;

namespace {

// Collects into a set, so order and repeats are lost; subtracting two such sets shows which
// entries an edit replaced.
QSet<QString> entryHashes(const PhoneCloudSnapshot &snapshot)
{
    QSet<QString> hashes;
    for (const auto &entry : snapshot.manifest().entries)
        hashes.insert(entry.hash.text());
    return hashes;
}

// A manifest written by hand, with the blobs its head needs.
struct HandManifest {
    PhoneCloudSnapshot::Manifest manifest;
    // Encoded anew on each call, so a change to the manifest shows in the bytes and in the head
    // taken from them.
    QByteArray bytes() const { return manifest.encoded(); }
    QString head() const { return PhoneCloudSnapshot::digest(bytes()); }
};

// Photo numbers come from the record's number: n = 1 with three images gives 10, 11 and 12. Past
// ten images they would run into the numbers of record n + 1.
RecordItem withPhotos(int n, QList<QByteArray> images)
{
    RecordItem record = copy(n);
    QList<RecordPhoto> photos;
    for (qsizetype i = 0; i < images.size(); ++i)
        photos.append(photo(n * 10 + int(i), images[i]));
    record.setPhotos(photos);
    return record;
}

} // namespace

// Even with no items, the current format writes its list of locations as an entry, so there are
// two blobs: the manifest and the "[]" of that entry.
TEST(PhoneCloudSnapshot, EmptyDocumentOfTheCurrentFormatHoldsOnlyTheLocationsEntry)
{
    const PhoneCloudSnapshot snapshot = snapshotOf(emptyDocument());
    ASSERT_EQ(snapshot.manifest().entries.size(), 1);
    const auto &entry = snapshot.manifest().entries.first();
    EXPECT_EQ(entry.kind, Kind::locations);
    EXPECT_EQ(entry.id, PhoneCloudSnapshot::locationsID);
    // A missing key would give empty bytes, so comparing with "[]" also proves that the blob is
    // there.
    EXPECT_EQ(snapshot.blobs().value(entry.hash.text()), "[]");
    EXPECT_EQ(snapshot.blobs().size(), 2);
    // The head is both the key of the manifest blob and the digest of its bytes, which ties the
    // snapshot to one exact manifest.
    EXPECT_EQ(snapshot.head(), PhoneCloudSnapshot::digest(snapshot.blobs().value(snapshot.head())));
}

// A document of format 18 is stored as 18 and not raised to the current format. With no items and
// no locations entry, the manifest is its single blob.
TEST(PhoneCloudSnapshot, OlderFormatKeepsItsVersionAndHasNoLocationsEntry)
{
    LibraryDocument document = emptyDocument();
    document.setFormatVersion(18);
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    EXPECT_TRUE(snapshot.manifest().entries.isEmpty());
    EXPECT_EQ(snapshot.blobs().size(), 1);
    auto rebuilt = snapshot.document();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->formatVersion(), 18);
    EXPECT_EQ(*rebuilt, document);
}

// Format 20 is one past 19, which the manifest table further down accepts, and making the snapshot
// already fails.
TEST(PhoneCloudSnapshot, NewerFormatIsRefused)
{
    LibraryDocument document = emptyDocument();
    document.setFormatVersion(20);
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::make(document)), PhoneCloudError::unsupported);
}

// Equal documents must give equal heads, or an unchanged library would look changed. An edit to
// one copy must leave the blobs of the other entries reusable.
TEST(PhoneCloudSnapshot, SameDocumentSameHeadAndOneEditChangesOneEntry)
{
    const LibraryDocument document = documentOf({ copy(1), copy(2), copy(3) }, { wanted(10, 11) }, { sold(12) });
    const PhoneCloudSnapshot first = snapshotOf(document);
    EXPECT_EQ(snapshotOf(document).head(), first.head());
    const PhoneCloudSnapshot edited = snapshotOf(withNotes(document, 1, u"Corner ding"_s));
    EXPECT_NE(edited.head(), first.head());
    const QSet<QString> before = entryHashes(first);
    const QSet<QString> after = entryHashes(edited);
    // One hash came and one went: the edited copy's entry was replaced, and the other copies, the
    // wanted release, the sale and the locations kept theirs.
    EXPECT_EQ((after - before).size(), 1);
    EXPECT_EQ((before - after).size(), 1);
    // Copies come first in the manifest, in list order, so the copy at place 1 is also entry 1.
    EXPECT_EQ(first.manifest().entries[1].hash.text(), (before - after).values().first());
}

TEST(PhoneCloudSnapshot, ImagesAreStoredOnceAndListedSortedByHash)
{
    const QByteArray image = sharedImage();
    const QByteArray other = "second image bytes";
    // The record holds the same image twice and a second one once; together with the empty cover
    // set below that makes four images but three distinct assets.
    RecordItem first = withPhotos(1, { other, image, image });
    // An empty cover is not the same as no cover: it is listed as an asset of size 0 under the
    // digest of no bytes, and must come back as present and empty.
    first.setCustomCoverData(QByteArray(""));
    const LibraryDocument document = documentOf({ first, withPhotos(2, { image }) });
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    const auto &entry = snapshot.manifest().entries[0];
    ASSERT_EQ(entry.assets.size(), 3);
    // Strictly less, so this proves both the sorting and that no hash is listed twice.
    for (qsizetype i = 1; i < entry.assets.size(); ++i)
        EXPECT_LT(entry.assets[i - 1].hash, entry.assets[i].hash);
    const QString imageHash = PhoneCloudSnapshot::digest(image);
    EXPECT_TRUE(entry.assets.contains(PhoneCloudSnapshot::Asset { imageHash, image.size() }));
    EXPECT_TRUE(entry.assets.contains(PhoneCloudSnapshot::Asset { PhoneCloudSnapshot::digest(""), 0 }));
    // The second record lists the shared image among its own assets too; just the blob is stored
    // once.
    EXPECT_EQ(snapshot.manifest().entries[1].assets,
        QList<PhoneCloudSnapshot::Asset>({ PhoneCloudSnapshot::Asset { imageHash, image.size() } }));
    // manifest, two records, locations, three distinct images
    EXPECT_EQ(snapshot.blobs().size(), 7);

    auto rebuilt = snapshot.document();
    ASSERT_TRUE(rebuilt) << qPrintable(rebuilt.error().message());
    EXPECT_EQ(*rebuilt, document);
    // Photos 1 and 2 of the first record both get their bytes back from the one stored blob.
    EXPECT_EQ(rebuilt->records()[0].photos()[1].data, image);
    EXPECT_EQ(rebuilt->records()[0].photos()[2].data, image);
    ASSERT_TRUE(rebuilt->records()[0].customCoverData());
    EXPECT_TRUE(rebuilt->records()[0].customCoverData()->isEmpty());
}

TEST(PhoneCloudSnapshot, RebuildsEveryKindInOrder)
{
    LibraryDocument document = LibraryDocument::newLibrary();
    // The numbers are out of order on purpose: a rebuild that sorted the copies instead of keeping
    // list order would not equal the document.
    document.setRecords({ copy(3), copy(1), copy(2) });
    document.setWantlist({ wanted(20, 21) });
    document.setSales({ sold(30) });
    document.setSavedLocations({ u"Shelf A"_s, u"Shelf B"_s });
    // validate() gives an error when something is wrong, so false is the good result here.
    ASSERT_FALSE(document.validate());
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    auto rebuilt = snapshot.document();
    ASSERT_TRUE(rebuilt) << qPrintable(rebuilt.error().message());
    EXPECT_EQ(*rebuilt, document);
    // Opens from nothing but the head and the blobs, as a reader on another device would have to.
    auto reopened = PhoneCloudSnapshot::open(snapshot.head(), snapshot.blobs());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->manifest(), snapshot.manifest());
}

// The limit is inclusive: an image of exactly maximumBlobBytes is stored, and one byte more makes
// the whole snapshot invalid.
TEST(PhoneCloudSnapshot, BinaryValueLimit)
{
    QByteArray largest(PhoneCloudSnapshot::maximumBlobBytes, 'x');
    RecordItem record = copy(1);
    record.setCustomCoverData(largest);
    auto accepted = PhoneCloudSnapshot::make(documentOf({ record }));
    ASSERT_TRUE(accepted) << qPrintable(accepted.error().message());
    accepted = PhoneCloudSnapshot::make(emptyDocument()); // lets the large blobs go
    // The append detaches these bytes from the ones the record shares, so the cover has to be set
    // again for the record to see the extra byte.
    largest.append('x');
    record.setCustomCoverData(largest);
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::make(documentOf({ record }))), PhoneCloudError::invalid);
}

// An entry's JSON is held to maximumManifestBytes, not to the larger allowance for images. The
// test builds a record whose JSON lands exactly on that limit, then goes one byte over.
TEST(PhoneCloudSnapshot, EntryJsonLimit)
{
    RecordItem record = copy(1);
    // Measured with one character of notes: each further one adds a byte.
    record.setNotes(u"n"_s);
    JsonWriter withNotes;
    withNotes.value(record);
    const qsizetype oneCharacter = withNotes.takeBytes().size();
    // If the record takes 500 bytes with one character of notes, the rest of it takes 499. Notes
    // of maximum - 500 + 1 characters then bring the JSON to exactly the maximum. The letter n
    // needs no escaping and is one byte in UTF-8, which keeps this sum right.
    record.setNotes(QString(PhoneCloudSnapshot::maximumManifestBytes - oneCharacter + 1, u'n'));
    auto accepted = PhoneCloudSnapshot::make(documentOf({ record }));
    ASSERT_TRUE(accepted) << qPrintable(accepted.error().message());
    // Proves that the accepted entry really is at the limit; otherwise the refusal one character
    // later would show nothing about where the limit lies.
    EXPECT_EQ(
        accepted->blobs().value(accepted->manifest().entries[0].hash.text()).size(), PhoneCloudSnapshot::maximumManifestBytes);
    record.setNotes(record.notes() + u'n');
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::make(documentOf({ record }))), PhoneCloudError::invalid);
}

// A version or format above the known ones is unsupported, which a newer program could still read,
// while a format of zero or below is invalid for good.
TEST(PhoneCloudSnapshot, ManifestVersionsAndFormats)
{
    struct Case {
        qint64 version;
        qint64 formatVersion;
        std::optional<PhoneCloudError> expected;
    };
    const Case cases[] = {
        { 1, 19, std::nullopt },
        { 2, 19, PhoneCloudError::unsupported },
        { 1, 20, PhoneCloudError::unsupported },
        { 1, 0, PhoneCloudError::invalid },
        { 1, -1, PhoneCloudError::invalid },
    };
    // The versions are judged before the entries: an entry hash this version
    // cannot read makes only a manifest of a version it reads invalid.
    const PhoneCloudSnapshot::Hash hash = PhoneCloudSnapshot::Hash::of("entry");
    for (const Case &c : cases) {
        for (const bool unreadableHash : { false, true }) {
            HandManifest hand;
            hand.manifest.version = c.version;
            hand.manifest.formatVersion = c.formatVersion;
            if (unreadableHash)
                hand.manifest.entries = { { Kind::record, uuid(1), hash, {} } };
            // The upper-case spelling has to be put into the encoded bytes, because the entry's
            // Hash is built from data and not from text. With no entries the replacement finds
            // nothing and the bytes stay as they were.
            QByteArray bytes = hand.bytes();
            bytes.replace(hash.text().toLatin1(), hash.text().toUpper().toLatin1());
            // A case that would be accepted turns invalid through the bad hash, while one already
            // refused keeps its error: version 2 stays unsupported with or without it.
            const auto expected = unreadableHash ? c.expected.value_or(PhoneCloudError::invalid) : c.expected;
            // The digest is taken after the bytes were changed, so the head matches and the result
            // depends on the content alone.
            auto decoded = PhoneCloudSnapshot::Manifest::decode(bytes, PhoneCloudSnapshot::digest(bytes));
            EXPECT_EQ(cloudError(decoded), expected) << c.version << " " << c.formatVersion << " " << unreadableHash;
            EXPECT_EQ(bool(decoded), !expected);
        }
    }
}

// Entries are unique by kind and id together, assets are unique within an entry, and an asset hash
// has the same size wherever it is listed.
TEST(PhoneCloudSnapshot, ManifestEntryRules)
{
    const PhoneCloudSnapshot::Hash hash = PhoneCloudSnapshot::Hash::of("entry");
    const QString assetHash = PhoneCloudSnapshot::digest("asset");
    using Entry = PhoneCloudSnapshot::Entry;
    using Asset = PhoneCloudSnapshot::Asset;
    struct Case {
        const char *name;
        QList<Entry> entries;
        std::optional<PhoneCloudError> expected;
        // The entry's hash spelled in upper case in the manifest's bytes.
        bool upperCaseEntryHash = false;
    };
    // Sizes are tried on both sides of their range: -1 and maximumBlobBytes + 1 are refused,
    // maximumBlobBytes is accepted. The last case puts sizes 5 and 6 for one hash into two
    // entries, so the check has to look across entries.
    const Case cases[] = {
        { "plain", { Entry { Kind::record, uuid(1), hash, { Asset { assetHash, 5 } } } }, std::nullopt },
        { "upper-case entry hash", { Entry { Kind::record, uuid(1), hash, {} } }, PhoneCloudError::invalid, true },
        { "upper-case asset hash", { Entry { Kind::record, uuid(1), hash, { Asset { assetHash.toUpper(), 5 } } } },
            PhoneCloudError::invalid },
        { "one kind and id twice",
            { Entry { Kind::record, uuid(1), hash, {} }, Entry { Kind::record, uuid(1), hash, {} } },
            PhoneCloudError::invalid },
        { "one id in two kinds", { Entry { Kind::record, uuid(1), hash, {} }, Entry { Kind::loan, uuid(1), hash, {} } },
            std::nullopt },
        { "asset twice in one entry",
            { Entry { Kind::record, uuid(1), hash, { Asset { assetHash, 5 }, Asset { assetHash, 5 } } } },
            PhoneCloudError::invalid },
        { "negative asset size", { Entry { Kind::record, uuid(1), hash, { Asset { assetHash, -1 } } } },
            PhoneCloudError::invalid },
        { "asset size over the limit",
            { Entry {
                Kind::record, uuid(1), hash, { Asset { assetHash, PhoneCloudSnapshot::maximumBlobBytes + 1 } } } },
            PhoneCloudError::invalid },
        { "largest asset size",
            { Entry { Kind::record, uuid(1), hash, { Asset { assetHash, PhoneCloudSnapshot::maximumBlobBytes } } } },
            std::nullopt },
        { "one asset with two sizes",
            { Entry { Kind::record, uuid(1), hash, { Asset { assetHash, 5 } } },
                Entry { Kind::record, uuid(2), hash, { Asset { assetHash, 6 } } } },
            PhoneCloudError::invalid },
    };
    for (const Case &c : cases) {
        // Version and format keep their defaults, which must be readable ones for the "plain" case
        // to decode.
        HandManifest hand;
        hand.manifest.entries = c.entries;
        QByteArray bytes = hand.bytes();
        // An asset's hash is plain text and is put in upper case in the table itself; an entry's
        // hash can get there just by changing the bytes.
        if (c.upperCaseEntryHash)
            bytes.replace(hash.text().toLatin1(), hash.text().toUpper().toLatin1());
        auto decoded = PhoneCloudSnapshot::Manifest::decode(bytes, PhoneCloudSnapshot::digest(bytes));
        EXPECT_EQ(cloudError(decoded), c.expected) << c.name;
        EXPECT_EQ(bool(decoded), !c.expected) << c.name;
    }
}

// Two kinds of failure are kept apart: bytes that are not the head's are a PhoneCloudError, while
// bytes that match the head but cannot be read give the JSON reader's CodingError.
TEST(PhoneCloudSnapshot, ManifestBytesMustBeTheHeadsAndJson)
{
    HandManifest hand;
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::Manifest::decode(hand.bytes(), PhoneCloudSnapshot::digest("other"))),
        PhoneCloudError::invalid);
    // The text breaks off after the first key. Its own digest is given as the head, so reading
    // gets past that check and fails in the JSON.
    const QByteArray notJson = "{\"entries\":";
    auto decoded = PhoneCloudSnapshot::Manifest::decode(notJson, PhoneCloudSnapshot::digest(notJson));
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().as<CodingError>());
    // The JSON is well formed here, but its kind is none the program knows; that too is reported
    // by the reader and not as an invalid manifest.
    const QByteArray unknownKind
        = R"({"entries":[{"assets":[],"hash":"0000000000000000000000000000000000000000000000000000000000000000","id":"5828DE81-297D-45D4-945C-7824645777F9","kind":"poster"}],"formatVersion":19,"version":1})";
    decoded = PhoneCloudSnapshot::Manifest::decode(unknownKind, PhoneCloudSnapshot::digest(unknownKind));
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().as<CodingError>());
}

// A valid hash is exactly 64 lower-case hexadecimal digits. The refused ones are upper case, 63
// digits, 65 digits, and 64 characters with a g at the end.
TEST(PhoneCloudSnapshot, ValidHash)
{
    const QString hash = PhoneCloudSnapshot::digest("x");
    EXPECT_TRUE(PhoneCloudSnapshot::validHash(hash));
    EXPECT_FALSE(PhoneCloudSnapshot::validHash(hash.toUpper()));
    EXPECT_FALSE(PhoneCloudSnapshot::validHash(hash.left(63)));
    EXPECT_FALSE(PhoneCloudSnapshot::validHash(QString(hash + u'0')));
    EXPECT_FALSE(PhoneCloudSnapshot::validHash(QString(hash.left(63) + u'g')));
}

// A head that leads to no manifest is missing content, whether it is malformed, in upper case or
// simply unknown. Bytes that are there but wrong are invalid instead.
TEST(PhoneCloudSnapshot, OpeningChecksHeadAndBlobs)
{
    const PhoneCloudSnapshot snapshot = snapshotOf(documentOf({ withPhotos(1, { sharedImage() }) }));
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::open(u"not a head"_s, snapshot.blobs())), PhoneCloudError::missingContent);
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::open(snapshot.head().toUpper(), snapshot.blobs())),
        PhoneCloudError::missingContent);
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::open(PhoneCloudSnapshot::digest("none"), snapshot.blobs())),
        PhoneCloudError::missingContent);

    // Blobs the manifest does not name are dropped on opening, so a store that holds leftovers
    // gives the same snapshot.
    PhoneCloudSnapshot::Blobs extra = snapshot.blobs();
    extra.insert(PhoneCloudSnapshot::digest("stray"), "stray");
    auto opened = PhoneCloudSnapshot::open(snapshot.head(), extra);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->blobs(), snapshot.blobs());

    const QString imageHash = PhoneCloudSnapshot::digest(sharedImage());
    PhoneCloudSnapshot::Blobs missing = snapshot.blobs();
    // The manifest still lists the image, so its absence shows when the blobs are checked against
    // the manifest.
    missing.remove(imageHash);
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::open(snapshot.head(), missing)), PhoneCloudError::missingContent);
    PhoneCloudSnapshot::Blobs damaged = snapshot.blobs();
    // Inserting under a key already there replaces its value, so the image's hash now leads to
    // other bytes.
    damaged.insert(imageHash, "damaged");
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::open(snapshot.head(), damaged)), PhoneCloudError::invalid);
}

TEST(PhoneCloudSnapshot, RebuildRefusesInconsistentManifests)
{
    const PhoneCloudSnapshot snapshot = snapshotOf(documentOf({ copy(1) }));
    // Changes a good manifest and stores it under its new digest, so head and hashes all fit. What
    // is left to refuse is the contradiction between the manifest and the entries, and open
    // reports it before document() is asked for.
    const auto reopenWith = [&](const std::function<void(PhoneCloudSnapshot::Manifest &)> &change) {
        PhoneCloudSnapshot::Manifest manifest = snapshot.manifest();
        change(manifest);
        const QByteArray bytes = manifest.encoded();
        PhoneCloudSnapshot::Blobs blobs = snapshot.blobs();
        blobs.insert(PhoneCloudSnapshot::digest(bytes), bytes);
        // Makes the asset added in one case below really available; without it that case would
        // fail as missing content and not as invalid.
        blobs.insert(PhoneCloudSnapshot::digest("unused"), "unused");
        return PhoneCloudSnapshot::open(PhoneCloudSnapshot::digest(bytes), blobs);
    };
    // With one copy the entries are the record and then the locations. Dropping the last leaves a
    // manifest of the current format without its locations entry.
    EXPECT_EQ(cloudError(reopenWith([](auto &manifest) { manifest.entries.removeLast(); })), PhoneCloudError::invalid);
    // The asset exists and its size of 6 is right, but the record uses no such image, so an entry
    // may not list more than it needs.
    EXPECT_EQ(cloudError(reopenWith([](auto &manifest) {
        manifest.entries[0].assets.append({ PhoneCloudSnapshot::digest("unused"), 6 });
    })),
        PhoneCloudError::invalid);
    // The id in the manifest has to be the id inside the entry's own JSON, which is still that of
    // copy 1.
    EXPECT_EQ(
        cloudError(reopenWith([](auto &manifest) { manifest.entries[0].id = uuid(99); })), PhoneCloudError::invalid);
    // Entry 1 is the locations entry, whose id is fixed as locationsID.
    EXPECT_EQ(
        cloudError(reopenWith([](auto &manifest) { manifest.entries[1].id = uuid(98); })), PhoneCloudError::invalid);
}

// The blobs are complete and match their hashes, so the failure comes from reading the entry as a
// record. Opening therefore reads the entries and does not wait for document() to find this out.
TEST(PhoneCloudSnapshot, EntryThatIsNoItemFailsWithTheReadersError)
{
    const QByteArray entry = R"({"id":"not an id"})";
    PhoneCloudSnapshot::Manifest manifest;
    manifest.entries = { { Kind::record, uuid(1), PhoneCloudSnapshot::Hash::of(entry), {} },
        { Kind::locations, PhoneCloudSnapshot::locationsID, PhoneCloudSnapshot::Hash::of("[]"), {} } };
    const QByteArray bytes = manifest.encoded();
    const PhoneCloudSnapshot::Blobs blobs { { PhoneCloudSnapshot::digest(bytes), bytes },
        { PhoneCloudSnapshot::digest(entry), entry }, { PhoneCloudSnapshot::digest("[]"), "[]" } };
    auto opened = PhoneCloudSnapshot::open(PhoneCloudSnapshot::digest(bytes), blobs);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().as<CodingError>());
}

// A long list is encoded in pieces on the pool: its entries stand in list
// order, each as the copy alone would give it, and a copy that cannot be
// stored fails the whole snapshot wherever it stands.
TEST(PhoneCloudSnapshot, ManyCopiesGiveTheEntriesOfEachAloneInOrder)
{
    const QByteArray image = sharedImage();
    QList<RecordItem> records;
    // Numbers run downwards, so place i holds copy 700 - i and list order differs from number
    // order. Copies 500 and 250, at places 200 and 450, are the ones with a photo.
    for (int n = 700; n >= 1; --n)
        records.append(n % 250 == 0 ? withPhotos(n, { image }) : copy(n));
    const LibraryDocument document = documentOf(records);
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    // The locations entry comes on top of the copies, hence at least and not equal; this also
    // keeps the places read below in range.
    ASSERT_GE(snapshot.manifest().entries.size(), records.size());
    // Looks at both ends, at the two copies with photos, and at a plain copy right after one of
    // them.
    for (const qsizetype i : { 0, 200, 450, 451, 699 }) {
        const PhoneCloudSnapshot alone = snapshotOf(documentOf({ records[i] }));
        EXPECT_EQ(snapshot.manifest().entries[i], alone.manifest().entries[0]) << i;
    }
    auto rebuilt = snapshot.document();
    ASSERT_TRUE(rebuilt) << qPrintable(rebuilt.error().message());
    EXPECT_EQ(*rebuilt, document);

    // The notes alone fill the limit, so the JSON around them goes over it. Place 650 is far down
    // the list, where a failure in a late piece could be lost.
    records[650].setNotes(QString(PhoneCloudSnapshot::maximumManifestBytes, u'n'));
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::make(documentOf(records))), PhoneCloudError::invalid);
}

// A snapshot read piece by piece checks each piece as it arrives: a piece
// that is not what its hash names stops the reading there, and the declared
// images past the budget are refused before any of them is fetched.
TEST(PhoneCloudSnapshot, GatheringChecksEachPieceAsItArrivesAndBoundsTheTotal)
{
    LibraryDocument document = emptyDocument();
    document = plus(document, withPhotos(1, { QByteArray(3000, 'a'), QByteArray(5000, 'b') }));
    document = plus(document, withPhotos(2, { QByteArray(4000, 'c') }));
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    // Adds up the manifest, the entries and the distinct images, which is the exact budget a full
    // reading needs.
    qint64 total = 0;
    for (const QByteArray &blob : snapshot.blobs())
        total += blob.size();

    struct Case {
        const char *name;
        qint64 budget;
        bool tamper; // the first piece after the manifest is not what its hash names
        std::optional<PhoneCloudError> error;
        bool tooLarge;
        qsizetype fetches;
    };
    const qsizetype pieces = snapshot.blobs().size();
    // The images declare 3000 + 5000 + 4000 = 12,000 bytes, so a budget of 11,999 is refused once
    // the manifest is read, after one fetch. With total - 1 the images fit, but entries and
    // manifest count too, and the last piece goes over. A tampered second piece stops the reading
    // at two fetches.
    const Case cases[] = {
        { "everything within the budget", total, false, std::nullopt, false, pieces },
        { "a tampered piece", total, true, PhoneCloudError::invalid, false, 2 },
        { "declared images past the budget", 11'999, false, std::nullopt, true, 1 },
        { "one byte short of the whole", total - 1, false, std::nullopt, true, pieces },
    };
    for (const Case &c : cases) {
        QStringList fetched;
        // Stands in for the network: it records what is asked for, in order, and fails when the
        // bytes exceed the limit given with the request.
        const auto fetch = [&](const QString &hash, qint64 limit) -> PhoneCloudResult<QByteArray> {
            fetched.append(hash);
            QByteArray bytes = snapshot.blobs().value(hash);
            // The manifest is the first fetch, so the second is the first piece it names. One byte
            // more either breaks the limit or no longer fits the hash; the case expects invalid in
            // both events.
            if (c.tamper && fetched.size() == 2)
                bytes.append('x');
            if (bytes.size() > limit)
                return PhoneCloudError::invalid;
            return bytes;
        };
        const auto gathered = PhoneCloudSnapshot::gather(snapshot.head(), fetch, c.budget);
        EXPECT_EQ(fetched.size(), c.fetches) << c.name;
        if (!c.error && !c.tooLarge) {
            ASSERT_TRUE(gathered) << c.name;
            EXPECT_EQ(gathered->document().value(), snapshot.document().value()) << c.name;
            continue;
        }
        ASSERT_FALSE(gathered) << c.name;
        if (c.error)
            EXPECT_EQ(cloudError(gathered), c.error) << c.name;
        // Going over the budget is reported as a CollectionBackupError and not as a
        // PhoneCloudError, so it has to be looked for by its own type.
        if (c.tooLarge) {
            const auto *backup = gathered.error().as<CollectionBackupError>();
            ASSERT_TRUE(backup) << c.name;
            EXPECT_EQ(backup->kind(), CollectionBackupError::Kind::SnapshotArtworkTooLarge) << c.name;
        }
    }
}
namespace {

using Edit = std::function<LibraryDocument(const LibraryDocument &)>;

// Takes the document by value and writes the edited list back into it, so the caller's document
// stays as it was and can serve the next case.
LibraryDocument editRecords(LibraryDocument document, const std::function<void(QList<RecordItem> &)> &edit)
{
    QList<RecordItem> records = document.records();
    edit(records);
    document.setRecords(records);
    return document;
}

// Made with the cache of `before`, recording the blobs handed out.
PhoneCloudSnapshot::Made madeAfter(
    const PhoneCloudSnapshot::EntryCache &cache, const LibraryDocument &document, QStringList &handedOut)
{
    // The callback gets each blob as it is made, and its digest is checked on the spot. Hashes are
    // added to handedOut without clearing it, so a caller that counts them has to pass an empty
    // list.
    auto made = PhoneCloudSnapshot::makeReusing(document, cache, [&](const QString &hash, const QByteArray &bytes) {
        EXPECT_EQ(PhoneCloudSnapshot::digest(bytes), hash);
        handedOut.append(hash);
        // A default status means success and lets the making go on.
        return PhoneCloudStatus();
    });
    EXPECT_TRUE(made) << (made ? "" : qPrintable(made.error().message()));
    return *made;
}

} // namespace

// A snapshot made after an edit with the entries of the one before is the
// snapshot made from scratch, byte for byte, and encodes only what changed.
TEST(PhoneCloudSnapshot, MadeWithTheEntriesBeforeAnEditIsTheSnapshotFromScratch)
{
    const QByteArray image = sharedImage();
    const LibraryDocument before
        = documentOf({ copy(1), withPhotos(2, { image }), copy(3), copy(4) }, { wanted(10, 11) }, { sold(12) });
    struct Case {
        const char *name;
        Edit edit;
        qsizetype encodedCopies;
        qsizetype encodedOthers = 0; // wanted releases and sales
    };
    // The numbers are the entries expected to be encoded again. Deleting or reordering copies
    // costs none, since a kept copy is found again wherever it now stands.
    const QList<Case> cases = {
        { "nothing", [](const LibraryDocument &d) { return d; }, 0 },
        { "field edit", [](const LibraryDocument &d) { return withNotes(d, 2, u"Corner ding"_s); }, 1 },
        { "add", [](const LibraryDocument &d) { return plus(d, copy(5)); }, 1 },
        { "delete",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.removeAt(0); }); }, 0 },
        { "image change",
            [](const LibraryDocument &d) {
                // The cover is listed among the entry's assets and changes the copy's entry. The
                // image blobs handed out with it match no entry hash and so are not counted.
                return editRecords(d, [](QList<RecordItem> &r) { r[1].setCustomCoverData(QByteArray("new cover")); });
            },
            1 },
        { "reorder",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.swapItemsAt(0, 3); }); },
            0 },
        { "copy read back from its own entry",
            [](const LibraryDocument &d) {
                // The record has the same content but was built anew from its JSON. One encoding
                // is expected, so equal content alone does not make the cache reuse an entry; the
                // snapshot must still come out the same.
                return editRecords(d, [](QList<RecordItem> &r) { r[0] = snapshotOf(documentOf({ r[0] })).document()->records()[0]; });
            },
            1 },
        { "wanted release edit",
            [](const LibraryDocument &d) {
                LibraryDocument edited = d;
                QList<WantedRelease> wantlist = d.wantlist();
                wantlist[0].notes = u"Any pressing"_s;
                edited.setWantlist(wantlist);
                return edited;
            },
            0, 1 },
        { "sale added",
            [](const LibraryDocument &d) {
                LibraryDocument edited = d;
                // Sales are kept or encoded as a whole list: adding sale 13 encodes sale 12 again
                // as well, which gives two.
                edited.setSales(d.sales() + QList<SoldRecord> { sold(13) });
                return edited;
            },
            0, 2 },
    };
    QStringList first;
    // An empty cache holds nothing to reuse, so this first making encodes everything and must
    // already equal the snapshot from scratch.
    const PhoneCloudSnapshot::Made start = madeAfter(PhoneCloudSnapshot::EntryCache(), before, first);
    const PhoneCloudSnapshot scratchBefore = snapshotOf(before);
    EXPECT_EQ(start.head, scratchBefore.head());
    EXPECT_EQ(start.manifestBytes, scratchBefore.blobs().value(scratchBefore.head()));
    // Counts the four copies; the wanted release and the sale are not among the cache's entries.
    EXPECT_EQ(start.cache.size(), 4);

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The edit starts from the same document and the same cache in each case, so no case
        // depends on the one before.
        const LibraryDocument after = test.edit(before);
        QStringList handedOut;
        const PhoneCloudSnapshot::Made made = madeAfter(start.cache, after, handedOut);
        const PhoneCloudSnapshot scratch = snapshotOf(after);
        EXPECT_EQ(made.head, scratch.head());
        EXPECT_EQ(made.manifest, scratch.manifest());
        EXPECT_EQ(made.manifestBytes, scratch.blobs().value(scratch.head()));
        // The new cache covers the copies of the edited document, so a deleted copy does not stay
        // behind in it.
        EXPECT_EQ(made.cache.size(), after.records().size());
        // Copies are encoded again only when their data changed, the other
        // lists only when they changed.
        qsizetype copyBlobs = 0, otherBlobs = 0;
        // Sorts the hashes handed out by the kind of entry they belong to. The manifest, the
        // images and the locations fall under neither count.
        for (const QString &hash : std::as_const(handedOut)) {
            // Nothing may be handed out that the finished snapshot does not contain.
            EXPECT_TRUE(scratch.blobs().contains(hash));
            for (const auto &entry : scratch.manifest().entries) {
                if (entry.hash.text() == hash && entry.kind == Kind::record)
                    ++copyBlobs;
                if (entry.hash.text() == hash && (entry.kind == Kind::wanted || entry.kind == Kind::sale))
                    ++otherBlobs;
            }
        }
        EXPECT_EQ(copyBlobs, test.encodedCopies);
        EXPECT_EQ(otherBlobs, test.encodedOthers);
    }
}

// Past one batch of copies, the entries kept and those made again still come
// in list order, whether the copies stayed in place or not.
TEST(PhoneCloudSnapshot, ALargeLibraryMadeWithTheEntriesBeforeAnEditIsTheSnapshotFromScratch)
{
    QList<RecordItem> copies;
    for (int n = 1; n <= 9000; ++n)
        copies.append(copy(n));
    const LibraryDocument before = documentOf(copies);
    QStringList first;
    const PhoneCloudSnapshot::Made start = madeAfter(PhoneCloudSnapshot::EntryCache(), before, first);
    EXPECT_EQ(start.head, snapshotOf(before).head());

    // Edits copies by their place in the list, on its own copy of the document; the place is
    // written into the notes so that the edits differ.
    const auto edited = [](LibraryDocument document, std::initializer_list<int> places) {
        for (const int place : places)
            document = withNotes(document, place, u"Edited at "_s + QString::number(place));
        return document;
    };
    const struct {
        const char *name;
        LibraryDocument after;
        qsizetype encodedCopies;
    } cases[] = {
        { "in place", edited(before, { 0, 4095, 4096, 4097, 8191, 8999 }), 6 },
        { "one gone", editRecords(edited(before, { 3, 8000 }), [](QList<RecordItem> &r) { r.removeAt(10); }), 2 },
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        QStringList handedOut;
        const PhoneCloudSnapshot::Made made = madeAfter(start.cache, test.after, handedOut);
        const PhoneCloudSnapshot scratch = snapshotOf(test.after);
        EXPECT_EQ(made.head, scratch.head());
        EXPECT_EQ(made.manifestBytes, scratch.blobs().value(scratch.head()));
        // Counts the blobs handed out that are entries of copies, leaving out the manifest and
        // whatever else came along.
        const qsizetype copyBlobs = std::count_if(handedOut.cbegin(), handedOut.cend(), [&](const QString &hash) {
            return std::any_of(scratch.manifest().entries.cbegin(), scratch.manifest().entries.cend(),
                [&](const auto &entry) { return entry.kind == Kind::record && entry.hash.text() == hash; });
        });
        EXPECT_EQ(copyBlobs, test.encodedCopies);
    }
}

// The manifest made with a cache copies the unchanged entries' bytes from
// the cached manifest and encodes only the others: byte for byte the manifest
// encoded from scratch, after any change, and again when the next snapshot
// splices the spliced one.
TEST(PhoneCloudSnapshot, ASplicedManifestIsTheManifestEncodedFromScratch)
{
    const QByteArray image = sharedImage();
    QList<RecordItem> copies;
    // Copy 4 stands at place 3 and has a photo, so the "middle edited" case splices around an
    // entry with a filled asset list.
    for (int n = 1; n <= 7; ++n)
        copies.append(n == 4 ? withPhotos(n, { image }) : copy(n));
    const LibraryDocument before = documentOf(copies, { wanted(20, 21) }, { sold(22) });
    const auto notes = [](int place) {
        return [place](const LibraryDocument &d) { return withNotes(d, place, u"Edited"_s); };
    };
    struct Case {
        const char *name;
        Edit edit;
    };
    const QList<Case> cases = {
        { "first edited", notes(0) },
        { "middle edited", notes(3) },
        { "last edited", notes(6) },
        { "added", [](const LibraryDocument &d) { return plus(d, copy(8)); } },
        { "added first",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.prepend(copy(9)); }); } },
        { "removed first",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.removeAt(0); }); } },
        { "removed last",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.removeLast(); }); } },
        { "reordered",
            [](const LibraryDocument &d) {
                return editRecords(d, [](QList<RecordItem> &r) {
                    // From 1 2 3 4 5 6 7 the move gives 7 1 2 3 4 5 6, and the swap then gives 7 1
                    // 4 3 2 5 6: some neighbours stay together and others are torn apart.
                    r.move(6, 0);
                    r.swapItemsAt(2, 4);
                });
            } },
        { "several at once",
            [](const LibraryDocument &d) {
                // Edits copies 2 and 6, removes copy 4 with its photo and adds copy 10, leaving 1
                // 2 3 5 6 7 10: kept, changed, lost and new entries in one splice.
                return editRecords(withNotes(withNotes(d, 1, u"One"_s), 5, u"Two"_s), [](QList<RecordItem> &r) {
                    r.removeAt(3);
                    r.append(copy(10));
                });
            } },
        { "every copy edited",
            [](const LibraryDocument &d) {
                // No copy's entry can be taken from the cached manifest here.
                return editRecords(d, [](QList<RecordItem> &r) {
                    for (RecordItem &record : r)
                        record.setNotes(u"All"_s);
                });
            } },
        { "wanted release removed",
            [](const LibraryDocument &d) {
                LibraryDocument edited = d;
                edited.setWantlist({});
                return edited;
            } },
        { "no copies left",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.clear(); }); } },
    };
    QStringList handedOut;
    const PhoneCloudSnapshot::Made start = madeAfter(PhoneCloudSnapshot::EntryCache(), before, handedOut);
    // Later comparisons trust this first manifest as the source of the spliced bytes, so the test
    // stops if it is already wrong.
    ASSERT_EQ(start.manifestBytes, start.manifest.encoded());
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const LibraryDocument after = test.edit(before);
        const PhoneCloudSnapshot::Made made = madeAfter(start.cache, after, handedOut);
        // Compared twice: with its own manifest encoded afresh, which catches a bad splice, and
        // with a snapshot from scratch, which would also catch a wrong list of entries.
        EXPECT_EQ(made.manifestBytes, made.manifest.encoded());
        EXPECT_EQ(made.manifestBytes, snapshotOf(after).blobs().value(snapshotOf(after).head()));
        EXPECT_EQ(made.head, PhoneCloudSnapshot::digest(made.manifestBytes));
        // The spliced manifest's own places serve the next splice.
        const LibraryDocument next = notes(0)(plus(after, copy(11)));
        // Uses the cache of the spliced snapshot and not the first one, so a wrong place recorded
        // while splicing would show here.
        const PhoneCloudSnapshot::Made again = madeAfter(made.cache, next, handedOut);
        EXPECT_EQ(again.manifestBytes, again.manifest.encoded());
        EXPECT_EQ(again.head, snapshotOf(next).head());
    }
}

// Reuse must not change how a making fails: a format that is too new is refused as before, and an
// error from the callback is passed on.
TEST(PhoneCloudSnapshot, MadeWithACacheFailsLikeFromScratch)
{
    LibraryDocument newer = documentOf({ copy(1) });
    newer.setFormatVersion(LibraryDocument::currentFormatVersion + 1);
    QStringList handedOut;
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::makeReusing(newer, PhoneCloudSnapshot::EntryCache(),
                  [](const QString &, const QByteArray &) { return PhoneCloudStatus(); })),
        PhoneCloudError::unsupported);
    // A sink's failure stops the making and is what comes back.
    EXPECT_EQ(cloudError(PhoneCloudSnapshot::makeReusing(documentOf({ copy(1) }), PhoneCloudSnapshot::EntryCache(),
                  [](const QString &, const QByteArray &) { return PhoneCloudStatus(PhoneCloudError::invalid); })),
        PhoneCloudError::invalid);
}

// Copies the cache holds unchanged skip their own checks; a changed copy and
// the rules across copies are checked as from scratch.
TEST(PhoneCloudSnapshot, MadeWithACacheChecksChangedCopiesAndTheRulesAcrossCopies)
{
    // Gives copy 1 a link that a later case hands to copy 3 as well; copies 2 and 3 start without
    // this one.
    RecordItem linked = copy(1);
    linked.setDiscogsImportIdentity(uuid(900));
    const LibraryDocument before = documentOf({ linked, copy(2), copy(3) });
    QStringList first;
    const PhoneCloudSnapshot::Made start = madeAfter(PhoneCloudSnapshot::EntryCache(), before, first);
    struct Case {
        const char *name;
        Edit edit;
    };
    // The photo and currency cases break a rule within one changed copy. The others involve copies
    // that are fine alone, so skipping the checks of cached copies must not skip the comparison
    // between copies.
    const QList<Case> cases = {
        { "two photos with one id",
            [](const LibraryDocument &d) {
                return editRecords(d, [](QList<RecordItem> &r) { r[1].setPhotos({ photo(5, sharedImage()), photo(5, sharedImage()) }); });
            } },
        { "an unchanged copy twice",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.append(r[0]); }); } },
        { "a moved copy twice",
            [](const LibraryDocument &d) { return editRecords(d, [](QList<RecordItem> &r) { r.prepend(r[2]); }); } },
        { "a copy given another's Discogs link",
            [](const LibraryDocument &d) {
                // Copy 3 is valid by itself; the link clashes with the unchanged copy 1, whose own
                // checks are skipped.
                return editRecords(d, [](QList<RecordItem> &r) { r[2].setDiscogsImportIdentity(uuid(900)); });
            } },
        { "a listing in no currency",
            [](const LibraryDocument &d) {
                return editRecords(d, [](QList<RecordItem> &r) {
                    r[1].setSaleListing(SaleListing(std::nullopt, u"XYZ"_s, Timestamp(0.0), {}, {}));
                });
            } },
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const LibraryDocument after = test.edit(before);
        // The making from scratch has to fail first, and its message is the measure for the one
        // with the cache.
        const auto scratch = PhoneCloudSnapshot::make(after);
        ASSERT_FALSE(scratch);
        // The callback accepts everything, so a failure can come from the checks alone.
        const auto made = PhoneCloudSnapshot::makeReusing(
            after, start.cache, [](const QString &, const QByteArray &) { return PhoneCloudStatus(); });
        ASSERT_FALSE(made);
        // Comparing messages shows that the same broken rule is reported, not merely that both
        // makings failed.
        EXPECT_EQ(made.error().message(), scratch.error().message());
    }
}
