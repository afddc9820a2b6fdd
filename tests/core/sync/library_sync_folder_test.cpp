/*
 * Checks how a sync folder is measured, read, published to and cached, using real files in
 * temporary directories. Tests fill a folder either through publish() or by writing bytes
 * directly, then compare the resulting graph, file stamps or error. Direct writes are needed
 * because publish() refuses some of the states under test, such as other content under a known id.
 * Archived history takes two files, the archive under History and a marker beside the revision
 * files, and a helper builds both so that hash, ids and order agree. Each test makes its own
 * directories, so no state passes between them.
 */
#include "core/sync/library_sync_folder.h"

#include "core/store/file_stamp.h"
#include "core/sync/sync_history_compression.h"
#include "core/values/text.h"
#include "sync_samples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

// Larger requests are cut down to this value, so folders opened with it have the most room and a
// limit error must come from a deliberate setup.
constexpr qint64 limit = LibrarySyncFolder::maximumHistoryLimit;

// Gives the version-3 form that archives hold: the backup bytes are encoded and their size before
// encoding is kept beside them. The prepared artwork is dropped. The argument itself is left as it
// was.
LibrarySyncRevision compressed(const LibrarySyncRevision &revision)
{
    LibrarySyncRevision copy = revision;
    copy.version = 3;
    copy.backup = SyncHistoryCompression::encode(revision.backup).value();
    // The size comes from `revision`, because `copy.backup` already holds the encoded bytes at
    // this point.
    copy.expandedBackupBytes = revision.backup.size();
    copy.preparedArtwork.reset();
    return copy;
}

// One temporary directory with a LibrarySyncFolder opened on it. The directory is deleted when the
// object goes out of scope, so paths taken from it must not outlive it.
struct SyncFolder {
    QTemporaryDir dir;
    // Must stay declared after `dir`: members are initialised in declaration order, and this
    // initialiser calls dir.path().
    LibrarySyncFolder folder { dir.path(), limit };

    QString path(const QString &name) const { return dir.filePath(name); }

    // Publishes with the empty-destination check off. A failed ASSERT leaves only this helper, so
    // the calling test carries on after the failure is recorded.
    void publish(const LibrarySyncRevision &revision)
    {
        // The result holds an error or nothing, so a false value means success.
        const auto failure = folder.publish(revision, false);
        ASSERT_FALSE(failure) << qPrintable(failure->message());
    }

    // The archive of `revisions` (compressed, in id order) and its marker.
    SyncArchiveMarker archive(QList<LibrarySyncRevision> revisions)
    {
        // The marker must list ids in the order the archive holds them, so sorting comes before
        // both are built. The list was passed by value, and the caller's order is untouched.
        std::sort(
            revisions.begin(), revisions.end(), [](const auto &a, const auto &b) { return syncIdLess(a.id, b.id); });
        QList<QUuid> ids;
        for (LibrarySyncRevision &revision : revisions) {
            revision = compressed(revision);
            ids.append(revision.id);
        }
        // Encoded only after the loop has compressed every revision, since the marker's hash,
        // which also names the archive file, describes these exact bytes.
        const QByteArray bytes = SyncHistoryArchive::encode(revisions);
        const SyncArchiveMarker marker = SyncArchiveMarker::describing(ids, bytes);
        // mkpath also succeeds when History is already there.
        QDir(dir.path()).mkpath(u"History"_s);
        EXPECT_TRUE(writeFile(path(u"History/"_s + marker.hash + u".sleeveboxhistory"_s), bytes));
        EXPECT_TRUE(writeFile(path(syncFileName(marker.id)), marker.encoded()));
        return marker;
    }
};

// A set, so that comparisons do not depend on the order in which the graph stores its revisions.
QSet<QUuid> ids(const LibrarySyncGraph &graph)
{
    // Kept in a variable so that begin() and end() belong to the same list; two calls to keys()
    // would give iterators into two different temporaries.
    const auto keys = graph.revisions().keys();
    return QSet<QUuid>(keys.begin(), keys.end());
}

} // namespace

