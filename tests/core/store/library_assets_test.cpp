/*
 * These tests store images as blobs named by the SHA-256 of their bytes and read them back through
 * references made of that digest and a byte count. Encoding writes a blob or reuses the one
 * already there, and decoding refuses a blob that no longer matches its reference. Verification
 * passes, opened and closed around a group of calls, carry the decode budget's count and the
 * stamps of the blobs they met. Tests that need a reader with no memory of earlier writes make a
 * second object on the same folder.
 */
#include "core/store/library_assets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sleevebox::CollectionBackupError;
using sleevebox::FileError;
using sleevebox::LibraryAssets;
using sleevebox::StoreError;
using Reference = LibraryAssets::Reference;

namespace {

// Every test gets its own temporary folder, but the assets folder inside it does not exist at
// first. Encoding has to create it, and one test relies on its absence.
class LibraryAssetsTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.filePath(u"collection.json.assets"_s); }
    QString blob(const QString &digest) const { return folder() + u'/' + digest; }

    static void overwrite(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static bool isFileError(const StoreError &error, FileError::Kind kind) { return error.isFileError(kind); }

    QTemporaryDir m_dir;
};

const QByteArray kPhoto = QByteArray("\xff\xd8\xff\xe0 a small photo", 20);

} // namespace

TEST_F(LibraryAssetsTest, StoresEachImageOnceNamedByItsDigest)
{
    LibraryAssets assets(folder());
    // These are the well-known SHA-256 values of empty input and of "abc". Empty bytes are a valid
    // image here and get a blob of their own.
    const struct {
        QByteArray bytes;
        QString digest;
    } cases[] = {
        { QByteArray(), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s },
        { "abc", u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s },
    };
    for (const auto &c : cases) {
        const auto reference = assets.encode(c.bytes);
        ASSERT_TRUE(reference) << qPrintable(reference.error().message());
        EXPECT_EQ(*reference, (Reference { c.digest, c.bytes.size() }));
        EXPECT_EQ(contents(blob(c.digest)), c.bytes);
        const auto back = assets.decode(*reference);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.bytes);
    }

    // The same bytes again (as a second copy's photo) reuse the blob untouched.
    const auto first = assets.encode(kPhoto);
    ASSERT_TRUE(first);
    const auto stamp = sleevebox::FileStamp::read(blob(first->sha256));
    // The bytes are passed in a new array, so reuse has to come from equal content and not from
    // shared memory.
    const auto second = assets.encode(QByteArray(kPhoto.constData(), kPhoto.size()));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    // An equal stamp shows that the blob was not replaced or touched, which comparing its content
    // could not.
    EXPECT_EQ(*sleevebox::FileStamp::read(blob(first->sha256)), *stamp);
    // The three blobs are the empty one, "abc" and the photo. Hidden files are listed too, so a
    // left-over temporary file would raise the count.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(LibraryAssetsTest, MalformedReferencesFailBeforeTouchingTheFolder)
{
    LibraryAssets assets(folder()); // the folder does not exist
    const QString good = u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s;
    // Each row breaks one rule: upper case, 63 digits, 65 digits, a negative size, one byte more
    // than 512 MiB, and a character that is not hexadecimal.
    const Reference cases[] = {
        { u"BA7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s, 3 },
        { good.left(63), 3 },
        { good + u'0', 3 },
        { good, -1 },
        { good, 536'870'913 },
        { good.left(63) + u'g', 3 },
    };
    for (const Reference &reference : cases) {
        const auto result = assets.decode(reference);
        ASSERT_FALSE(result) << qPrintable(reference.sha256) << reference.byteCount;
        EXPECT_TRUE(isFileError(result.error(), FileError::Kind::Corrupt));
    }
    EXPECT_FALSE(QFile::exists(folder()));
}

TEST_F(LibraryAssetsTest, DamagedOrSwappedBlobsAreRefused)
{
    // The link in case 2 leads to the right bytes, so its refusal can only come from its being a
    // link. In case 1 the size still matches, so only the content can give the swap away.
    const auto damage = [&](const QString &path, int how) {
        switch (how) {
        case 0: // one byte short
            overwrite(path, kPhoto.chopped(1));
            break;
        case 1: // same size, other bytes
            overwrite(path, QByteArray(kPhoto.size(), 'x'));
            break;
        case 2: { // a link to a faithful copy
            const QString copy = path + u".copy"_s;
            overwrite(copy, kPhoto);
            QFile::remove(path);
            ASSERT_TRUE(QFile::link(copy, path));
            break;
        }
        case 3: // a folder in its place
            QFile::remove(path);
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        }
    };
    for (const bool privateCopies : { false, true }) {
        for (int how = 0; how < 4; ++how) {
            // The folder is emptied for each kind of damage, because encoding over a blob damaged
            // in the previous round would be refused.
            QDir(folder()).removeRecursively();
            LibraryAssets writer(folder());
            const auto reference = writer.encode(kPhoto);
            ASSERT_TRUE(reference);
            damage(blob(reference->sha256), how);

            LibraryAssets reader(folder());
            reader.setMapRecoveryCopies(privateCopies);
            reader.beginVerification(true);
            const auto result = reader.decode(*reference);
            // The pass is closed before the assertions, so a failing one can't leave it open.
            reader.endVerification();
            ASSERT_FALSE(result) << how;
            EXPECT_TRUE(isFileError(result.error(), FileError::Kind::Corrupt)) << how;
        }
    }
}

TEST_F(LibraryAssetsTest, ADamagedBlobIsRewrittenOnlyWithAPreserveFolder)
{
    LibraryAssets assets(folder());
    const auto reference = assets.encode(kPhoto);
    ASSERT_TRUE(reference);
    // The damaged bytes differ in length from the photo as well as in content, so neither copy can
    // be mistaken for the other below.
    const QByteArray damaged = QByteArray(kPhoto.size() + 3, 'd');
    overwrite(blob(reference->sha256), damaged);

    const auto refused = assets.encode(kPhoto);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isFileError(refused.error(), FileError::Kind::Corrupt));
    // A refused encode leaves the damaged blob exactly as found, so its bytes remain available for
    // a later repair.
    EXPECT_EQ(contents(blob(reference->sha256)), damaged);

    const QString preserve = m_dir.filePath(u"Recovery/X/Assets"_s);
    const auto repaired = assets.encode(kPhoto, preserve);
    ASSERT_TRUE(repaired) << qPrintable(repaired.error().message());
    EXPECT_EQ(contents(blob(reference->sha256)), kPhoto);
    // The damaged bytes are kept under the same digest name in the preserve folder, which did not
    // exist before the repair.
    EXPECT_EQ(contents(preserve + u'/' + reference->sha256), damaged);
}

