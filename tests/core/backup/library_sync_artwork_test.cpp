/*
 * Tests splitting the images out of a collection backup and putting them back. Extracting yields a
 * stripped backup, a map of SHA-256 digests and a table of the bytes behind them; restoring needs
 * all three, and must give a backup equal to the one that was split. The map also travels as JSON,
 * so its encoded form and the inputs its decoder refuses are fixed here. Blobs come from the table
 * first and otherwise from a folder, with std::nullopt standing for no folder. The remaining tests
 * cover maps that do not fit their backup, limits on count and size, and blob files that are
 * misnamed, linked, absent or growing.
 */
#include "core/backup/library_sync_artwork.h"

#include "archive_samples.h"

#include "core/store/bounded_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const LibrarySyncArtwork &map)
{
    JsonWriter writer;
    map.encode(writer);
    return writer.takeBytes();
}

// Expects the text itself to parse, so an error in the result comes from decoding the map and not
// from broken JSON syntax.
Result<LibrarySyncArtwork, CollectionBackupFailure> decoded(const QByteArray &json)
{
    auto tree = JsonTree::parse(json);
    EXPECT_TRUE(tree);
    return LibrarySyncArtwork::decode(JsonValueReader(&*tree, 0));
}

// True only for a failure that holds a LibrarySyncError of exactly this value. An empty optional,
// which means success, gives false, and so does a failure of another type, because the pointer
// from as() is tested before it is read.
bool isSync(const std::optional<CollectionBackupFailure> &failure, LibrarySyncError error)
{
    return failure && failure->as<LibrarySyncError>() && *failure->as<LibrarySyncError>() == error;
}

// Wraps the error in an optional to reuse the overload above. Success is ruled out first, since a
// result has an error to read only when it failed.
template <class T> bool isSync(const Result<T, CollectionBackupFailure> &result, LibrarySyncError error)
{
    return !result && isSync(std::optional(result.error()), error);
}

