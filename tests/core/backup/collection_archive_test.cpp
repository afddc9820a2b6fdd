/*
 * Checks that archives of both versions give back the same backup and that broken ones are refused
 * with the right kind of failure. Version 1 archives are built by the helpers here: a manifest and
 * a blob region get a 64-byte header in front, and an edited manifest is framed again so that a
 * case reaches the check it is about instead of stopping at the digest. The results are compared
 * with two stored archives or with an expected failure. Tests that read, encode or decode an
 * archive take a temporary home first, which keeps cached files out of the real one.
 */
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"
#include "core/backup/library_sync_artwork.h"

#include "archive_samples.h"
#include "support/temporary_home.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Kind = CollectionBackupError::Kind;

const QString goldenV1 = QStringLiteral(SLEEVEBOX_TEST_DATA "/backup/shared-cover-v1.sleeveboxbackup");
const QString goldenV2 = QStringLiteral(SLEEVEBOX_TEST_DATA "/backup/shared-cover-v2.sleeveboxbackup");

// Puts together 24 bytes of magic, the manifest length in 8 bytes and the 32-byte SHA-256 of the
// manifest, so the manifest starts at byte 64. The digest does not cover the region.
QByteArray framed(const QByteArray &manifest, const QByteArray &region)
{
    QByteArray bytes = "ZQ8-Sleevebox-Archive-1\n";
    // The highest byte goes first: a manifest of 1,000 bytes gives six zero bytes, then 0x03 and
    // 0xE8.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((quint64(manifest.size()) >> shift) & 0xff));
    return bytes + QCryptographicHash::hash(manifest, QCryptographicHash::Sha256) + manifest + region;
}

// A version-1 archive as older versions wrote them: the stripped backup with
// its artwork map, and the blobs in hash order.
QByteArray versionOne(const CollectionBackup &backup, const std::function<void(JsonWriter &)> &extraBlob = {})
{
    const auto extracted = LibrarySyncArtwork::extract(backup);
    EXPECT_TRUE(extracted);
    JsonWriter writer;
    writer.beginObject();
    writer.key("artwork");
    extracted->references.encode(writer);
    writer.key("backup");
    extracted->backup.encode(writer);
    writer.key("blobs");
    writer.beginArray();
    QStringList hashes = extracted->blobs.keys();
    hashes.sort();
    // The bytes are joined in the order of the entries, which carry no offset: a blob starts where
    // the counts before it add up to.
    QByteArray region;
    for (const QString &hash : hashes) {
        writer.beginObject();
        writer.field("byteCount", qint64(extracted->blobs.value(hash).size()));
        writer.field("hash", hash);
        writer.endObject();
        region += extracted->blobs.value(hash);
    }
    // An extra entry brings no bytes into the region, so the counts only still add up to the
    // region's size if its byteCount is 0.
    if (extraBlob)
        extraBlob(writer);
    writer.endArray();
    writer.endObject();
    return framed(writer.takeBytes(), region);
}

// The archive with its manifest text edited and framed again.
QByteArray edited(const QByteArray &archive, const QByteArray &before, const QByteArray &after)
{
    // Bytes 24 to 31 hold the manifest length. Without uchar, a byte of 0x80 or more could turn
    // negative and set all the higher bits.
    quint64 length = 0;
    for (int i = 24; i < 32; ++i)
        length = (length << 8) | uchar(archive[i]);
    QByteArray manifest = archive.mid(64, qsizetype(length));
    // An edit that matches nothing would leave a valid archive and test nothing. The replacement
    // then changes every occurrence.
    EXPECT_TRUE(manifest.contains(before)) << before.constData();
    manifest.replace(before, after);
    // The new length and digest let the reader get past the header and judge the edited content.
    // The result has the version 1 magic, so only version 1 archives can be edited here.
    return framed(manifest, archive.mid(64 + qsizetype(length)));
}

// Goes through a file because read() takes a path. The folder is deleted when dir leaves scope,
// after the result has been made.
Result<CollectionBackup, CollectionBackupFailure> readBytes(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"archive.sleeveboxbackup"_s);
    EXPECT_TRUE(writeFile(path, bytes));
    return CollectionArchive::read(path);
}

