/*
 * These tests cover reading files under a size limit, whole or in pieces, and recognising their
 * content by a digest taken over blocks. Whole reads, releasable reads and reads in pieces are
 * held to the same rules: a size up to the limit passes, and anything but a regular file is
 * refused. Files are also changed between opening and reading, through a hook that is set just
 * before the open and cleared just after it. The remaining tests look at the memory behind the
 * buffers, namely which pages a release gives back and which flags the kernel reports for the
 * mapping.
 */
#include "core/store/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using sleevebox::BoundedFile;
using sleevebox::BlockDigest;
using sleevebox::BlockDigester;
using sleevebox::FileError;

TEST(BoundedFileTest, ReadsOnlyPlainFilesWithinTheLimit)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(u"ten"_s, "0123456789");
    write(u"empty"_s, QByteArray());
    ASSERT_TRUE(QFile::link(dir.filePath(u"ten"_s), dir.filePath(u"link"_s)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600), 0);

    using Kind = FileError::Kind;
    // An empty failure means the read must succeed. The limit is inclusive: ten bytes pass with a
    // limit of 10 and fail with 9, and an empty file passes with a limit of 0.
    const struct {
        QString name;
        qint64 limit;
        BoundedFile::Links links;
        std::optional<Kind> failure;
    } cases[] = {
        { u"ten"_s, 10, BoundedFile::Links::Refuse, std::nullopt },
        { u"ten"_s, 9, BoundedFile::Links::Refuse, Kind::TooLarge },
        { u"empty"_s, 0, BoundedFile::Links::Refuse, std::nullopt },
        { u"missing"_s, 10, BoundedFile::Links::Refuse, Kind::NotFound },
        { u"link"_s, 10, BoundedFile::Links::Refuse, Kind::NotRegularFile },
        { u"link"_s, 10, BoundedFile::Links::Follow, std::nullopt },
        { u"folder"_s, 10, BoundedFile::Links::Follow, Kind::NotRegularFile },
        // A pipe would block a naive reader forever.
        { u"pipe"_s, 10, BoundedFile::Links::Follow, Kind::NotRegularFile },
    };
    for (const auto &c : cases) {
        const auto result = BoundedFile::read(dir.filePath(c.name), c.limit, c.links);
        // The releasable form reads by the same rules.
        const auto releasable = BoundedFile::readReleasable(dir.filePath(c.name), c.limit, c.links);
        if (c.failure) {
            ASSERT_FALSE(result) << qPrintable(c.name);
            EXPECT_EQ(result.error().kind(), *c.failure) << qPrintable(c.name);
            EXPECT_FALSE(result.error().message().isEmpty());
            ASSERT_FALSE(releasable) << qPrintable(c.name);
            EXPECT_EQ(releasable.error().kind(), *c.failure) << qPrintable(c.name);
        } else {
            ASSERT_TRUE(result) << qPrintable(c.name) << qPrintable(result.error().message());
            // QFileInfo follows links, so for the followed link this compares with the ten bytes
            // of its target.
            EXPECT_EQ(result->size(), QFileInfo(dir.filePath(c.name)).size());
            ASSERT_TRUE(releasable) << qPrintable(c.name);
            EXPECT_EQ(releasable->bytes(), *result);
        }
    }
}

