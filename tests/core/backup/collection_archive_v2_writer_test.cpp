/*
 * Checks what the version 2 writer puts on disk and what it leaves alone when it fails. The layout
 * is taken apart here with Qt's JSON classes and hash instead of the archive reader, so a mistake
 * shared by writer and reader would still show. After the 64-byte header comes the manifest, in
 * which each image is a reference of byteCount and sha256, and then the image bytes in the order
 * of their digests. Further tests call the image hook directly to find the size limits, and read
 * written archives back.
 */
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"
#include "core/store/file_digest.h"
#include "core/values/json_writer.h"

#include "archive_samples.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stop_token>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

const QString goldenPath = QStringLiteral(SLEEVEBOX_TEST_DATA "/backup/shared-cover-v2.sleeveboxbackup");

// Needs 8 bytes from the offset on, highest first. Without uchar, a byte of 0x80 or more could be
// sign-extended over the bits read before it.
quint64 bigEndian(const QByteArray &bytes, qsizetype offset)
{
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | uchar(bytes[offset + i]);
    return value;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The form an image takes in a manifest. QJsonObject compares by key, so the order of the two
// fields does not matter here.
QJsonObject reference(const QByteArray &bytes)
{
    return QJsonObject { { u"byteCount"_s, bytes.size() }, { u"sha256"_s, sha256(bytes) } };
}

// Hidden and system entries are listed too, so a temporary file or folder left by the writer shows
// up. Subfolders are not entered.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Kept outside the test so that the stage hook can reach it without a capture. A stop request
// cannot be taken back, so this source serves a single write.
std::stop_source g_stopAtBlob;

} // namespace