bool failsWith(const Result<CollectionBackup, CollectionBackupFailure> &result, Kind kind)
{
    // The first test keeps error() from being called on a success.
    return !result && result.error().isBackupError(kind);
}

// Only sizes are declared, with no bytes behind them, so a budget of a gigabyte costs no memory.
// Each index gives its own digest and its own cached cover link, so no blob is repeated or left
// without a reference.
CollectionArchive::Manifest manifestWithBlobs(const QList<qint64> &counts)
{
    CollectionArchive::Manifest manifest { {}, CollectionBackup(documentOf({ copy(1) }), {}, Timestamp(1)), {} };
    for (int i = 0; i < counts.size(); ++i) {
        const QString hash = LibrarySyncArtwork::digest(QByteArray::number(i));
        manifest.artwork.cached.insert(u"https://example.com/%1"_s.arg(i), hash);
        manifest.blobs.append({ hash, counts[i] });
    }
    return manifest;
}

} // namespace

TEST(CollectionArchive, ReadsBothVersionsIntoTheSameBackup)
{
    const test::TemporaryHome home;
    const QByteArray one = versionOne(imageBackup());
    // With the variable set, the stored file is rewritten before it is compared, so the comparison
    // then holds by construction.
    if (qEnvironmentVariableIsSet("SLEEVEBOX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(writeFile(goldenV1, one));
    }
    EXPECT_EQ(one, fileBytes(goldenV1));
    // Both files hold the same backup, and decoding from memory must agree with reading from a
    // path.
    for (const QString &path : { goldenV1, goldenV2 }) {
        const auto read = CollectionArchive::read(path);
        ASSERT_TRUE(read) << qPrintable(path) << qPrintable(read.error().message());
        EXPECT_TRUE(*read == imageBackup()) << qPrintable(path);
        const auto decoded = CollectionArchive::decode(fileBytes(path));
        ASSERT_TRUE(decoded) << qPrintable(decoded.error().message());
        EXPECT_TRUE(*decoded == *read);
    }
    // Each reader refuses the other's files.
    EXPECT_FALSE(CollectionArchiveV2::process(goldenV1, true));
    const auto v1OfV2 = CollectionArchive::process(goldenV2, true);
    ASSERT_FALSE(v1OfV2);
    EXPECT_TRUE(v1OfV2.error().isBackupError(Kind::Unsupported));
}

TEST(CollectionArchive, EncodedBytesAreTheVersionTwoFileAndDecodeBack)
{
    const test::TemporaryHome home;
    const auto bytes = CollectionArchive::encoded(imageBackup());
    ASSERT_TRUE(bytes) << qPrintable(bytes.error().message());
    EXPECT_EQ(*bytes, fileBytes(goldenV2));
    const auto decoded = CollectionArchive::decode(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == imageBackup());
    // Nothing of the round trip stays in the cache.
    EXPECT_TRUE(QDir(home.path() + u"/.cache/sleevebox-archives"_s)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(CollectionArchive, InMemoryArchivesStayWithinTheBackupLimit)
{
    const test::TemporaryHome home;
    // One byte over the limit is refused for its size: the kind is ArchiveRequiresFile, not
    // Invalid.
    const auto refused = CollectionArchive::decode(zeroBytes(CollectionBackupError::maximumBytes + 1));
    EXPECT_TRUE(failsWith(refused, Kind::ArchiveRequiresFile));
}

TEST(CollectionArchive, StartsOfFilesPickTheReaderOrAreRefused)
{
    const test::TemporaryHome home;
    QByteArray three = fileBytes(goldenV2);
    // The version digit is at index 22, just before the newline that ends the 24-byte magic.
    three[22] = '3';
    // No bytes, or only a part of the magic, are Invalid. A complete start with another version
    // digit is Unsupported, and so is a JSON backup.
    const struct {
        const char *name;
        QByteArray bytes;
        Kind kind;
    } cases[] = {
        { "empty", QByteArray(), Kind::Invalid },
        { "ten bytes", "ZQ8-Sleeve", Kind::Invalid },
        { "version 3", three, Kind::Unsupported },
        { "a JSON backup", "{\"kind\":\"ZQ8-Sleevebox-Backup\",\"payload\":\"\"}", Kind::Unsupported },
    };
    for (const auto &c : cases)
        EXPECT_TRUE(failsWith(readBytes(c.bytes), c.kind)) << c.name;
}

TEST(CollectionArchive, VersionOneManifestRules)
{
    const test::TemporaryHome home;
    const QByteArray plain = versionOne(CollectionBackup(documentOf({ copy(1) }), {}, Timestamp(1)));
    const QByteArray extra = "extra";
    // Adds a digest that nothing refers to. Its 0 bytes keep the counts in step with the region.
    const auto unreferenced = [&](JsonWriter &writer) {
        writer.beginObject();
        writer.field("byteCount", qint64(0));
        writer.field("hash", LibrarySyncArtwork::digest(extra));
        writer.endObject();
    };
    const QByteArray one = fileBytes(goldenV1);
    // The flipped byte lies in the region, outside the manifest digest, so it has to be found
    // through the blob's own hash. An empty kind stands for LibrarySyncError::invalid, expected
    // for the owned list: adding "x" puts in one entry, while the last case puts in two, an id and
    // a digest, so that only the repeated id is wrong.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<Kind> kind;
    } cases[] = {
        { "format version 20", edited(plain, "\"formatVersion\":19", "\"formatVersion\":20"), Kind::Unsupported },
        { "format version 0", edited(plain, "\"formatVersion\":19", "\"formatVersion\":0"), Kind::Unsupported },
        { "a blob nobody refers to", versionOne(imageBackup(), unreferenced), Kind::Invalid },
        { "a byte after the last blob", one + 'x', Kind::Invalid },
        { "a flipped blob byte", one.chopped(1) + char(one.back() ^ 1), Kind::Invalid },
        { "an odd owned list", edited(one, "\"owned\":[\"", "\"owned\":[\"x\",\""), std::nullopt },
        { "an owned id twice",
            edited(one, "\"owned\":[\"00000000-0000-4000-8000-000000000001\",",
                "\"owned\":[\"00000000-0000-4000-8000-000000000002\",\"" + LibrarySyncArtwork::digest(extra).toLatin1()
                    + "\",\"00000000-0000-4000-8000-000000000001\","),
            std::nullopt },
    };
    for (const auto &c : cases) {
        const auto result = readBytes(c.bytes);
        ASSERT_FALSE(result) << c.name;
        if (c.kind) {
            EXPECT_TRUE(result.error().isBackupError(*c.kind)) << c.name << qPrintable(result.error().message());
        } else {
            ASSERT_TRUE(result.error().as<LibrarySyncError>()) << c.name << qPrintable(result.error().message());
            EXPECT_EQ(*result.error().as<LibrarySyncError>(), LibrarySyncError::invalid);
        }
    }
}

TEST(CollectionArchive, VersionOneBlobBudget)
{
    // This is 256 MiB, the most for one blob. Four of them make 1,073,741,824 bytes, which still
    // fits; a fifth blob of 1 byte goes over, while one of 0 bytes does not. A negative count is
    // refused with the same kind as one that is too large.
    const qint64 full = 268'435'456;
    const struct {
        QList<qint64> counts;
        std::optional<Kind> kind;
    } cases[] = {
        { { full + 1 }, Kind::ArchiveTooLarge },
        { { -1 }, Kind::ArchiveTooLarge },
        { { full, full, full, full }, std::nullopt },
        { { full, full, full, full, 1 }, Kind::ArchiveTooLarge },
        { { full, full, full, full, 0 }, std::nullopt },
    };
    for (const auto &c : cases) {
        // validate() returns a failure or nothing, so an empty result means that the manifest is
        // accepted.
        const auto failure = manifestWithBlobs(c.counts).validate();
        if (c.kind) {
            ASSERT_TRUE(failure) << c.counts.size();
            EXPECT_TRUE(failure->isBackupError(*c.kind));
        } else {
            EXPECT_FALSE(failure) << qPrintable(failure->message());
        }
    }
}
