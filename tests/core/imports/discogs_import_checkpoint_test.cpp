/*
 * Tests the saved state of an unfinished Discogs import in two layers: the rules
 * DiscogsImportCheckpoint::isValid enforces, and the store that writes and reads that state in a
 * file beside the library. The rule tests start from a consistent checkpoint and disturb it in one
 * respect. The store tests check the round trip, the file's permissions, refusal of damaged or
 * oversized files, and what is left on disk when the process dies in the middle of a save. That
 * last test forks a child, which a hook in AtomicFile ends at a chosen stage.
 */
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/store/atomic_file.h"
#include "discogs_import_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// A consistent preview of `count` collection entries on pages of 100.
DiscogsImportCheckpoint checkpointOf(qsizetype count)
{
    // Entries and page stamps are filled side by side, because a valid checkpoint needs both to
    // list the same entries in the same order. With 150 entries there are two stamps, one of 100
    // and one of 50, and the next page is 2.
    DiscogsImportCheckpoint checkpoint;
    checkpoint.kinds = { DiscogsImportKind::collection, DiscogsImportKind::wantlist };
    checkpoint.context = DiscogsImportContext { u"collector"_s, { { 7, u"Vinyl"_s } }, {} };
    for (qsizetype i = 0; i < count; ++i) {
        const DiscogsImportEntry entry = importEntry(DiscogsImportKind::collection, i + 1, 1000 + i);
        checkpoint.entries.append(entry);
        // A new stamp starts at entries 0, 100, 200 and so on. It has to be appended before the
        // two lines below, which add to the last stamp.
        if (i % 100 == 0)
            checkpoint.downloadedPages.append({ DiscogsImportKind::collection, i / 100 + 1, count, {}, {} });
        checkpoint.downloadedPages.last().ids.append(entry.id());
        checkpoint.downloadedPages.last().releaseIDs.append(1000 + i);
    }
    checkpoint.page = count / 100 + 1;
    return checkpoint;
}

using Change = std::function<void(DiscogsImportCheckpoint &)>;