TEST(LibrarySyncFolder, IgnoredEntriesMeasureNothingAndReadEmpty)
{
    SyncFolder sync;
    writeFile(sync.path(u".DS_Store"_s), "x");
    writeFile(sync.path(u"notes.txt"_s), "x");
    QDir(sync.dir.path()).mkdir(u"Empty"_s);
    EXPECT_EQ(sync.folder.storedBytes().value(), 0);
    const auto graph = sync.folder.read();
    ASSERT_TRUE(graph);
    EXPECT_TRUE(graph->revisions().isEmpty());
    // A request for 1,073,741,824 bytes is lowered to the maximum instead of being refused.
    EXPECT_EQ(LibrarySyncFolder(sync.dir.path(), 1'073'741'824).maximumHistoryBytes(), limit);
    // Zero does not mean unlimited: the read fails even though this folder's entries measure 0
    // bytes.
    EXPECT_EQ(syncError(LibrarySyncFolder(sync.dir.path(), 0).read()), LibrarySyncError::limit);
}

// Follows one revision with pictures through publish() and read(), then uses its stored size to
// test the byte limit at its edge and its file stamp to show that publishing again leaves the file
// alone.
TEST(LibrarySyncFolder, PublishesAndReadsBackWithPicturesAndSummary)
{
    SyncFolder sync;
    const LibrarySyncRevision revision = prepared(7, {}, imageBackup());
    sync.publish(revision);
    EXPECT_TRUE(QFile::exists(sync.path(syncFileName(revision.id))));
    const auto graph = sync.folder.read();
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    ASSERT_EQ(graph->heads().size(), 1);
    const LibrarySyncRevision &read = graph->heads().first();
    EXPECT_EQ(read.summary, u"3 owned; 1 wanted; 1 sales; 0 loans"_s);
    // Reading fills in the artwork folder of the revision, and the backup validated from it equals
    // the one that was published, pictures included.
    EXPECT_EQ(read.artworkFolder, sync.folder.artworkPath());
    EXPECT_TRUE(*read.validatedBackup() == imageBackup());

    // Exactly the stored size fits; one byte less does not.
    const qint64 stored = sync.folder.storedBytes().value();
    // The limit is inclusive. If 5,000 bytes are stored, a limit of 5,000 reads and 4,999 fails.
    EXPECT_TRUE(LibrarySyncFolder(sync.dir.path(), stored).read());
    EXPECT_EQ(syncError(LibrarySyncFolder(sync.dir.path(), stored - 1).read()), LibrarySyncError::limit);
    const auto stamp = FileStamp::read(sync.path(syncFileName(revision.id)));

    // Again: nothing changes.
    sync.publish(revision);
    // An equal stamp shows that the second publish accepted the existing file without rewriting
    // it.
    EXPECT_EQ(FileStamp::read(sync.path(syncFileName(revision.id))).value(), stamp.value());
    // Another library under the same id is refused and the file kept.
    const auto other = LibrarySyncRevision::preparing(revision.id, {}, revision.device,
        CollectionBackup(documentOf({ copy(9) }), {}, Timestamp(1)), revision.createdAt);
    // Id, parents, device and time equal those of the published revision, so the different backup
    // is what gets it refused.
    EXPECT_EQ(syncError(sync.folder.publish(*other, false)), LibrarySyncError::invalid);
    EXPECT_EQ(FileStamp::read(sync.path(syncFileName(revision.id))).value(), stamp.value());
}

TEST(LibrarySyncFolder, PublishingChecksParentsEmptinessAndBlobs)
{
    SyncFolder sync;
    // Revision 2 names parent 1, which the folder does not have yet. That is reported as waiting,
    // and the next check shows that no file was left behind.
    EXPECT_EQ(syncError(sync.folder.publish(prepared(2, { uuid(1) }), false)), LibrarySyncError::waiting);
    EXPECT_TRUE(QDir(sync.dir.path()).entryList(QDir::Files).isEmpty());

    writeFile(sync.path(u".DS_Store"_s), "x");
    // With `true` the destination must be empty. A .DS_Store file does not count against that, but
    // the revision published here does, so the next call fails. Other hidden files count as well,
    // as `.hidden` shows below.
    EXPECT_FALSE(sync.folder.publish(prepared(1), true));
    EXPECT_EQ(syncError(sync.folder.publish(prepared(3), true)), LibrarySyncError::nonemptyDestination);
    QTemporaryDir hidden;
    writeFile(hidden.filePath(u".hidden"_s), "x");
    EXPECT_EQ(syncError(LibrarySyncFolder(hidden.path(), limit).publish(prepared(1), true)),
        LibrarySyncError::nonemptyDestination);

    // A blob of the same name with other bytes: nothing is written.
    const LibrarySyncRevision pictures = prepared(4, { uuid(1) }, imageBackup());
    // Parent 1 is already published, so the planted blob is the only obstacle. Its file name is
    // the hash of the picture, yet its content is not that picture.
    QDir(sync.dir.path()).mkdir(u"Artwork"_s);
    const QString hash = pictures.preparedArtwork->keys().first();
    writeFile(sync.path(u"Artwork/"_s + hash + u".sleeveboxart"_s), "other");
    EXPECT_EQ(syncError(sync.folder.publish(pictures, false)), LibrarySyncError::invalid);
    // The missing revision file shows that the blob conflict stops the publish before the revision
    // is written.
    EXPECT_FALSE(QFile::exists(sync.path(syncFileName(uuid(4)))));
}

// Writing the same bytes twice succeeds and keeps the first file, stamp included, while other
// bytes under the same name are an error and leave the old content in place.
TEST(LibrarySyncFolder, WriteImmutableNeverReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"file"_s);
    EXPECT_FALSE(LibrarySyncFolder::writeImmutable("abcdef", path));
    const auto stamp = FileStamp::read(path).value();
    EXPECT_FALSE(LibrarySyncFolder::writeImmutable("abcdef", path));
    EXPECT_EQ(FileStamp::read(path).value(), stamp);
    // The text has the same length as the stored one, so comparing sizes alone would not catch the
    // difference.
    EXPECT_EQ(syncError(LibrarySyncFolder::writeImmutable("abcdeX", path)), LibrarySyncError::invalid);
    EXPECT_EQ(fileBytes(path), QByteArray("abcdef"));
    QFileInfo info(path);
    // The mask keeps just the read bits of group and others, and both must be off.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

// Each case arranges one folder entry that read() must reject. Wrong content, names or entry types
// give invalid, whereas a placeholder or a conflict copy gives waiting.
TEST(LibrarySyncFolder, FilesThatBreakTheLayout)
{
    struct Case {
        const char *name;
        std::function<void(SyncFolder &)> arrange;
        LibrarySyncError error;
    };
    const QByteArray revision = prepared(1).encoded();
    const Case cases[] = {
        { "lower-case name",
            [](SyncFolder &s) {
                // The id contains letters, so lower-casing the name changes its id part too.
                const QUuid lettered(u"ABCDEF00-0000-4000-8000-000000000001"_s);
                const auto revision = LibrarySyncRevision::preparing(
                    lettered, {}, u"Mac"_s, CollectionBackup(documentOf({}), {}, Timestamp(1)), Timestamp(1));
                writeFile(s.path(syncFileName(lettered).toLower()), revision->encoded());
            },
            LibrarySyncError::invalid },
        { "name of another id", [&](SyncFolder &s) { writeFile(s.path(syncFileName(uuid(2))), revision); },
            LibrarySyncError::invalid },
        { "another kind",
            [&](SyncFolder &s) {
                // A copy, because insert() edits in place and the other cases need the original
                // bytes.
                QByteArray bytes = revision;
                // Position 1 is just after the opening brace, so the new key becomes the first
                // member and the JSON stays well formed.
                writeFile(s.path(syncFileName(uuid(1))), bytes.insert(1, "\"kind\":\"other\","));
            },
            LibrarySyncError::invalid },
        { "placeholder", [](SyncFolder &s) { writeFile(s.path(syncFileName(uuid(1)) + u".icloud"_s), "x"); },
            LibrarySyncError::waiting },
        { "conflict copy",
            [&](SyncFolder &s) { writeFile(s.path(u"X (conflict copy)"_s + syncFileName(uuid(1))), revision); },
            LibrarySyncError::waiting },
        { "a folder named like a revision", [](SyncFolder &s) { QDir(s.dir.path()).mkdir(syncFileName(uuid(1))); },
            LibrarySyncError::invalid },
        { "a link named like a revision",
            [&](SyncFolder &s) {
                // The link leads to a good revision, so it is refused for being a link and not for
                // its content.
                writeFile(s.path(u"target"_s), revision);
                QFile::link(s.path(u"target"_s), s.path(syncFileName(uuid(1))));
            },
            LibrarySyncError::invalid },
        { "History is a file", [](SyncFolder &s) { writeFile(s.path(u"History"_s), "x"); }, LibrarySyncError::invalid },
    };
    for (const Case &c : cases) {
        // A new folder for each case, so that an entry from one cannot cause the error expected in
        // the next.
        SyncFolder sync;
        c.arrange(sync);
        EXPECT_EQ(syncError(sync.folder.read()), c.error) << c.name;
    }

    SyncFolder nullKind;
    QByteArray bytes = revision;
    // A null kind is read like a missing one, unlike the value "other" in the table above.
    writeFile(nullKind.path(syncFileName(uuid(1))), bytes.insert(1, "\"kind\":null,"));
    EXPECT_TRUE(nullKind.folder.read());
    SyncFolder array;
    // Valid JSON that is not an object. The failure is then a CodingError and not a
    // LibrarySyncError, so callers have to expect both types.
    writeFile(array.path(syncFileName(uuid(1))), "[]");
    const auto read = array.folder.read();
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().as<CodingError>());
}

TEST(LibrarySyncReadCache, BudgetFolderAndRemovedBlobs)
{
    // Budgets are clamped at both ends: -5 becomes 0, and 100,000,000 becomes 67,108,864.
    EXPECT_EQ(LibrarySyncReadCache(-5).maximumRetainedBytes(), 0);
    EXPECT_EQ(LibrarySyncReadCache(100'000'000).maximumRetainedBytes(), 67'108'864);

    SyncFolder sync;
    sync.publish(prepared(1));
    sync.publish(prepared(2, { uuid(1) }));
    sync.publish(prepared(3, { uuid(2) }));
    const qint64 size = QFileInfo(sync.path(syncFileName(uuid(1)))).size();
    // A budget of 0 keeps nothing, but reading through the cache still works.
    LibrarySyncReadCache none(0);
    ASSERT_TRUE(sync.folder.read(&none));
    EXPECT_TRUE(none.retainedFiles().isEmpty());
    // Room for two and a half files: with a first file of 400 bytes the budget is 1,000. Revisions
    // 1 and 2 fit, and the third would exceed it. The spare half absorbs the parent id that
    // revision 2 has and revision 1 lacks.
    LibrarySyncReadCache twoFiles(2 * size + size / 2);
    ASSERT_TRUE(sync.folder.read(&twoFiles));
    EXPECT_EQ(twoFiles.retainedFiles(), QStringList({ syncFileName(uuid(1)), syncFileName(uuid(2)) }));

    // The same folder spelled otherwise keeps its entries; another folder not.
    ASSERT_TRUE(LibrarySyncFolder(sync.dir.path() + u"/./"_s, limit).read(&twoFiles));
    EXPECT_EQ(twoFiles.retainedFiles().size(), 2);
    SyncFolder other;
    ASSERT_TRUE(other.folder.read(&twoFiles));
    // The cache serves one folder at a time, so reading a different one drops the entries of the
    // first.
    EXPECT_TRUE(twoFiles.retainedFiles().isEmpty());

    // A blob gone since a cached read is noticed.
    SyncFolder pictures;
    const LibrarySyncRevision revision = prepared(7, {}, imageBackup());
    pictures.publish(revision);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    ASSERT_TRUE(pictures.folder.read(&cache));
    // The second read runs with the entry already cached, which shows that a cached revision stays
    // usable while its blob exists.
    ASSERT_TRUE(pictures.folder.read(&cache));
    EXPECT_EQ(cache.retainedFiles().size(), 1);
    QFile::remove(pictures.path(u"Artwork/"_s + revision.preparedArtwork->keys().first() + u".sleeveboxart"_s));
    EXPECT_EQ(syncError(pictures.folder.read(&cache)), LibrarySyncError::waiting);
    // The failed read also drops the entry, so the cache does not hold on to a revision whose
    // picture is gone.
    EXPECT_TRUE(cache.retainedFiles().isEmpty());
}

// Each case changes one property of a marker that is otherwise accepted. validate() returns an
// error or nothing, hence the negation when it is compared with `valid`.
TEST(SyncArchiveMarker, ValidationRules)
{
    const SyncArchiveMarker good = SyncArchiveMarker::describing({ uuid(1) }, "[archive]");
    EXPECT_FALSE(good.validate());
    // Holds 101 ids in spite of its name: one case uses all of them, and another takes the first
    // 100 to land exactly on the limit.
    QList<QUuid> hundred;
    for (int n = 1; n <= 101; ++n)
        hundred.append(uuid(n));
    struct Case {
        const char *name;
        std::function<void(SyncArchiveMarker &)> change;
        bool valid;
    };
    const Case cases[] = {
        { "no revisions", [](auto &m) { m.revisions.clear(); }, false },
        { "101 revisions", [&](auto &m) { m.revisions = hundred; }, false },
        { "100 revisions", [&](auto &m) { m.revisions = hundred.mid(0, 100); }, true },
        { "repeated",
            [](auto &m) {
                m.revisions = { uuid(1), uuid(1) };
            },
            false },
        { "own id", [](auto &m) { m.revisions.append(m.id); }, false },
        { "0 bytes", [](auto &m) { m.bytes = 0; }, false },
        { "32 MiB + 1", [](auto &m) { m.bytes = 33'554'433; }, false },
        { "32 MiB", [](auto &m) { m.bytes = 33'554'432; }, true },
        { "upper-case hash", [](auto &m) { m.hash[0] = u'A'; }, false },
        { "63 characters", [](auto &m) { m.hash.chop(1); }, false },
        { "65 characters", [](auto &m) { m.hash.append(u'0'); }, false },
        { "other kind", [](auto &m) { m.kind = u"history"_s; }, false },
        { "version 2", [](auto &m) { m.version = 2; }, false },
    };
    for (const Case &c : cases) {
        SyncArchiveMarker marker = good;
        // Sixty-four lower-case hex digits, a well-formed hash. The id is still the one made for
        // the earlier hash, and the valid cases pass all the same, so validate() does not tie the
        // two together.
        marker.hash = QString(64, u'a');
        c.change(marker);
        EXPECT_EQ(!marker.validate(), c.valid) << c.name;
    }
    const auto decoded = SyncArchiveMarker::decode(good.encoded());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, good);
    // The count is 9 because "[archive]" has nine characters, and `bytes` is written ahead of
    // `hash`.
    EXPECT_TRUE(good.encoded().startsWith("{\"bytes\":9,\"hash\":"));
}