TEST(BoundedFileTest, ReleasedPartsGiveBackOnlyWholePagesInside)
{
    QTemporaryDir dir;
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    QByteArray bytes(4 * page, 'a');
    // No byte of the pattern is zero, so a page that was given back can't be mistaken for one that
    // still holds its content.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char('a' + i % 26);
    QFile file(dir.filePath(u"big"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const auto buffer = BoundedFile::readReleasable(file.fileName(), bytes.size());
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->bytes(), bytes);
    // From the middle of page 0 to the middle of page 3: pages 1 and 2 go.
    const QByteArray view = buffer->bytes();
    // With 4096-byte pages the range runs from 2048 to 14336. The whole pages inside it cover 4096
    // to 12288, and the half pages at both ends have to survive because the bytes beside them may
    // still be in use.
    buffer->release(QByteArrayView(view.constData() + page / 2, 3 * page));
    EXPECT_EQ(view.left(page), bytes.left(page));
    // Pages given back read as zeros. Seeing that through the view taken before the release also
    // shows that the view shares the buffer's memory instead of holding a copy.
    EXPECT_EQ(view.mid(page, 2 * page), QByteArray(2 * page, '\0'));
    EXPECT_EQ(view.mid(3 * page), bytes.mid(3 * page));
    // Parts that are not the buffer's are ignored.
    buffer->release(QByteArrayView(bytes));
    EXPECT_EQ(view.left(page), bytes.left(page));
}

TEST(BoundedFileTest, HoldsChecksTheWholeFileInChunksAgainstADigest)
{
    QTemporaryDir dir;
    // Larger than one chunk, so a difference past the first one must be found.
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    big[big.size() - 1] = 'y';
    QByteArray bigChanged = big;
    // The changed byte lies past 2 MiB in a file of 3 MiB and 17 bytes, while the size stays
    // equal, so only reading that far can tell the two apart.
    bigChanged[2 * 1024 * 1024 + 5] = 'z';
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(u"big"_s, big);
    write(u"short"_s, "0123");
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));

    using Kind = FileError::Kind;
    // An empty expectation stands for a file that should not exist: a missing file then holds, and
    // an existing one does not. A folder is an error and not a plain no, so its row has a failure
    // in place of an answer.
    const struct {
        QString name;
        std::optional<QByteArray> expected;
        std::optional<bool> holds;
        std::optional<Kind> failure;
    } cases[] = {
        { u"big"_s, big, true, std::nullopt },
        { u"big"_s, bigChanged, false, std::nullopt },
        { u"big"_s, big.left(big.size() - 1), false, std::nullopt },
        { u"short"_s, QByteArray("0123"), true, std::nullopt },
        { u"short"_s, QByteArray("0124"), false, std::nullopt },
        { u"short"_s, std::nullopt, false, std::nullopt },
        { u"missing"_s, std::nullopt, true, std::nullopt },
        { u"missing"_s, QByteArray("0123"), false, std::nullopt },
        { u"folder"_s, QByteArray(), std::nullopt, Kind::NotRegularFile },
    };
    // Both ways of checking must agree: with a receiver for the bytes that are read, and with an
    // empty function, where nothing is handed on.
    for (const bool copying : { true, false }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << qPrintable(c.name) << (copying ? " copied" : " in blocks"));
            // What is read is also handed on: a file that holds the bytes gives them whole.
            QByteArray copied;
            std::function<void(QByteArrayView)> copy;
            if (copying)
                copy = [&copied](QByteArrayView part) { copied.append(part); };
            const auto result = BoundedFile::holds(dir.filePath(c.name),
                c.expected ? std::optional<BlockDigest>(BlockDigest::of(*c.expected)) : std::nullopt, 1 << 30,
                BoundedFile::Links::Refuse, copy);
            if (c.failure) {
                ASSERT_FALSE(result);
                EXPECT_EQ(result.error().kind(), *c.failure);
            } else {
                ASSERT_TRUE(result);
                EXPECT_EQ(*result, *c.holds);
                // Copied bytes are compared only after a yes. After a no, this test makes no
                // demand on what the receiver got.
                if (*result && c.expected && copying) {
                    EXPECT_EQ(copied, *c.expected);
                }
            }
        }
    }
}

