/*
 * Checks the rules a single revision must meet and the forms it can take: prepared, encoded,
 * archived with a compressed backup, and turned back for storage. Most rule tests take a valid
 * revision, change one field and expect validation to pass or to fail with the error for invalid
 * data, so that the changed field is the only possible cause. Pictures live outside the backup as
 * blobs, which validation takes either from the revision itself or from a folder of files.
 */
#include "core/sync/library_sync_revision.h"

#include "core/sync/sync_history_compression.h"
#include "sync_samples.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

bool validates(const LibrarySyncRevision &revision)
{
    // The table starts empty on every call, so no check can succeed on blobs that an earlier one
    // loaded.
    LibrarySyncRevision::BlobTable cache;
    return bool(revision.validateStored(cache));
}

bool invalid(const LibrarySyncRevision &revision)
{
    LibrarySyncRevision::BlobTable cache;
    // Stricter than the opposite of validates: a failure of another kind, such as a limit or a
    // missing blob, does not count.
    return failsWith(revision.validateStored(cache), LibrarySyncError::invalid);
}

QList<QUuid> ids(int first, int count)
{
    QList<QUuid> result;
    for (int n = first; n < first + count; ++n)
        result.append(uuid(n));
    return result;
}

LibrarySyncRevision archivedCopy(const LibrarySyncRevision &revision)
{
    LibrarySyncRevision copy = revision;
    copy.version = 3;
    copy.backup = SyncHistoryCompression::encode(revision.backup).value();
    // The length is that of the backup before compression, so it must come from the original, not
    // from the copy whose backup was just replaced.
    copy.expandedBackupBytes = revision.backup.size();
    return copy;
}

LibrarySyncRevision imageRevision()
{
    // An eighth of a second is exact in binary, so the time comes back unchanged from encoding and
    // decoding.
    return prepared(7, {}, imageBackup(), Timestamp(700001000.125));
}

} // namespace

TEST(LibrarySyncRevision, ParentRules)
{
    // The id 1000 lies outside the parents 1 to 101 used below, so the count is tested without
    // also making the revision its own parent.
    LibrarySyncRevision revision = prepared(1000);
    revision.parents = ids(1, 100);
    EXPECT_TRUE(validates(revision));
    revision.parents = ids(1, 101);
    EXPECT_TRUE(invalid(revision));
    // The count is fine here, but the revision names itself as a parent.
    revision.parents = { uuid(1), uuid(1000) };
    EXPECT_TRUE(invalid(revision));
    revision.parents = { uuid(1), uuid(1) };
    EXPECT_TRUE(invalid(revision));
}