// Reads a folder whose revisions are also archived, then changes the archive file and the marker
// one at a time to see which error readArchive() gives.
TEST(LibrarySyncFolder, ArchivesAreReadAndProven)
{
    SyncFolder sync;
    const LibrarySyncRevision first = prepared(1);
    const LibrarySyncRevision second = prepared(2, { uuid(1) });
    sync.publish(first);
    sync.publish(second);
    const SyncArchiveMarker marker = sync.archive({ first, second });
    // The revisions in both their own files and the archive count once.
    const auto graph = sync.folder.read();
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    EXPECT_EQ(ids(*graph), QSet<QUuid>({ uuid(1), uuid(2) }));
    // Revision 2 still names revision 1 as its parent, so the next read succeeds only because the
    // archive supplies it.
    ASSERT_TRUE(QFile::remove(sync.path(syncFileName(uuid(1)))));
    ASSERT_TRUE(sync.folder.read());

    const QString archivePath = sync.path(u"History/"_s + marker.hash + u".sleeveboxhistory"_s);
    const QByteArray bytes = fileBytes(archivePath);
    QByteArray changed = bytes;
    // Picks 'b' if the byte is already 'a', so the content is certain to differ while the length
    // stays the same.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    ASSERT_TRUE(writeFile(archivePath, changed));
    EXPECT_EQ(syncError(sync.folder.readArchive(marker)), LibrarySyncError::invalid);
    ASSERT_TRUE(QFile::remove(archivePath));
    // A missing archive is waiting and not invalid, and putting the same bytes back makes the
    // marker readable again.
    EXPECT_EQ(syncError(sync.folder.readArchive(marker)), LibrarySyncError::waiting);
    ASSERT_TRUE(writeFile(archivePath, bytes));
    EXPECT_TRUE(sync.folder.readArchive(marker));
    SyncArchiveMarker edited = marker;
    // The id is bound to the content the marker describes, so changing it alone is enough to be
    // refused.
    edited.id = uuid(77);
    EXPECT_EQ(syncError(sync.folder.readArchive(edited)), LibrarySyncError::invalid);

    // Without a History folder the answer is the same as for a missing archive file.
    QTemporaryDir empty;
    EXPECT_EQ(syncError(LibrarySyncFolder(empty.path(), limit).readArchive(marker)), LibrarySyncError::waiting);
}