TEST(CollectionArchiveV2Writer, WritesTheGoldenLayoutByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.sleeveboxbackup"_s);
    // write() returns a failure or nothing, so false means that the file was written.
    ASSERT_FALSE(CollectionArchiveV2::write(imageBackup(), path));
    const QByteArray written = fileBytes(path);
    // With the variable set, the stored archive is replaced before the comparison. The layout
    // checks below then judge the new file.
    if (qEnvironmentVariableIsSet("SLEEVEBOX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(writeFile(goldenPath, written));
    }
    const QByteArray golden = fileBytes(goldenPath);
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(written, golden);
    EXPECT_EQ(folderEntries(dir.path()), QStringList { u"backup.sleeveboxbackup"_s });

    // The layout, read without the archive reader.
    EXPECT_EQ(golden.first(24), QByteArray("ZQ8-Sleevebox-Archive-2\n"));
    const qsizetype length = qsizetype(bigEndian(golden, 24));
    const QByteArray manifest = golden.mid(64, length);
    // mid() returns fewer bytes when the file is too short, which this catches before the digest
    // is compared.
    ASSERT_EQ(manifest.size(), length);
    EXPECT_EQ(golden.mid(32, 32), QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
    // Keys are sorted, so the backup and its cachedCovers come first, and the slashes of the links
    // are escaped.
    EXPECT_TRUE(manifest.startsWith("{\"backup\":{\"cachedCovers\":{\"https:\\/\\/coverartarchive.org"));
    const QJsonObject root = QJsonDocument::fromJson(manifest).object();
    const QJsonArray blobs = root.value(u"blobs"_s).toArray();
    QByteArray region;
    // Starts empty, which sorts before any digest, so the first comparison holds.
    QString previous;
    qsizetype offset = 64 + length;
    const QList<QByteArray> images = { sharedImage(), "", "wanted cover", "sold cover" };
    QStringList expectedHashes;
    for (const QByteArray &image : images)
        expectedHashes.append(sha256(image));
    QStringList hashes;
    for (const QJsonValue &blob : blobs) {
        const QString hash = blob[u"sha256"_s].toString();
        const qsizetype count = blob[u"byteCount"_s].toInteger();
        // Strictly ascending, so the list is sorted and no digest comes twice.
        EXPECT_LT(previous, hash);
        previous = hash;
        // Entries carry no offset: a blob starts where the counts before it end. The empty blob is
        // compared with the digest of no bytes and moves the offset by 0.
        EXPECT_EQ(sha256(golden.mid(offset, count)), hash);
        offset += count;
        hashes.append(hash);
    }
    // The blobs reach the last byte of the file, with no tail after them.
    EXPECT_EQ(offset, golden.size());
    // Three cover images, the empty one, and three photo blobs.
    EXPECT_EQ(blobs.size(), 7);
    for (const QString &hash : expectedHashes)
        EXPECT_EQ(hashes.count(hash), 1) << qPrintable(hash);

    const QJsonObject backup = root.value(u"backup"_s).toObject();
    const QJsonArray records = backup[u"document"_s][u"records"_s].toArray();
    // A cached cover and two copies refer to the same image, whose digest was found just once in
    // the blob list above.
    EXPECT_EQ(backup[u"cachedCovers"_s][coverUrl].toObject(), reference(sharedImage()));
    EXPECT_EQ(records[0][u"customCoverData"_s].toObject(), reference(sharedImage()));
    EXPECT_EQ(records[1][u"customCoverData"_s].toObject(), reference(sharedImage()));
    // The digest is the SHA-256 of no bytes: an empty cover keeps its reference and is not
    // dropped.
    EXPECT_EQ(records[2][u"customCoverData"_s].toObject(),
        (QJsonObject { { u"byteCount"_s, 0 },
            { u"sha256"_s, u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s } }));
    EXPECT_EQ(records[1][u"photos"_s][0][u"data"_s].toObject(), reference("label photo"));
}

// A manifest of several megabytes and many blocks of copies goes to the file
// as it is made: it is still exactly what one sorted writer makes of the
// backup with its images as references, then the sorted blob list, and the
// header names its length and digest.
TEST(CollectionArchiveV2Writer, ALargeManifestIsTheOneWritersBytes)
{
    QList<RecordItem> records;
    // 1,500 notes of 2,000 letters make 3,000,000 bytes. The other fields have to lift the
    // manifest past the 3,145,728 bytes asserted below.
    for (int n = 1; n <= 1500; ++n) {
        RecordItem record = copy(n);
        record.setNotes(QString(2000, QChar(u'a' + n % 26)));
        // 15 copies get a cover, but n % 300 is only ever 100, 200 or 0 for them, so there are
        // three different images and the writer has to merge the repeats.
        if (n % 100 == 0)
            record.setCustomCoverData(QByteArray("cover ") + QByteArray::number(n % 300));
        records.append(record);
    }
    const CollectionBackup backup(
        documentOf(records, { wanted(9001, 9002) }, { sold(9003) }), { { coverUrl, sharedImage() } }, Timestamp(7));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.sleeveboxbackup"_s);
    ASSERT_FALSE(CollectionArchiveV2::write(backup, path));
    const QByteArray written = fileBytes(path);

    QMap<QString, QByteArray> images;
    // The callback writes a reference in place of image bytes and collects the images by digest.
    // Equal images fall together, and the map's order is that of the blob list. The map fills
    // while the backup is encoded, so the list can only be written afterwards.
    JsonWriter expected(JsonWriter::KeyOrder::sorted, [&images](JsonWriter &writer, const QByteArray &bytes) {
        images.insert(sha256(bytes), bytes);
        writer.beginObject();
        writer.field("byteCount", qint64(bytes.size()));
        writer.field("sha256", sha256(bytes));
        writer.endObject();
    });
    expected.beginObject();
    expected.key("backup");
    backup.encode(expected);
    expected.key("blobs");
    expected.beginArray();
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        expected.beginObject();
        expected.field("byteCount", qint64(it.value().size()));
        expected.field("sha256", it.key());
        expected.endObject();
    }
    expected.endArray();
    expected.endObject();
    ASSERT_FALSE(expected.error());
    const QByteArray manifest = expected.takeBytes();
    ASSERT_GT(manifest.size(), 3 * 1'048'576);

    EXPECT_EQ(written.first(24), QByteArray("ZQ8-Sleevebox-Archive-2\n"));
    EXPECT_EQ(bigEndian(written, 24), quint64(manifest.size()));
    EXPECT_EQ(written.mid(32, 32), QCryptographicHash::hash(manifest, QCryptographicHash::Sha256));
    EXPECT_TRUE(written.mid(64, manifest.size()) == manifest);
    QByteArray blobs;
    // QMap gives its values in key order, so the region follows the same order as the list.
    for (const QByteArray &image : images)
        blobs += image;
    EXPECT_EQ(written.sliced(64 + manifest.size()), blobs);
    EXPECT_EQ(folderEntries(dir.path()), QStringList { u"large.sleeveboxbackup"_s });
}

TEST(CollectionArchiveV2Writer, LengthFieldIsBigEndianAndTheFileEndsAfterAManifestWithoutBlobs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"plain.sleeveboxbackup"_s);
    // Notes of the one copy bring the manifest to exactly 1,000 bytes.
    RecordItem record = copy(1);
    record.setNotes(QString());
    // Writes an archive of one copy over the one before and takes the manifest length from its
    // header.
    const auto manifestLength = [&](const RecordItem &item) {
        EXPECT_FALSE(CollectionArchiveV2::write(CollectionBackup(documentOf({ item }), {}, Timestamp(1)), path));
        return qsizetype(bigEndian(fileBytes(path), 24));
    };
    // Each n is one byte of JSON, so the missing bytes equal the letters needed: a manifest of 600
    // bytes without notes would get 400 of them.
    record.setNotes(QString(1000 - manifestLength(record), u'n'));
    ASSERT_EQ(manifestLength(record), 1000);
    const QByteArray bytes = fileBytes(path);
    // 1,000 is 3 × 256 + 232, so the last two bytes are 0x03 and 0xE8. With the lowest byte first,
    // the field would begin with E8.
    EXPECT_EQ(bytes.mid(24, 8), QByteArray::fromHex("00000000000003E8"));
    // The 64 bytes of header and 1,000 of manifest are the whole file, as there is no blob.
    EXPECT_EQ(bytes.size(), 1064);
    EXPECT_TRUE(bytes.endsWith("\"blobs\":[]}"));
}