TEST(LibrarySyncRevision, DeviceNameRules)
{
    LibrarySyncRevision revision = prepared(1000);
    // These 120 characters take 240 bytes in UTF-8 and pass, while 121 plain letters fail below:
    // the limit counts characters, not bytes.
    revision.device = QString(120, u'é');
    EXPECT_TRUE(validates(revision));
    revision.device = QString(121, u'a');
    EXPECT_TRUE(invalid(revision));
    revision.device.clear();
    EXPECT_TRUE(invalid(revision));

    const CollectionBackup backup(documentOf({ copy(1) }), {}, Timestamp(1));
    // Preparing shortens a long name from 130 to 120 characters, where validation would refuse it.
    // An empty name or too many parents are still errors.
    const auto cut = LibrarySyncRevision::preparing(uuid(1000), {}, QString(130, u'x'), backup, Timestamp(1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->device, QString(120, u'x'));
    EXPECT_TRUE(
        failsWith(LibrarySyncRevision::preparing(uuid(1000), {}, {}, backup, Timestamp(1)), LibrarySyncError::invalid));
    EXPECT_TRUE(failsWith(LibrarySyncRevision::preparing(uuid(1000), ids(1, 101), u"Mac"_s, backup, Timestamp(1)),
        LibrarySyncError::invalid));
}

TEST(LibrarySyncRevision, PreparingSortsParentsAndMovesPicturesIntoBlobs)
{
    const QUuid high(u"F0000000-0000-4000-8000-000000000000"_s);
    const QUuid low(u"0A000000-0000-4000-8000-000000000000"_s);
    // The parents are passed with the higher id first, so the order expected below can only come
    // from sorting.
    const LibrarySyncRevision revision = prepared(7, { high, low }, imageBackup());
    EXPECT_EQ(revision.parents, QList<QUuid>({ low, high }));
    EXPECT_EQ(revision.version, 2);
    ASSERT_TRUE(revision.artwork && revision.preparedArtwork);
    EXPECT_EQ(revision.preparedArtwork->size(), 7);
    EXPECT_FALSE(revision.backup.contains("shared cover image"));
    // Validated without any folder, its blobs coming from the prepared ones.
    const auto restored = revision.validatedBackup();
    ASSERT_TRUE(restored);
    EXPECT_TRUE(*restored == imageBackup());

    const LibrarySyncRevision plain = prepared(8);
    // A library without pictures has an empty table, not a missing one. The difference matters:
    // without prepared blobs or a folder, validation can refuse a revision.
    ASSERT_TRUE(plain.preparedArtwork);
    EXPECT_TRUE(plain.preparedArtwork->isEmpty());
    EXPECT_TRUE(validates(plain));
}

TEST(LibrarySyncRevision, VersionAndArtworkRules)
{
    LibrarySyncRevision revision = prepared(1000);
    // The values just outside the accepted versions 1 to 3.
    for (const qint64 version : { 0, 4 }) {
        revision.version = version;
        EXPECT_TRUE(invalid(revision)) << version;
    }
    revision.version = 1;
    EXPECT_TRUE(invalid(revision)); // layout 1 with a map
    revision.version = 2;
    // Version 2 requires the map, just as version 1 forbids it.
    revision.artwork.reset();
    EXPECT_TRUE(invalid(revision));

    // An archived layout-1 revision: the pictures are inside the backup.
    const auto legacy = LibrarySyncRevision::legacy(uuid(9), {}, u"Mac"_s, imageBackup(), Timestamp(3));
    ASSERT_TRUE(legacy) << qPrintable(legacy.error().message());
    const LibrarySyncRevision archived = archivedCopy(*legacy);
    LibrarySyncRevision::BlobTable cache;
    const auto backup = archived.validateStored(cache);
    ASSERT_TRUE(backup);
    EXPECT_TRUE(*backup == imageBackup());
}

TEST(LibrarySyncRevision, ExpandedLengthRules)
{
    const LibrarySyncRevision archived = archivedCopy(prepared(1000));
    EXPECT_TRUE(validates(archived));
    // A missing length, zero, and one byte more than 512 MiB (512 * 1,048,576 = 536,870,912).
    for (const std::optional<qint64> count :
        { std::optional<qint64>(), std::optional<qint64>(0), std::optional<qint64>(536'870'913) }) {
        LibrarySyncRevision changed = archived;
        changed.expandedBackupBytes = count;
        EXPECT_TRUE(invalid(changed)) << count.value_or(-1);
    }
    // 512 MiB is within the rule: only a smaller memory budget refuses it.
    LibrarySyncRevision largest = archived;
    largest.expandedBackupBytes = 536'870'912;
    // The real backup is far smaller than stated, so the refusal rests on the stated length, which
    // exceeds the budget of 1,000,000 bytes.
    EXPECT_TRUE(failsWith(largest.expandedBackup(1'000'000), LibrarySyncError::limit));

    LibrarySyncRevision counted = prepared(1000);
    // The length is correct, yet a version 2 revision may not state one at all.
    counted.expandedBackupBytes = counted.backup.size();
    EXPECT_TRUE(invalid(counted));
}

TEST(LibrarySyncRevision, NeedsAFolderOrPreparedBlobsEvenWithAFullCache)
{
    LibrarySyncRevision revision = imageRevision();
    // The blobs are copied before the reset below drops them. A full table is no substitute for a
    // source: with neither prepared blobs nor a folder the revision is invalid.
    LibrarySyncRevision::BlobTable cache = *revision.preparedArtwork;
    revision.preparedArtwork.reset();
    EXPECT_TRUE(failsWith(revision.validateStored(cache), LibrarySyncError::invalid));
}

TEST(LibrarySyncRevision, ReadFromAFolderRestoresPicturesAndRebuildsItsStorageForm)
{
    const LibrarySyncRevision revision = imageRevision();
    QTemporaryDir folder;
    for (auto blob = revision.preparedArtwork->cbegin(); blob != revision.preparedArtwork->cend(); ++blob)
        ASSERT_TRUE(writeFile(folder.filePath(blob.key() + u".sleeveboxart"_s), blob.value()));

    const QByteArray json = revision.encoded();
    EXPECT_TRUE(json.startsWith("{\"artwork\":{"));
    EXPECT_FALSE(json.contains("\"kind\""));
    auto read = LibrarySyncRevision::decode(json);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->preparedArtwork);
    // Decoding brings back only the map, not the picture bytes, so the folder has to be set before
    // anything can be validated.
    read->artworkFolder = folder.path();
    // Equality also covers what is not encoded: one side has prepared blobs, the other a folder.
    EXPECT_FALSE(*read == revision);
    const auto restored = read->validatedBackup();
    ASSERT_TRUE(restored) << qPrintable(restored.error().message());
    EXPECT_TRUE(*restored == imageBackup());

    // The archived copy keeps the folder, from which the blobs are loaded again while the backup
    // is expanded.
    const auto storage = archivedCopy(*read).storageRevision();
    ASSERT_TRUE(storage) << qPrintable(storage.error().message());
    EXPECT_EQ(storage->revision.version, 2);
    EXPECT_FALSE(storage->revision.expandedBackupBytes || storage->revision.artworkFolder);
    EXPECT_EQ(storage->blobs, *revision.preparedArtwork);
    // Archiving and restoring must give the same bytes as the first encoding, not just equal
    // content.
    EXPECT_EQ(storage->revision.encoded(), json);

    // A missing blob is waited for.
    QDir(folder.path()).remove(revision.artwork->cached.first() + u".sleeveboxart"_s);
    // The same object validated a moment ago, so this also shows that blobs are read from the
    // folder again on each call.
    EXPECT_TRUE(failsWith(read->validatedBackup(), LibrarySyncError::waiting));
}