// The form in which ids appear in the encoded map and after "owned:" or "sold:" in photo keys:
// upper case, no braces. Lookups by text depend on matching it exactly.
QString idText(int n)
{
    return uuid(n).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TEST(LibrarySyncArtwork, BackupWithoutImagesGivesAnEmptyMapAndRestoresUnchanged)
{
    const CollectionBackup backup(documentOf({ copy(2), copy(1) }), {}, Timestamp(5));
    const auto extracted = LibrarySyncArtwork::extract(backup);
    ASSERT_TRUE(extracted);
    // Compares the exact bytes: keys in alphabetical order, cached covers as an object and the
    // other three as arrays. The photos are optional, and without any their key is left out
    // instead of being written empty.
    EXPECT_EQ(encoded(extracted->references), QByteArray("{\"cached\":{},\"owned\":[],\"sold\":[],\"wanted\":[]}"));
    EXPECT_TRUE(extracted->blobs.isEmpty());
    // Restoring takes the table as a variable it may add to, so even an empty one has to be a
    // named object.
    LibrarySyncArtwork::BlobTable table;
    const auto restored = extracted->references.restore(extracted->backup, std::nullopt, table);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(*restored == backup);
}

TEST(LibrarySyncArtwork, SplitsEveryImageIntoBlobsAndPutsThemBack)
{
    const CollectionBackup backup = imageBackup();
    const auto extracted = LibrarySyncArtwork::extract(backup);
    ASSERT_TRUE(extracted) << qPrintable(extracted.error().message());
    const LibrarySyncArtwork &map = extracted->references;
    const QString shared = LibrarySyncArtwork::digest(sharedImage());
    // One blob for the image used as two covers and a cached cover.
    EXPECT_EQ(map.owned.value(uuid(1)), shared);
    EXPECT_EQ(map.owned.value(uuid(2)), shared);
    EXPECT_EQ(map.cached.value(coverUrl), shared);
    // A hash is listed once per use, not once per blob: two owned covers plus one cached cover
    // make 3.
    EXPECT_EQ(map.referencedHashes().count(shared), 3);
    // Covers of wanted entries are filed under the entry, not its release.
    EXPECT_TRUE(map.wanted.contains(uuid(40)));
    EXPECT_FALSE(map.wanted.contains(uuid(4)));
    ASSERT_TRUE(map.photos);
    EXPECT_EQ(map.photos->value(u"owned:"_s + idText(2)).size(), 2);
    EXPECT_EQ(map.photos->value(u"sold:"_s + idText(5)).size(), 1);
    // 3 covers, the empty cover and 3 photos.
    EXPECT_EQ(extracted->blobs.size(), 7);
    // The stripped backup must hold no image itself; validation refuses a map whose backup still
    // does.
    for (const RecordItem &record : extracted->backup.document().records())
        EXPECT_TRUE(!record.customCoverData() && record.photos().isEmpty());

    const QByteArray json = encoded(map);
    // Pairs are written as one flat array, id then hash then the next id, and not as an object.
    // Here that reads id 1, shared hash, id 2.
    EXPECT_TRUE(json.contains(QByteArray(
        "\"owned\":[\"" + idText(1).toLatin1() + "\",\"" + shared.toLatin1() + "\",\"" + idText(2).toLatin1() + "\"")));
    const auto back = decoded(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, map);

    // A copy, because the extracted result is const while restoring wants a table it can change.
    LibrarySyncArtwork::BlobTable table = extracted->blobs;
    const auto restored = map.restore(extracted->backup, std::nullopt, table);
    ASSERT_TRUE(restored) << qPrintable(restored.error().message());
    EXPECT_TRUE(*restored == backup);
}

TEST(LibrarySyncArtwork, OwnedPairsAreWrittenInIdTextOrder)
{
    RecordItem later = copy(9);
    later.setCustomCoverData(QByteArray("a"));
    RecordItem earlier = copy(3);
    earlier.setCustomCoverData(QByteArray("b"));
    // The document lists copy 9 before copy 3, so finding 3 first in the JSON shows that the order
    // comes from the id text and not from the position in the document.
    const auto extracted
        = LibrarySyncArtwork::extract(CollectionBackup(documentOf({ later, earlier }), {}, Timestamp(1)));
    ASSERT_TRUE(extracted);
    const QByteArray json = encoded(extracted->references);
    EXPECT_LT(json.indexOf(idText(3).toLatin1()), json.indexOf(idText(9).toLatin1()));
}

TEST(LibrarySyncArtwork, PairListsMustBeEvenAndNameEachIdOnce)
{
    const QString hash = LibrarySyncArtwork::digest("x");
    const QString id = idText(1);
    // Left open on purpose: each case appends its own array for "owned" and the closing brace.
    const QByteArray start = "{\"cached\":{},\"sold\":[],\"wanted\":[],\"owned\":";
    const struct {
        const char *name;
        QByteArray owned;
        bool valid;
    } cases[] = {
        { "one pair", "[\"" + id.toLatin1() + "\",\"" + hash.toLatin1() + "\"]", true },
        { "an odd count", "[\"" + id.toLatin1() + "\",\"" + hash.toLatin1() + "\",\"" + id.toLatin1() + "\"]", false },
        { "an id twice",
            "[\"" + id.toLatin1() + "\",\"" + hash.toLatin1() + "\",\"" + id.toLatin1() + "\",\"" + hash.toLatin1()
                + "\"]",
            false },
    };
    // The repeated id comes with four strings, an even count, so only the duplicate check can
    // refuse it; the odd case has three.
    for (const auto &c : cases) {
        const auto result = decoded(QByteArray(start + c.owned + '}'));
        if (c.valid) {
            EXPECT_TRUE(result) << c.name;
        } else {
            EXPECT_TRUE(isSync(result, LibrarySyncError::invalid)) << c.name;
        }
    }
    // Leaving out a required key, here "wanted", is reported as a CodingError, unlike a malformed
    // pair list, which is LibrarySyncError::invalid.
    const auto missing = decoded("{\"cached\":{},\"owned\":[],\"sold\":[]}");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().as<CodingError>());
}

TEST(LibrarySyncArtwork, MapsThatDoNotFitTheBackupAreInvalid)
{
    const CollectionBackup stripped(documentOf({ copy(1) }), {}, Timestamp(1));
    const QString hash = LibrarySyncArtwork::digest("x");
    // Holds the bytes for the hash used by nearly all cases below, so those are refused for the
    // mismatch they are named after and not for a missing blob. The last case uses the digest of
    // "y" to get exactly that.
    const LibrarySyncArtwork::BlobTable blobs { { hash, "x" } };
    RecordItem withCover = copy(1);
    withCover.setCustomCoverData(QByteArray("x"));
    const CollectionBackup holdsImage(documentOf({ withCover }), {}, Timestamp(1));
    const CollectionBackup holdsCachedCover(documentOf({ copy(1) }), { { coverUrl, "x" } }, Timestamp(1));
    const auto mapWith = [&](const std::function<void(LibrarySyncArtwork &)> &change) {
        LibrarySyncArtwork map;
        change(map);
        return map;
    };
    // Each case departs from a valid pairing in one way, either in the map or in the backup. Ids
    // are checked per kind: id 1 exists as an owned copy, yet a wanted cover filed under it is
    // still invalid.
    const struct {
        const char *name;
        LibrarySyncArtwork map;
        const CollectionBackup *backup;
    } cases[] = {
        { "an empty photo list", mapWith([&](auto &m) {
             m.photos = QMap<QString, QStringList> { { u"owned:"_s + idText(1), {} } };
         }),
            &stripped },
        { "photos of no item", mapWith([&](auto &m) {
             m.photos = QMap<QString, QStringList> { { u"owned:"_s + idText(2), { hash } } };
         }),
            &stripped },
        { "a cover of no copy", mapWith([&](auto &m) { m.owned.insert(uuid(2), hash); }), &stripped },
        { "a wanted cover of a copy", mapWith([&](auto &m) { m.wanted.insert(uuid(1), hash); }), &stripped },
        { "a backup still holding a cover", LibrarySyncArtwork(), &holdsImage },
        { "a backup still holding cached covers", LibrarySyncArtwork(), &holdsCachedCover },
        { "plain http", mapWith([&](auto &m) { m.cached.insert(u"http://example.com/a"_s, hash); }), &stripped },
        { "no address", mapWith([&](auto &m) { m.cached.insert(u"::"_s, hash); }), &stripped },
        { "no host", mapWith([&](auto &m) { m.cached.insert(u"https:///a"_s, hash); }), &stripped },
        { "a blob not at hand", mapWith([&](auto &m) { m.owned.insert(uuid(1), LibrarySyncArtwork::digest("y")); }),
            &stripped },
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, since validation may add blobs to the table it is given.
        LibrarySyncArtwork::BlobTable table = blobs;
        EXPECT_TRUE(isSync(c.map.validate(*c.backup, std::nullopt, table), LibrarySyncError::invalid)) << c.name;
    }
}