// Uses lstat, so a symbolic link would be judged by its own mode and not its target's. A path that
// can't be read gives 0, which fails the comparisons with 0600.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Each test gets its own temporary folder, removed when the fixture is destroyed. The library file
// itself isn't created; its path merely determines where the checkpoint goes.
class DiscogsImportStoreTest : public ::testing::Test {
protected:
    QString path() const { return DiscogsImportCheckpointStore::pathForLibrary(m_dir.filePath(u"collection.json"_s)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST(DiscogsImportCheckpoint, RulesHoldAtAndPastTheirEdges)
{
    // An entry that is not in the checkpoint, used to show that selections and the source side of
    // links must refer to listed entries. The target of a link may be any ID.
    const DiscogsImportEntry stray = importEntry(DiscogsImportKind::collection, 999, 5);
    // The fixture has two lists, so a kindIndex of 2 means both are done. complete requires that,
    // but the reverse doesn't hold: both lists may be done with complete still false. The next
    // page may be 1001, one past the highest page a stamp can have.
    const struct {
        const char *why;
        Change change;
        bool valid;
    } cases[] = {
        { "unchanged", [](auto &) {}, true },
        { "version 2", [](auto &c) { c.version = 2; }, false },
        { "next page 1001", [](auto &c) { c.page = 1001; }, true },
        { "next page 0", [](auto &c) { c.page = 0; }, false },
        { "next page 1002", [](auto &c) { c.page = 1002; }, false },
        { "stamp page 1000", [](auto &c) { c.downloadedPages[0].page = 1000; }, true },
        { "stamp page 1001", [](auto &c) { c.downloadedPages[0].page = 1001; }, false },
        { "stamp page 0", [](auto &c) { c.downloadedPages[0].page = 0; }, false },
        { "total 100000", [](auto &c) { c.expectedTotal = 100000; }, true },
        { "total 100001", [](auto &c) { c.expectedTotal = 100001; }, false },
        { "total -1", [](auto &c) { c.expectedTotal = -1; }, false },
        { "complete early", [](auto &c) { c.complete = true; }, false },
        { "complete at the end", [](auto &c) { c.kindIndex = 2, c.complete = true; }, true },
        { "all lists done, not complete", [](auto &c) { c.kindIndex = 2; }, true },
        { "kind index past the end", [](auto &c) { c.kindIndex = 3; }, false },
        { "kind twice", [](auto &c) { c.kinds = { DiscogsImportKind::collection, DiscogsImportKind::collection }; },
            false },
        { "kind not listed", [](auto &c) { c.kinds = { DiscogsImportKind::wantlist }; }, false },
        { "no context", [](auto &c) { c.context.reset(); }, false },
        { "release 0",
            [](auto &c) {
                // The entry and its stamp change together. If just one did, the mismatch between
                // them would already make the checkpoint invalid and the zero would not be tested.
                // The case with a repeated ID below does the same.
                c.entries[0].record.setDiscogsReleaseID(0);
                c.downloadedPages[0].releaseIDs[0] = 0;
            },
            false },
        { "same id twice",
            [](auto &c) {
                c.entries[1] = c.entries[0];
                c.downloadedPages[0].ids[1] = c.entries[0].id();
                c.downloadedPages[0].releaseIDs[1] = 1000;
            },
            false },
        { "stamps out of order", [](auto &c) { std::swap(c.downloadedPages[0].ids[0], c.downloadedPages[0].ids[1]); },
            false },
        { "no stamps", [](auto &c) { c.downloadedPages.clear(); }, false },
        { "stamp lengths differ", [](auto &c) { c.downloadedPages[0].releaseIDs.removeLast(); }, false },
        { "selected stray", [stray](auto &c) { c.selected.insert(stray.id()); }, false },
        { "known entry", [](auto &c) { c.known.insert(c.entries[0].id()); }, true },
        { "link to any copy", [](auto &c) { c.links.insert(c.entries[0].id(), QUuid::createUuid()); }, true },
        { "link from a stray", [stray](auto &c) { c.links.insert(stray.id(), c.entries[0].id()); }, false },
        { "details and failure", [](auto &c) { c.identifiers.insert(1000, {}), c.failures.insert(1000, u"x"_s); },
            false },
        { "failure of no entry", [](auto &c) { c.failures.insert(5, u"x"_s); }, false },
        { "details of no entry", [](auto &c) { c.identifiers.insert(5, {}); }, false },
    };
    for (const auto &c : cases) {
        // A fresh checkpoint for each case keeps one change from affecting the next.
        DiscogsImportCheckpoint checkpoint = checkpointOf(3);
        c.change(checkpoint);
        EXPECT_EQ(checkpoint.isValid(), c.valid) << c.why;
    }
    EXPECT_TRUE(DiscogsImportCheckpoint().isValid()); // an empty preview needs no context
}

TEST(DiscogsImportCheckpoint, EntryAndStampCapsHoldAtTheirEdges)
{
    // The highest number of entries must itself be valid, with the next page on its own upper
    // bound at the same time.
    DiscogsImportCheckpoint full = checkpointOf(DiscogsImportCheckpoint::maximumEntries);
    full.page = 1001;
    EXPECT_TRUE(full.isValid());
    DiscogsImportCheckpoint over = full;
    // The extra entry has an ID of its own and is added to the last stamp as well, so that the
    // total is the rule being crossed and not uniqueness or agreement with the stamps.
    const DiscogsImportEntry extra = importEntry(DiscogsImportKind::collection, 200001, 7);
    over.entries.append(extra);
    over.downloadedPages.last().ids.append(extra.id());
    over.downloadedPages.last().releaseIDs.append(7);
    EXPECT_FALSE(over.isValid());

    DiscogsImportCheckpoint stamps = checkpointOf(0);
    // The 2000 stamps are identical and hold no IDs, so a page may be stamped more than once. One
    // more stamp breaks the cap.
    stamps.downloadedPages = QList<DiscogsImportPageStamp>(2000, { DiscogsImportKind::wantlist, 1, 0, {}, {} });
    EXPECT_TRUE(stamps.isValid());
    stamps.downloadedPages.append(stamps.downloadedPages.last());
    EXPECT_FALSE(stamps.isValid());
}

TEST_F(DiscogsImportStoreTest, SavesOwnerOnlyAndReadsBackEqual)
{
    const DiscogsImportCheckpointStore store(path());
    EXPECT_EQ(path(), m_dir.filePath(u"collection.json.discogs-import.json"_s));
    // A missing file isn't an error: load succeeds with no value, and discard reports no failure.
    // Callers have to check for the value as well as for success.
    const auto none = store.load();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    EXPECT_FALSE(store.discard());

    // With 150 entries the round trip covers more than one page, and the lines below fill the
    // optional parts so that the final comparison includes them. Details and failures are set for
    // different releases, since one release may not have both.
    DiscogsImportCheckpoint checkpoint = checkpointOf(150);
    checkpoint.selected = { checkpoint.entries[0].id(), checkpoint.entries[149].id() };
    checkpoint.links.insert(checkpoint.entries[1].id(), QUuid::createUuid());
    checkpoint.identifiers.insert(1000, { u"Germany"_s, { u"4006381333931"_s } });
    checkpoint.failures.insert(1001, u"Discogs took too long to respond."_s);
    checkpoint.expectedTotal = 150;
    checkpoint.started = true;
    checkpoint.receipt = DiscogsImportReceipt(Timestamp(12.5));
    checkpoint.receipt->added = 3;
    ::umask(0);
    // The umask was cleared just above, so nothing but the store's own mode can produce the 0600
    // checked below. It is set to 022 right after the save, before an assertion can leave the
    // test.
    const auto failure = store.save(checkpoint);
    ::umask(022);
    ASSERT_FALSE(failure) << qPrintable(failure->message());
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    const auto read = store.load();
    ASSERT_TRUE(read.ok()) << qPrintable(read.error().message());
    ASSERT_TRUE(read.value());
    EXPECT_EQ(*read.value(), checkpoint);

    // A next page of 0 breaks a rule. The save must be refused before the existing file is
    // replaced, which the load afterwards confirms.
    checkpoint.page = 0;
    const auto refused = store.save(checkpoint);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), FileError::Kind::Corrupt);
    EXPECT_TRUE(store.load().ok()); // the good file stays

    EXPECT_FALSE(store.discard());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DiscogsImportStoreTest, UnreadableFilesAreReportedAndLeftAlone)
{
    const DiscogsImportCheckpointStore store(path());
    const QByteArray valid = checkpointOf(1).encoded().value();
    // The variants after the first are made by editing valid output: a page past the limit, null
    // in place of a boolean, and a kind in the wrong case. The page edit still decodes and is
    // caught by the rules alone.
    const QList<QByteArray> broken = {
        "not json",
        QByteArray(valid).replace("\"matches\":[],\"page\":1", "\"matches\":[],\"page\":1002"), // decodes, breaks a rule
        QByteArray(valid).replace("\"reviewMusic\":false", "\"reviewMusic\":null"),
        QByteArray(valid).replace("\"Collection\"", "\"collection\""),
    };
    for (const QByteArray &bytes : broken) {
        // The replacements depend on the exact encoded text. If the encoding changed and a pattern
        // no longer matched, the bytes would stay valid, and this check points to that directly.
        ASSERT_NE(bytes, valid);
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto read = store.load();
        ASSERT_FALSE(read.ok()) << bytes.left(80).constData();
        EXPECT_EQ(read.error().kind(), FileError::Kind::Corrupt);
        EXPECT_FALSE(read.error().message().isEmpty());
        // A failed load must not remove or rewrite the file, so its content is compared byte for
        // byte.
        QFile again(path());
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), bytes);
    }
}