TEST(BoundedFileTest, ADigestOfBlocksIsTheSameWhicheverWayTheBytesCome)
{
    const qsizetype block = BlockDigest::blockBytes;
    QByteArray bytes(5 * block + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    // The sizes sit on and around block borders, where an unfinished block or an extra empty one
    // would show. Size 0 never enters the adding loop, so a digester that was given nothing must
    // still equal the digest of empty bytes.
    for (const qsizetype size : { qsizetype(0), qsizetype(1), block - 1, block, block + 1, 4 * block, bytes.size() }) {
        const QByteArrayView whole = QByteArrayView(bytes).first(size);
        const BlockDigest expected = BlockDigest::of(whole);
        EXPECT_EQ(expected.size, size);
        for (const qsizetype piece : { qsizetype(1000), block - 7, block, 3 * block + 1 }) {
            BlockDigester digester;
            // The last piece is cut to what is left: one block in pieces of block - 7 arrives as
            // block - 7 bytes and then 7. Pieces of 3 * block + 1 cross several borders in a
            // single call.
            for (qsizetype at = 0; at < size; at += piece)
                digester.add(whole.sliced(at, std::min(piece, size - at)));
            EXPECT_EQ(digester.result(), expected) << size << " in pieces of " << piece;
        }
    }
    // One byte anywhere, or one byte more, is another digest.
    QByteArray changed = bytes;
    // Flipping the lowest bit always changes the byte, whatever value the pattern gave it.
    changed[3 * block + 11] ^= 1;
    EXPECT_NE(BlockDigest::of(changed), BlockDigest::of(bytes));
    EXPECT_NE(BlockDigest::of(QByteArray(bytes).append('\0')), BlockDigest::of(bytes));
}

// A file read in pieces: the same bytes and rules as a whole read, its digest
// taken on the way, a file cut or grown past the limit once open as a whole
// read finds it.
TEST(BoundedFileTest, AFileInPiecesReadsAsTheWholeFile)
{
    using sleevebox::FileInPieces;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"file"_s);
    QByteArray bytes;
    // Counting numbers written as text do not repeat with a fixed period, so a piece placed at the
    // wrong offset would change the content. The loop stops once there are at least three blocks
    // and five bytes, which leaves an unfinished block at the end.
    for (int i = 0; bytes.size() < 3 * BlockDigest::blockBytes + 5; ++i)
        bytes += QByteArray::number(i) + ' ';
    const auto write = [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write();
    for (const qsizetype window : { qsizetype(4096), qsizetype(65536), FileInPieces::defaultWindow }) {
        auto opened = FileInPieces::open(path, bytes.size(), BoundedFile::Links::Refuse, window);
        ASSERT_TRUE(opened);
        FileInPieces &file = **opened;
        EXPECT_EQ(file.openedSize(), bytes.size());
        // Asked for a little at a time, the bytes come at least that far.
        for (qsizetype wanted = 1; wanted < bytes.size(); wanted += 1'000'003)
            EXPECT_GE(file.fill(wanted), wanted);
        // The loop may stop short of the end, so finishing has to bring in the rest before the
        // digest and the size describe the whole file.
        const auto digest = file.finish();
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, BlockDigest::of(bytes));
        EXPECT_EQ(file.size(), bytes.size());
        EXPECT_EQ(QByteArrayView(file.data(), file.size()), QByteArrayView(bytes));
    }
    EXPECT_EQ(FileInPieces::open(path, bytes.size() - 1).error().kind(), FileError::Kind::TooLarge);
    EXPECT_EQ(FileInPieces::open(dir.filePath(u"missing"_s), 10).error().kind(), FileError::Kind::NotFound);
    EXPECT_EQ(FileInPieces::open(dir.path(), 10).error().kind(), FileError::Kind::NotRegularFile);

    // The size is compared only for the row that succeeds. Cutting to 100 bytes gives a shorter
    // read and no error, whereas growing to 64 MiB passes the 32 MiB limit used below and must
    // fail.
    const struct {
        const char *name;
        BoundedFile::OpenedHook change;
        bool stopEarly;
        std::optional<FileError::Kind> failure;
        qsizetype size;
    } changes[] = {
        { "cut", [](const QString &file) { QFile::resize(file, 100); }, false, std::nullopt, 100 },
        { "grown", [](const QString &file) { QFile::resize(file, qint64(64) << 20); }, false, FileError::Kind::TooLarge,
            0 },
        { "grown, stopped", [](const QString &file) { QFile::resize(file, qint64(64) << 20); }, true,
            FileError::Kind::TooLarge, 0 },
    };
    for (const auto &c : changes) {
        // The previous row left the file cut or grown, so its full content is put back before the
        // next open.
        write();
        BoundedFile::setOpenedHook(c.change);
        auto opened = FileInPieces::open(path, qint64(32) << 20, BoundedFile::Links::Refuse, 4096);
        // The hook is cleared before the assertion, which leaves the test on failure and would
        // otherwise leave the hook set for later opens.
        BoundedFile::setOpenedHook(nullptr);
        ASSERT_TRUE(opened);
        FileInPieces &file = **opened;
        if (c.stopEarly) {
            // Stopping after a small fill must still report that the file outgrew the limit,
            // although the caller never asked for bytes that far in.
            file.fill(10);
            const auto failed = file.stop();
            ASSERT_TRUE(failed) << c.name;
            EXPECT_EQ(failed->kind(), *c.failure) << c.name;
            continue;
        }
        const auto read = file.finish();
        if (c.failure) {
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error().kind(), *c.failure) << c.name;
        } else {
            ASSERT_TRUE(read) << c.name;
            EXPECT_EQ(file.size(), c.size);
            // The digest has to describe the bytes that were really there, the first 100, and not
            // the size seen when the file was opened.
            EXPECT_EQ(*read, BlockDigest::of(bytes.left(c.size)));
        }
    }
}

