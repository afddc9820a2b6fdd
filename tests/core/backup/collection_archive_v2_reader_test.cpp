/*
 * Gives damaged, unusual and changing version 2 archives to the reader and checks which failure
 * comes out and that nothing is left on disk. The helpers split the stored archive at the length
 * in its header and can put a changed manifest behind a fresh length and digest. Damage to the raw
 * bytes therefore tests the header and the digests, while damage that is framed again tests the
 * rules for the content. The damage tests call process() both with and without restoring, as both
 * must refuse the same archives. A hook changes the file in the middle of a read.
 */
#include "core/backup/archive_input.h"
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"

#include "archive_samples.h"
#include "support/temporary_home.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Kind = CollectionBackupError::Kind;

QByteArray golden()
{
    return fileBytes(QStringLiteral(SLEEVEBOX_TEST_DATA "/backup/shared-cover-v2.sleeveboxbackup"));
}

// Reads the 8 length bytes from offset 24, highest first, so the archive must have at least 32
// bytes. Without uchar, bytes from 0x80 up could be sign-extended into the higher bits.
qsizetype manifestLength(const QByteArray &archive)
{
    quint64 value = 0;
    for (int i = 24; i < 32; ++i)
        value = (value << 8) | uchar(archive[i]);
    return qsizetype(value);
}

QByteArray manifestOf(const QByteArray &archive)
{
    return archive.mid(64, manifestLength(archive));
}

// The blobs joined end to end, or nothing if the archive ends with its manifest.
QByteArray regionOf(const QByteArray &archive)
{
    return archive.mid(64 + manifestLength(archive));
}

// Takes any number, so a header can declare a length that its file does not have.
QByteArray lengthField(quint64 length)
{
    QByteArray field;
    for (int shift = 56; shift >= 0; shift -= 8)
        field.append(char((length >> shift) & 0xff));
    return field;
}