TEST_F(DiscogsImportStoreTest, TheSizeLimitHoldsAtItsEdge)
{
    const DiscogsImportCheckpointStore store(path());
    QByteArray bytes = checkpointOf(1).encoded().value();
    // JSON allows trailing whitespace, so padding with spaces reaches the limit exactly while the
    // content stays readable. One more space then makes size the sole reason for refusal, reported
    // as TooLarge and not as Corrupt.
    bytes.append(QByteArray(DiscogsImportCheckpointStore::limit - bytes.size(), ' '));
    for (const bool over : { false, true }) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        if (over)
            file.write(" ");
        file.close();
        const auto read = store.load();
        EXPECT_EQ(read.ok(), !over);
        if (over) {
            EXPECT_EQ(read.error().kind(), FileError::Kind::TooLarge);
        }
    }
}

namespace {
// The hook is a plain function and can't capture anything, so its settings are passed through
// these variables. They are set in the child after the fork and don't change in the parent.
AtomicFile::Stage g_killAt = AtomicFile::Stage::Created;
bool g_everyFilePrivate = true;
QString g_folder;
void checkAndKill(AtomicFile::Stage stage, const QString &)
{
    // Every file the write has made so far, the temporary one included, is owner-only.
    QDirIterator files(g_folder, QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        if ((modeOf(files.next()) & 0077) != 0)
            g_everyFilePrivate = false;
    }
    // The flag stays false once an earlier stage has found an open file, so the exit code covers
    // the stages up to this one: 9 if the files were private, 8 if not. _exit skips destructors,
    // much as a kill would, and so the child doesn't delete the temporary folder the parent still
    // needs.
    if (stage == g_killAt)
        ::_exit(g_everyFilePrivate ? 9 : 8);
}
} // namespace