// Three folders whose archive and marker can be found but contradict a revision file, each other
// or the required format. All of them give invalid.
TEST(LibrarySyncFolder, ArchivesThatDisagree)
{
    const LibrarySyncRevision first = prepared(1);
    const LibrarySyncRevision second = prepared(2, { uuid(1) });
    {
        // Another device in the archived copy than in the revision file.
        SyncFolder sync;
        sync.publish(first);
        LibrarySyncRevision renamed = first;
        renamed.device = u"Other Mac"_s;
        sync.archive({ renamed });
        EXPECT_EQ(syncError(sync.folder.read()), LibrarySyncError::invalid);
    }
    {
        // The marker lists the archived ids in another order.
        SyncFolder sync;
        SyncArchiveMarker marker = sync.archive({ first, second });
        // The first marker has to go, or the folder would hold two markers for the same archive.
        QFile::remove(sync.path(syncFileName(marker.id)));
        std::reverse(marker.revisions.begin(), marker.revisions.end());
        // The id is worked out again for the reversed list, so that the order is the only thing
        // left that does not match. The hash stays as it is because the archive bytes are the
        // same.
        marker.id = SyncArchiveMarker::describing(
            marker.revisions, fileBytes(sync.path(u"History/"_s + marker.hash + u".sleeveboxhistory"_s)))
                        .id;
        writeFile(sync.path(syncFileName(marker.id)), marker.encoded());
        EXPECT_EQ(syncError(sync.folder.read()), LibrarySyncError::invalid);
    }
    {
        // A version-2 revision inside an archive.
        SyncFolder sync;
        // Encodes the revision directly, without compressed(). Marker and bytes agree with each
        // other, which leaves the version as the reason for the refusal.
        const QByteArray bytes = SyncHistoryArchive::encode({ first });
        const SyncArchiveMarker marker = SyncArchiveMarker::describing({ first.id }, bytes);
        QDir(sync.dir.path()).mkdir(u"History"_s);
        writeFile(sync.path(u"History/"_s + marker.hash + u".sleeveboxhistory"_s), bytes);
        writeFile(sync.path(syncFileName(marker.id)), marker.encoded());
        EXPECT_EQ(syncError(sync.folder.read()), LibrarySyncError::invalid);
    }
}