namespace {

// The flags of the memory mapping that holds `address`, as /proc/self/smaps names them.
QByteArrayList mappingFlags(const void *address)
{
    QFile smaps(u"/proc/self/smaps"_s);
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = quintptr(address);
    bool inside = false;
    // The flags come some lines after the range they belong to, so the loop remembers whether the
    // latest range held the address. If the file can't be opened or no range matches, the result
    // is an empty list.
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        // A mapping's first line starts with its range; the lines after it with a name and a colon.
        if (dash > 0 && space > dash && line[space - 1] != ':') {
            bool ok = false;
            const quintptr from = line.left(dash).toULongLong(&ok, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok, 16);
            // The end of a range is exclusive: for 1000-3000 the address 2fff is inside, and 3000
            // belongs to the next mapping, if there is one.
            inside = ok && from <= at && at < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            // The first eight characters are the label "VmFlags:", and what follows is a list of
            // two-letter flags.
            return line.mid(8).simplified().split(' ');
        }
    }
    return {};
}

} // namespace

// A large page needs a free 2 MiB run, which on a virtual machine the host must
// back first: the file's buffers, filled while the decoding allocates beside
// them, stay in small pages.
TEST(BoundedFileTest, FileBuffersAskForNoLargePages)
{
    using sleevebox::FileInPieces;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"file"_s);
    const QByteArray bytes(qsizetype(8) << 20, 'x');
    {
        // The inner scope closes the file, which flushes its bytes before the reads below open it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto releasable = BoundedFile::readReleasable(path, bytes.size());
    ASSERT_TRUE(releasable);
    auto pieces = FileInPieces::open(path, bytes.size());
    ASSERT_TRUE(pieces);
    ASSERT_TRUE((*pieces)->finish());
    for (const char *data : { static_cast<const char *>(releasable->data()), (*pieces)->data() }) {
        // An address 4 MiB into the 8 MiB buffer is looked up, well away from neighbouring
        // mappings at either end.
        const QByteArrayList flags = mappingFlags(data + bytes.size() / 2);
        // Without this check an unreadable smaps or an address that was not found would pass the
        // next line, since an empty list contains no flag.
        ASSERT_FALSE(flags.isEmpty());
        // The kernel shows "hg" for a mapping that was advised to use huge pages.
        EXPECT_FALSE(flags.contains("hg")) << flags.join(' ').constData();
    }
}