TEST(LibrarySyncArtwork, AtMostOneHundredThousandCachedCovers)
{
    const CollectionBackup stripped(documentOf({ copy(1) }), {}, Timestamp(1));
    const QString hash = LibrarySyncArtwork::digest("x");
    LibrarySyncArtwork map;
    // All entries share one hash, so a single small blob serves 100,000 addresses and only the
    // number of entries is put to the test. Validation returns an optional failure, so false below
    // means accepted.
    for (int i = 0; i < 100'000; ++i)
        map.cached.insert(u"https://example.com/"_s + QString::number(i), hash);
    LibrarySyncArtwork::BlobTable table { { hash, "x" } };
    EXPECT_FALSE(map.validate(stripped, std::nullopt, table));
    map.cached.insert(u"https://example.com/one-more"_s, hash);
    EXPECT_TRUE(isSync(map.validate(stripped, std::nullopt, table), LibrarySyncError::invalid));
}

TEST(LibrarySyncArtwork, BlobSizeLimits)
{
    // Returns true when the blob is accepted. Only the blobs are validated, so no backup is
    // needed, and the same bytes can be tried as a cached cover or as an owned one.
    const auto check = [](QByteArray blob, bool asCachedCover) {
        LibrarySyncArtwork map;
        const QString hash = LibrarySyncArtwork::digest(blob);
        if (asCachedCover)
            map.cached.insert(coverUrl, hash);
        else
            map.owned.insert(uuid(1), hash);
        LibrarySyncArtwork::BlobTable table { { hash, blob } };
        return !map.validateBlobs(std::nullopt, table);
    };
    // The limits are inclusive and depend on the use: 20 * 1,048,576 = 20,971,520 bytes for a
    // cached cover, 256 * 1,048,576 = 268,435,456 for an owned one. One byte more is refused.
    EXPECT_TRUE(check(zeroBytes(20'971'520), true));
    EXPECT_FALSE(check(zeroBytes(20'971'521), true));
    EXPECT_TRUE(check(zeroBytes(268'435'456), false));
    EXPECT_FALSE(check(zeroBytes(268'435'457), false));
}

TEST(LibrarySyncArtwork, PhotoBlobsOfAtMost24MebibytesAreDecoded)
{
    const CollectionBackup stripped(documentOf({ copy(1) }), {}, Timestamp(1));
    JsonWriter writer;
    // A photo's blob is its whole encoded JSON, not just the image bytes, so the limit applies to
    // the encoded form.
    photo(1, QByteArray(1000, 'p')).encode(writer);
    const QByteArray json = writer.takeBytes();
    for (const qsizetype size : { qsizetype(25'165'824), qsizetype(25'165'825) }) {
        // JSON allows the blank padding, so the blob is a photo of exactly this size.
        const QByteArray blob = json + QByteArray(size - json.size(), ' ');
        const QString hash = LibrarySyncArtwork::digest(blob);
        LibrarySyncArtwork map;
        map.photos = QMap<QString, QStringList> { { u"owned:"_s + idText(1), { hash } } };
        LibrarySyncArtwork::BlobTable table { { hash, blob } };
        const auto restored = map.restore(stripped, std::nullopt, table);
        if (size == 25'165'824) {
            ASSERT_TRUE(restored) << qPrintable(restored.error().message());
            // Parsing drops the padding, so the photo that comes back equals the small one with
            // 1000 bytes of data.
            EXPECT_EQ(restored->document().records().first().photos(),
                QList<RecordPhoto> { photo(1, QByteArray(1000, 'p')) });
        } else {
            EXPECT_TRUE(isSync(restored, LibrarySyncError::invalid));
        }
    }
}

TEST(LibrarySyncArtwork, ReadingBlobFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"blobs"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray bytes = "cover";
    const QString hash = LibrarySyncArtwork::digest(bytes);
    ASSERT_TRUE(writeFile(folder + u'/' + hash + u".sleeveboxart"_s, bytes));
    // This file's name is a well-formed digest, but of other bytes than it contains.
    const QString wrong = LibrarySyncArtwork::digest("other");
    ASSERT_TRUE(writeFile(folder + u'/' + wrong + u".sleeveboxart"_s, bytes));
    const QString linkedFile = LibrarySyncArtwork::digest("linked");
    ASSERT_TRUE(
        QFile::link(folder + u'/' + hash + u".sleeveboxart"_s, folder + u'/' + linkedFile + u".sleeveboxart"_s));
    // The blob reached through this link is the valid one read below, so only the linked folder
    // can be the reason for refusing it.
    const QString linkedFolder = dir.filePath(u"linked"_s);
    ASSERT_TRUE(QFile::link(folder, linkedFolder));

    const auto read = LibrarySyncArtwork::read(hash, folder);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);
    // An absent file or folder gives waiting, while a bad name, wrong content or a link gives
    // invalid. Malformed names are tried in a missing folder because they would come back as
    // waiting if the folder were looked at first.
    const struct {
        const char *name;
        QString hash;
        QString folder;
        LibrarySyncError error;
    } cases[] = {
        // Malformed names are refused before any path is built, even in a missing folder.
        { "a path in the hash", u"../x"_s, dir.filePath(u"missing"_s), LibrarySyncError::invalid },
        { "63 characters", hash.chopped(1), dir.filePath(u"missing"_s), LibrarySyncError::invalid },
        { "upper case", hash.toUpper(), dir.filePath(u"missing"_s), LibrarySyncError::invalid },
        { "bytes of another digest", wrong, folder, LibrarySyncError::invalid },
        { "a linked blob file", linkedFile, folder, LibrarySyncError::invalid },
        { "a linked blob folder", hash, linkedFolder, LibrarySyncError::invalid },
        { "a missing blob file", LibrarySyncArtwork::digest("absent"), folder, LibrarySyncError::waiting },
        { "a missing folder", hash, dir.filePath(u"missing"_s), LibrarySyncError::waiting },
    };
    for (const auto &c : cases)
        EXPECT_TRUE(isSync(LibrarySyncArtwork::read(c.hash, c.folder), c.error)) << c.name;

    // A blob missing from the table is read from the folder, or invalid without one.
    LibrarySyncArtwork map;
    map.owned.insert(uuid(1), hash);
    LibrarySyncArtwork::BlobTable table;
    // Has to run before the call with a folder: that call stores the blob in the table, after
    // which the missing folder would no longer matter.
    EXPECT_TRUE(isSync(map.validateBlobs(std::nullopt, table), LibrarySyncError::invalid));
    EXPECT_FALSE(map.validateBlobs(folder, table));
    EXPECT_EQ(table.value(hash), bytes);
}