TEST(LibrarySyncFolder, ARewrittenFileIsDecodedAgain)
{
    SyncFolder sync;
    const LibrarySyncRevision revision = prepared(1);
    sync.publish(revision);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    ASSERT_TRUE(sync.folder.read(&cache));
    LibrarySyncRevision renamed = revision;
    renamed.device = u"Other Mac"_s;
    // Written straight to disk, since publish() refuses other content under an existing id. The
    // cache still holds the old file and must notice the change.
    ASSERT_TRUE(writeFile(sync.path(syncFileName(revision.id)), renamed.encoded()));
    const auto graph = sync.folder.read(&cache);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->heads().first().device, u"Other Mac"_s);
}

// The folder takes its 10,000th revision and refuses the next one. An empty document keeps the
// thousands of files small.
TEST(LibrarySyncFolder, PublishingStopsAtTenThousandRevisions)
{
    SyncFolder sync;
    // 9,999 small revisions in a line, written straight into the folder.
    LibrarySyncRevision revision = prepared(1, {}, CollectionBackup(documentOf({}), {}, Timestamp(1)));
    revision.preparedArtwork.reset();
    QList<QUuid> parents;
    // One revision object is reused with a new id and parent each time: file 1 has no parent, file
    // 2 names 1, file 3 names 2. Afterwards `parents` holds revision 9,999, ready for the next
    // publish.
    for (int n = 1; n <= 9'999; ++n) {
        revision.id = uuid(n);
        revision.parents = parents;
        ASSERT_TRUE(writeFile(sync.path(syncFileName(revision.id)), revision.encoded()));
        parents = { revision.id };
    }
    // Shared by both publish calls, so the second can reuse entries the first one kept.
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    const auto empty = CollectionBackup(documentOf({}), {}, Timestamp(1));
    const auto last = LibrarySyncRevision::preparing(uuid(10'000), parents, u"Mac"_s, empty, Timestamp(2));
    EXPECT_FALSE(sync.folder.publish(*last, false, &cache));
    const auto over = LibrarySyncRevision::preparing(uuid(10'001), { uuid(10'000) }, u"Mac"_s, empty, Timestamp(3));
    // Its parent, revision 10,000, was just published, so the count is what stops it.
    EXPECT_EQ(syncError(sync.folder.publish(*over, false, &cache)), LibrarySyncError::limit);
    EXPECT_FALSE(QFile::exists(sync.path(syncFileName(uuid(10'001)))));
}