TEST(CollectionArchiveV2Writer, RoundTripGivesBackTheSameBackup)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.sleeveboxbackup"_s);
    ASSERT_FALSE(CollectionArchiveV2::write(imageBackup(), path));
    const auto read = CollectionArchiveV2::process(path, true);
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    ASSERT_TRUE(read->has_value());
    EXPECT_TRUE(**read == imageBackup());
    // Without restoring, a success only says that the archive passed its checks; the optional
    // comes back empty.
    const auto verified = CollectionArchiveV2::process(path, false);
    ASSERT_TRUE(verified);
    EXPECT_FALSE(verified->has_value());
}

TEST(CollectionArchiveV2Writer, OneBlobOfAtMost256MebibytesAndOnlyNewBlobsCountAgainstTheLimits)
{
    CollectionArchiveV2::Artwork artwork({});
    // The hook reports through this pointer, which stays empty as long as the images fit.
    std::optional<CollectionBackupFailure> failure;
    const auto hook = artwork.encoderHook(&failure, {});
    JsonWriter writer;
    // The open array gives the references written by the hook a valid place in the JSON.
    writer.beginArray();
    hook(writer, zeroBytes(268'435'456));
    // The same bytes again add no second blob, as the single reference below shows.
    hook(writer, zeroBytes(268'435'456));
    EXPECT_FALSE(failure);
    EXPECT_EQ(artwork.sortedReferences().size(), 1);
    // One byte more than 256 MiB is too much for a single image, whatever the total.
    hook(writer, zeroBytes(268'435'457));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isBackupError(CollectionBackupError::Kind::ArchiveBackupTooLarge));
}