// A well-framed archive around any manifest and blob region.
QByteArray archiveOf(
    const QByteArray &manifest, const QByteArray &region, const QByteArray &magic = "ZQ8-Sleevebox-Archive-2\n")
{
    // Length and digest are computed from the manifest as given, so a refusal comes from the
    // magic, the manifest's content or the region.
    return magic + lengthField(quint64(manifest.size()))
        + QCryptographicHash::hash(manifest, QCryptographicHash::Sha256) + manifest + region;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The entry goes first in the list and its bytes first in the region, so the other blobs still lie
// where the counts say. The comma after the entry needs a list that already holds a blob.
QByteArray withExtraBlob(const QByteArray &archive, const QByteArray &entry, const QByteArray &bytes)
{
    QByteArray manifest = manifestOf(archive);
    manifest.replace("\"blobs\":[", QByteArray("\"blobs\":[" + entry + ','));
    return archiveOf(manifest, bytes + regionOf(archive));
}

// Paths are relative to the folder, so the folder's own name cannot match a later search. Hidden
// and system entries count too, and sorting makes the result independent of directory order.
QStringList everythingIn(const QString &path)
{
    QStringList found;
    QDirIterator it(
        path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(path).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// One damaged archive with the failure expected of it, which is the same whether process()
// restores or not.
struct Damage {
    const char *name;
    QByteArray bytes;
    std::optional<Kind> kind; // nothing: another kind of failure (JSON)
};

} // namespace

TEST(CollectionArchiveV2Reader, DamagedArchivesGiveNoBackupAndLeaveNothingBehind)
{
    const test::TemporaryHome home;
    const QByteArray valid = golden();
    ASSERT_FALSE(valid.isEmpty());
    const QByteArray manifest = manifestOf(valid);
    const QByteArray region = regionOf(valid);
    const QByteArray emptyHash = sha256("").toLatin1();

    // Byte 100 of the file is byte 36 of the manifest, so the digest in the header no longer
    // matches.
    QByteArray manifestBit = valid;
    manifestBit[100] = char(manifestBit[100] ^ 0x04);
    // The third byte from the end lies in the region. The header digest still holds, so the blob's
    // own digest has to catch the change.
    QByteArray blobBit = valid;
    blobBit[blobBit.size() - 3] = char(blobBit[blobBit.size() - 3] ^ 0x01);
    QByteArray zeroLength = valid;
    zeroLength.replace(24, 8, lengthField(0));
    // 268,435,457 is 256 MiB and one byte.
    QByteArray overLength = valid;
    overLength.replace(24, 8, lengthField(268'435'457));
    // The digest changes in the references and in the blob list alike, so the two still agree and
    // only the letter case is wrong.
    QByteArray upperCase = manifest;
    upperCase.replace(emptyHash, emptyHash.toUpper());
    // References and list entry change together here too, so -1 is refused for itself and not as a
    // mismatch.
    QByteArray negative = manifest;
    negative.replace("{\"byteCount\":0,", "{\"byteCount\":-1,");
    // The first reference to the empty blob is the one inside the backup.
    QByteArray otherCount = manifest;
    const QByteArray emptyReference = "{\"byteCount\":0,\"sha256\":\"" + emptyHash + "\"}";
    const qsizetype inBackup = otherCount.indexOf(emptyReference);
    ASSERT_LT(inBackup, otherCount.indexOf("\"blobs\":"));
    // Replaces the 15 characters of {"byteCount":0, in this place only: the backup now says 1 byte
    // while the blob list still says 0.
    otherCount.replace(inBackup, 15, "{\"byteCount\":1,");
    QByteArray twenty = manifest;
    twenty.replace("\"formatVersion\":19", "\"formatVersion\":20");
    QByteArray unknownVersion = valid;
    unknownVersion[22] = '3';

    // The 100-byte file declares 67,108,864 bytes, which is within the 256 MiB limit, so it is
    // Invalid for being too short and not ArchiveV2TooLarge. The last case has a correct header
    // and digest, so it fails only when the JSON is decoded, with a CodingError.
    const Damage cases[] = {
        { "an appended byte", valid + 'x', Kind::Invalid },
        { "a flipped bit in the manifest", manifestBit, Kind::Invalid },
        { "a flipped bit in a blob", blobBit, Kind::Invalid },
        { "a manifest length of 0", zeroLength, Kind::ArchiveV2TooLarge },
        { "a manifest length past 256 MiB", overLength, Kind::ArchiveV2TooLarge },
        { "the version 1 magic", archiveOf(manifest, region, "ZQ8-Sleevebox-Archive-1\n"), Kind::Unsupported },
        { "an unknown version", unknownVersion, Kind::Unsupported },
        { "a library format version of 20", archiveOf(twenty, region), Kind::Unsupported },
        { "an upper-case digest", archiveOf(upperCase, region), Kind::Invalid },
        { "a repeated digest", withExtraBlob(valid, "{\"byteCount\":0,\"sha256\":\"" + emptyHash + "\"}", QByteArray()),
            Kind::Invalid },
        { "a negative byteCount", archiveOf(negative, region), Kind::Invalid },
        { "a reference with another byteCount", archiveOf(otherCount, region), Kind::Invalid },
        { "an unreferenced blob",
            withExtraBlob(valid, "{\"byteCount\":5,\"sha256\":\"" + sha256("extra").toLatin1() + "\"}", "extra"),
            Kind::Invalid },
        { "an empty file", QByteArray(), Kind::Invalid },
        { "a file cut inside the header", valid.first(40), Kind::Invalid },
        { "a file cut inside a blob", valid.chopped(2), Kind::Invalid },
        { "a 100-byte file declaring a 64 MiB manifest",
            QByteArray(QByteArray("ZQ8-Sleevebox-Archive-2\n") + lengthField(67'108'864)).leftJustified(100, 'x'),
            Kind::Invalid },
        { "a manifest that is no JSON object", archiveOf("[1,2]", QByteArray()), std::nullopt },
    };
    for (const Damage &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"damaged.sleeveboxbackup"_s);
        ASSERT_TRUE(writeFile(path, c.bytes));
        // Verifying alone must find the same damage as restoring.
        for (const bool restoring : { false, true }) {
            const auto result = CollectionArchiveV2::process(path, restoring);
            ASSERT_FALSE(result) << c.name;
            if (c.kind) {
                EXPECT_TRUE(result.error().isBackupError(*c.kind))
                    << c.name << ": " << qPrintable(result.error().message());
            } else {
                EXPECT_TRUE(result.error().as<CodingError>()) << c.name;
            }
        }
        const auto read = CollectionArchive::read(path);
        EXPECT_FALSE(read) << c.name;
        // The archive must still be alone in its folder and unchanged: reading writes neither
        // beside it nor into it.
        EXPECT_EQ(everythingIn(dir.path()), QStringList { u"damaged.sleeveboxbackup"_s }) << c.name;
        EXPECT_EQ(fileBytes(path), c.bytes) << c.name;
    }
    // No scratch or blob file anywhere in the home either.
    for (const QString &entry : everythingIn(home.path()))
        EXPECT_FALSE(entry.contains(u"Sleevebox"_s) || entry.contains(u"sleevebox-archives/"_s)) << qPrintable(entry);
}

TEST(CollectionArchiveV2Reader, SafetyLimitTextNamesTheMetadataAndBlobLimits)
{
    EXPECT_EQ(CollectionBackupFailure(Kind::ArchiveV2TooLarge).message(),
        u"This archive exceeds its safety limits: 256 MB of metadata or 256 MB per image blob. Nothing was restored."_s);
}

TEST(CollectionArchiveV2Reader, ZeroLengthBlobIsRestoredAsEmptyBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"golden.sleeveboxbackup"_s);
    ASSERT_TRUE(writeFile(path, golden()));
    // The result holds an optional backup, which restoring fills, hence the double dereference
    // below.
    const auto read = CollectionArchiveV2::process(path, true);
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    const RecordItem third = (*read)->document().records().at(2);
    // The cover must be present and empty, because a cover of zero bytes is not the same as no
    // cover.
    ASSERT_TRUE(third.customCoverData());
    EXPECT_TRUE(third.customCoverData()->isEmpty());
    EXPECT_TRUE(**read == imageBackup());
}