TEST(LibrarySyncRevision, SameContentAcrossLayouts)
{
    const LibrarySyncRevision revision = prepared(1000);
    // The archived copy differs in version and in its stored bytes, but its expanded backup is the
    // same.
    EXPECT_TRUE(revision.hasSameContent(archivedCopy(revision)).value());
    LibrarySyncRevision later = revision;
    later.createdAt = Timestamp(700000001);
    EXPECT_FALSE(revision.hasSameContent(later).value());
}

TEST(LibrarySyncRevision, SummaryOfAnEmptyLibrary)
{
    // The counts come from the document passed in, not from the revision's own backup: the same
    // revision gives 0 owned here and 2 below.
    EXPECT_EQ(prepared(1).summarizing(LibraryDocument()).summary, u"0 owned; 0 wanted; 0 sales; 0 loans"_s);
    EXPECT_EQ(prepared(1).summarizing(documentOf({ copy(1), copy(2) }, {}, { sold(3) })).summary,
        u"2 owned; 0 wanted; 1 sales; 0 loans"_s);
}

TEST(LibrarySyncRevision, DecodingIgnoresUnknownKeysAndNeedsTheBackup)
{
    const QByteArray json = prepared(1).encoded();
    auto extra = json;
    // Position 1 is just after the opening brace, so the text stays valid JSON with one more key.
    extra.insert(1, "\"zzz\":1,");
    const auto decoded = LibrarySyncRevision::decode(extra);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->encoded(), json);
    const qsizetype start = json.indexOf("\"backup\"");
    const qsizetype end = json.indexOf("\"createdAt\"");
    // The cut runs from the backup key up to the next key and takes the comma along. What is left
    // is still well formed, so decoding fails for the missing backup and not for bad syntax.
    EXPECT_FALSE(LibrarySyncRevision::decode(json.left(start) + json.mid(end)));
    EXPECT_FALSE(LibrarySyncRevision::decode("{\"version\":\"2\"}"));
}