TEST(CollectionArchiveV2Writer, DistinctArtworkBeyondThePortableLimitIsRefused)
{
    CollectionArchiveV2::Artwork artwork({});
    std::optional<CollectionBackupFailure> failure;
    const auto hook = artwork.encoderHook(&failure, {});
    JsonWriter writer;
    writer.beginArray();
    // Eight distinct blobs of nearly 256 MiB and one of the 28 bytes left fill
    // the 2 GiB exactly; one byte more is refused.
    for (int i = 0; i < 8; ++i)
        hook(writer, zeroBytes(268'435'456 - i));
    // The eight sizes fall short of 256 MiB by 0 to 7 bytes, which also gives each its own digest.
    // Together they are 28 bytes below 2,147,483,648, and this blob fills that gap.
    hook(writer, QByteArray(28, 'z'));
    EXPECT_FALSE(failure);
    EXPECT_EQ(artwork.sortedReferences().size(), 9);
    hook(writer, "y");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isBackupError(CollectionBackupError::Kind::ArchiveBackupTooLarge));
}

TEST(CollectionArchiveV2Writer, ManifestPastTheEarlier64MebibyteLimitIsWrittenAndRestored)
{
    // A large library's manifest: 700 copies with 100,000-character notes.
    const CollectionBackup small = imageBackup();
    QList<RecordItem> records = small.document().records();
    // 700 notes of 100,000 letters make 70,000,000 bytes, above 67,108,864 but well below the
    // 268,435,456 that a manifest may have.
    for (int n = 10; n < 710; ++n) {
        RecordItem record = copy(n);
        record.setNotes(QString(100'000, QChar(u'a' + n % 26)));
        records.append(record);
    }
    LibraryDocument document = small.document();
    // The records of the small backup stay in the list, so images are restored along with the long
    // text.
    document.setRecords(records);
    const CollectionBackup large(document, small.cachedCovers(), small.createdAt());
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.sleeveboxbackup"_s);
    const auto failed = CollectionArchiveV2::write(large, path);
    ASSERT_FALSE(failed) << qPrintable(failed->message());
    // The first 32 bytes are enough, as the length ends there.
    EXPECT_GT(bigEndian(fileBytes(path).first(32), 24), 67'108'864u);
    const auto read = CollectionArchive::read(path);
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_TRUE(*read == large);
}

TEST(CollectionArchiveV2Writer, LimitTextSpeaksOfBackingUp)
{
    EXPECT_EQ(CollectionBackupFailure(CollectionBackupError::Kind::ArchiveBackupTooLarge).message(),
        u"This collection exceeds what an archive backup can hold: 256 MB of library data besides the images, "
        u"256 MB per image, and 100,000 or 2 GB of distinct images. No backup was written; the chosen file is "
        u"unchanged."_s);
}

TEST(CollectionArchiveV2Writer, FailedOrCancelledWriteKeepsTheOldArchiveAndNoReplacementFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"backup.sleeveboxbackup"_s);
    // The text is no archive, so any write that gets as far as this file would show.
    ASSERT_TRUE(writeFile(path, "old archive"));

    CollectionBackup unsupported(documentOf({ copy(1) }), {}, Timestamp(1));
    LibraryDocument document = unsupported.document();
    // The same version that the reader refuses as Unsupported must not be written either.
    document.setFormatVersion(20);
    const auto refused = CollectionArchiveV2::write(CollectionBackup(document, {}, Timestamp(1)), path);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isBackupError(CollectionBackupError::Kind::Unsupported));

    // Asks for the stop once the blob stage is reached, so the write is cancelled midway and not
    // before it begins. Repeated requests change nothing.
    CollectionArchiveV2::setStageHook([](CollectionArchiveV2::Stage stage, const QString &) {
        if (stage == CollectionArchiveV2::Stage::Blob)
            g_stopAtBlob.request_stop();
    });
    const auto stopped = CollectionArchiveV2::write(imageBackup(), path, g_stopAtBlob.get_token());
    // Removed before the assertions, which may leave the test early and would keep the hook active
    // for later writes.
    CollectionArchiveV2::setStageHook(nullptr);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(stopped->as<FileError>());
    EXPECT_EQ(stopped->as<FileError>()->kind(), FileError::Kind::Cancelled);

    // Checked after both failures: neither the refused nor the cancelled write may touch the old
    // file or leave anything beside it.
    EXPECT_EQ(fileBytes(path), QByteArray("old archive"));
    EXPECT_EQ(folderEntries(dir.path()), QStringList { u"backup.sleeveboxbackup"_s });
}