TEST(CollectionArchiveV2Reader, LinkedOrMissingArchiveIsRefusedByTheStamp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"golden.sleeveboxbackup"_s);
    ASSERT_TRUE(writeFile(path, golden()));
    const QString link = dir.filePath(u"link.sleeveboxbackup"_s);
    ASSERT_TRUE(QFile::link(path, link));
    // The link leads to a valid archive, so it is refused for being a link. All three paths give a
    // FileError, not a backup error about the content.
    for (const QString &refused : { link, dir.filePath(u"missing"_s), dir.path() }) {
        const auto result = CollectionArchiveV2::process(refused, true);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().as<FileError>()) << qPrintable(refused);
    }
}

TEST(CollectionArchiveV2Reader, ArtworkLimitTextNamesTheFixedPortableLimit)
{
    // The same text on every machine: it names no memory of this one.
    EXPECT_EQ(CollectionBackupFailure(Kind::ArchiveArtworkTooLarge).message(),
        u"This archive exceeds its safety limit of 2 GB of unique artwork, which every computer accepts. "
        u"Keep the original library and its image folders. Nothing was restored."_s);
    // validate() works on the declared sizes, so no blob bytes are needed. Eight blobs of
    // 268,435,456 bytes make 2,147,483,648, exactly 2 GiB, and pass; the ninth, of 1 byte, goes
    // over.
    CollectionArchiveV2::Index index;
    for (int i = 0; i < 8; ++i)
        index.blobs.append({ sha256(QByteArray::number(i)), 268'435'456 });
    EXPECT_FALSE(index.validate());
    index.blobs.append({ sha256("over"), 1 });
    const auto over = index.validate();
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->isBackupError(Kind::ArchiveArtworkTooLarge));
}

TEST(CollectionArchiveV2Reader, FileGrowingOrCutWhileReadIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"golden.sleeveboxbackup"_s);
    ASSERT_TRUE(writeFile(path, golden()));
    // The untouched file must restore first, so that the failures below can only come from the
    // change made by the hook.
    ASSERT_TRUE(CollectionArchiveV2::process(path, true));

    struct Case {
        const char *name;
        ArchiveFiles::ManifestReadHook change;
        Kind kind;
    };
    // A byte that appears during the read gives CollectionChanged, whereas the same byte there
    // from the start gives Invalid. The cut keeps the 64-byte header and the whole manifest, so
    // the listed blobs have no bytes left.
    const Case cases[] = {
        { "a byte appended after the manifest was read",
            [](const QString &file) {
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::Append));
                out.write("x");
            },
            Kind::CollectionChanged },
        { "blobs cut off after the manifest was read",
            [](const QString &file) { ASSERT_TRUE(QFile::resize(file, 64 + manifestLength(golden()))); },
            Kind::Invalid },
    };
    for (const Case &c : cases) {
        for (const bool restoring : { false, true }) {
            // The hook of the round before has changed the file, so each round starts from a fresh
            // one.
            ASSERT_TRUE(writeFile(path, golden()));
            ArchiveFiles::setManifestReadHook(c.change);
            const auto read = CollectionArchiveV2::process(path, restoring);
            // Taken off before the assertions: a failed ASSERT returns at once and would leave the
            // hook in place for later reads.
            ArchiveFiles::setManifestReadHook(nullptr);
            ASSERT_FALSE(read) << c.name;
            EXPECT_TRUE(read.error().isBackupError(c.kind)) << c.name << ": " << qPrintable(read.error().message());
        }
    }
}