TEST_F(LibraryAssetsTest, DecodeBudgetCountsEachImageOncePerPass)
{
    LibraryAssets writer(folder());
    const QByteArray other(100, 'o');
    const auto photo = writer.encode(kPhoto);
    const auto big = writer.encode(other);
    ASSERT_TRUE(photo && big);

    LibraryAssets reader(folder());
    // The budget leaves 99 bytes once the photo is counted. If each of the 50 decodes were
    // charged, it would run out early in the loop; the other image, at 100 bytes, is one byte too
    // large.
    reader.setDecodeBudget(kPhoto.size() + 99);
    reader.setMapRecoveryCopies(true);
    reader.beginVerification(false);
    for (int copy = 0; copy < 50; ++copy)
        ASSERT_TRUE(reader.decode(*photo)) << copy;
    EXPECT_EQ(reader.remainingDecodeBytes(), 99);
    const auto over = reader.decode(*big);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().as<CollectionBackupError>()->kind(), CollectionBackupError::Kind::SnapshotArtworkTooLarge);
    // Base64 images count against the same budget.
    const auto text = reader.decodeBase64(QString::fromLatin1(other.toBase64()));
    ASSERT_FALSE(text);
    // The error type matters: text that could not be decoded would give a file error, so this
    // shows that the budget refused it.
    EXPECT_TRUE(text.error().as<CollectionBackupError>());
    reader.endVerification();
}

TEST_F(LibraryAssetsTest, Base64ImagesAreReadStrictly)
{
    LibraryAssets assets(folder());
    // An empty result means the text must be refused. The refused rows lack padding, contain a
    // line break or a space, have padding in the middle, or use the URL-safe characters - and _.
    // Empty text is valid and gives empty bytes.
    const struct {
        QString text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        { u"YWJj"_s, QByteArray("abc") },
        { u"YWI="_s, QByteArray("ab") },
        { QString(), QByteArray() },
        { u"YWI"_s, std::nullopt },
        { u"YW\nJj"_s, std::nullopt },
        { u"YW Jj"_s, std::nullopt },
        { u"YW=j"_s, std::nullopt },
        { u"YWJj-_=="_s, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto result = assets.decodeBase64(c.text);
        if (c.bytes) {
            ASSERT_TRUE(result) << qPrintable(c.text);
            EXPECT_EQ(*result, *c.bytes);
        } else {
            ASSERT_FALSE(result) << qPrintable(c.text);
            EXPECT_TRUE(isFileError(result.error(), FileError::Kind::Corrupt));
        }
    }
}

TEST_F(LibraryAssetsTest, StampsDescribeTheBlobsOfTheLatestPass)
{
    LibraryAssets assets(folder());
    const auto a = assets.encode("image a");
    const auto b = assets.encode("image b");
    ASSERT_TRUE(a && b);

    assets.beginVerification(true);
    ASSERT_TRUE(assets.decode(*a));
    ASSERT_TRUE(assets.decode(*b));
    assets.endVerification();
    // Closing the pass keeps its stamps: both decoded blobs are still listed afterwards.
    EXPECT_EQ(assets.stamps().keys().size(), 2);

    assets.beginVerification(false);
    assets.reuseData(QList<QByteArray> { "image a" });
    // Encoding bytes that were offered for reuse must still record a stamp for their blob, or the
    // second pass would have none.
    ASSERT_TRUE(assets.encode("image a"));
    const auto stamps = assets.verificationStamps();
    assets.endVerification();
    EXPECT_EQ(stamps.keys(), QList<QString> { a->sha256 });
    // The second pass replaces the first one's stamps and does not add to them, so image b is gone
    // from the list although the first pass had recorded it.
    EXPECT_EQ(assets.stamps().keys(), QList<QString> { a->sha256 });
    EXPECT_EQ(stamps.value(a->sha256), *sleevebox::FileStamp::read(blob(a->sha256)));
}