TEST_F(DiscogsImportStoreTest, AKillAtAnyStageLeavesTheOldOrTheNewFileOwnerOnly)
{
    // The first save runs without the hook and provides the old file that an interrupted write has
    // to preserve.
    DiscogsImportCheckpoint before = checkpointOf(2);
    ASSERT_FALSE(DiscogsImportCheckpointStore(path()).save(before));
    for (const AtomicFile::Stage stage :
        { AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed }) {
        // The new state differs from the old in two places, so the comparison after the load can
        // tell which of them is on disk.
        DiscogsImportCheckpoint after = before;
        after.selected.insert(after.entries[0].id());
        after.reviewMusic = !after.reviewMusic;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The mask is cleared in the child for the same reason as in the save test, and the
        // parent's stays as it was. If the stage were not reached, the child would end with 0,
        // which the parent doesn't accept either.
        if (child == 0) {
            ::umask(0);
            g_killAt = stage;
            g_folder = m_dir.path();
            AtomicFile::setStageHook(checkAndKill);
            (void)DiscogsImportCheckpointStore(path()).save(after);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << int(stage);
        EXPECT_EQ(WEXITSTATUS(status), 9) << "a file readable by others at stage " << int(stage);
        // A child that died before the rename can leave its temporary file behind. Clearing it
        // lets the next round start with the checkpoint file alone.
        AtomicFile::removeStaleTemporaryFiles(path());
        const auto loaded = DiscogsImportCheckpointStore(path()).load();
        ASSERT_TRUE(loaded.ok() && loaded.value()) << int(stage);
        // The rename is the point of change: a child stopped at Created or Written leaves the old
        // checkpoint, and one stopped at Renamed leaves the new one complete.
        EXPECT_EQ(*loaded.value(), stage == AtomicFile::Stage::Renamed ? after : before) << int(stage);
        EXPECT_EQ(modeOf(path()), mode_t(0600));
        // The next round compares against what is really on disk.
        before = *loaded.value();
    }
}