TEST(LibrarySyncArtwork, BlobFileGrowingWhileReadStopsPastItsLimit)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"blobs"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    // A sparse file of exactly the limit, named after its own bytes, so only
    // its growth can refuse it.
    // SHA-256 of 256 MiB of zero bytes.
    const QString hash = u"a6d72ac7690f53be6ae46ba88506bd97302a093f7108472bd9efc3cefda06484"_s;
    const QString path = folder + u'/' + hash + u".sleeveboxart"_s;
    // Resizing a newly truncated file sets its length without writing any data, and the added
    // bytes read as zeros, which the digest in the name relies on.
    const auto makeBlob = [&] {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.resize(LibrarySyncArtwork::maximumBlobBytes);
    };
    ASSERT_TRUE(makeBlob());
    // Shows that the file is accepted at exactly the limit, so the refusal further down can be put
    // down to the growth.
    EXPECT_TRUE(LibrarySyncArtwork::read(hash, folder));

    ASSERT_TRUE(makeBlob());
    // Once the file is open and its size taken, it becomes 64 GiB (still sparse): the
    // read stops one chunk past the limit instead of following it.
    BoundedFile::setOpenedHook([](const QString &file) { QFile::resize(file, qint64(64) << 30); });
    const auto grown = LibrarySyncArtwork::read(hash, folder);
    // The hook is set through a static function and stays in place until cleared, so it is removed
    // right after the read to keep it from resizing files that later tests open.
    BoundedFile::setOpenedHook(nullptr);
    EXPECT_TRUE(isSync(grown, LibrarySyncError::invalid));
}
