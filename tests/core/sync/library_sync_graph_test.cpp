/*
 * Checks the revision graph in memory: which histories it accepts, how it finds heads and common
 * ancestors, and how it merges several heads automatically. Structure tests use bare nodes without
 * a backup, while merge tests need prepared revisions because merging opens their libraries.
 * Expected values rest on heads being sorted by id text, which decides the order of a merge's
 * parents and whose covers it keeps. A merge has three outcomes: an error, success with nothing to
 * merge, or success with a new revision.
 */
#include "core/sync/library_sync_graph.h"

#include "sync_samples.h"

#include "core/values/text.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

// A bare node: enough for the graph, which never opens a backup itself.
LibrarySyncRevision node(int id, QList<int> parents = {})
{
    LibrarySyncRevision revision;
    revision.id = uuid(id);
    for (int parent : parents)
        revision.parents.append(uuid(parent));
    return revision;
}

// A helper that returns a value cannot use ASSERT, so a failed make() is recorded and an empty
// graph returned to let the test go on.
LibrarySyncGraph graphOf(const QList<LibrarySyncRevision> &revisions)
{
    auto graph = LibrarySyncGraph::make(revisions);
    EXPECT_TRUE(graph);
    return graph ? graph.value() : LibrarySyncGraph();
}

// Keeps the order of heads(), so comparisons made with it also check the sorting.
QList<QUuid> headIDs(const LibrarySyncGraph &graph)
{
    QList<QUuid> ids;
    for (const auto &head : graph.heads())
        ids.append(head.id);
    return ids;
}

std::optional<QUuid> ancestorID(const LibrarySyncGraph &graph, QList<int> ids)
{
    QList<QUuid> uuids;
    for (int id : ids)
        uuids.append(uuid(id));
    const auto ancestor = graph.commonAncestor(uuids);
    // No ancestor becomes nullopt, so tests can compare the result directly with an id or with
    // nullopt.
    return ancestor ? std::optional(ancestor->id) : std::nullopt;
}

CollectionBackup backupOf(const LibraryDocument &document, LibrarySyncArtwork::BlobTable covers = {})
{
    CollectionBackup::Covers cached;
    for (auto it = covers.cbegin(); it != covers.cend(); ++it)
        cached.insert(it.key(), it.value());
    // The time is fixed, so equal documents and covers give equal backups, which the tests for
    // repeatable merge ids depend on.
    return CollectionBackup(document, cached, Timestamp(700000000));
}

// Two records of which only the first one's title varies, so two of these libraries can differ in
// that single field.
LibraryDocument titled(const QString &title)
{
    RecordItem record = copy(1);
    record.setTitle(title);
    return documentOf({ record, copy(2) });
}

} // namespace

TEST(LibrarySyncGraph, RevisionLimit)
{
    QList<LibrarySyncRevision> line { node(1) };
    // Each node names the one before it, which leaves node 10,000 as the only head.
    for (int n = 2; n <= 10'000; ++n)
        line.append(node(n, { n - 1 }));
    const auto graph = LibrarySyncGraph::make(line, 1234);
    ASSERT_TRUE(graph);
    EXPECT_EQ(headIDs(*graph), QList<QUuid>({ uuid(10'000) }));
    EXPECT_EQ(graph->storedBytes(), 1234);
    // The list now has 10,001 entries and a repeated id. The result is limit, not invalid, so the
    // size is checked before duplicates.
    line.append(node(1)); // also an id twice
    EXPECT_EQ(LibrarySyncGraph::make(line).error(), LibrarySyncError::limit);
}

TEST(LibrarySyncGraph, BrokenHistories)
{
    EXPECT_EQ(LibrarySyncGraph::make({ node(1), node(1) }).error(), LibrarySyncError::invalid);
    EXPECT_EQ(LibrarySyncGraph::make({ node(1), node(2, { 3 }) }).error(), LibrarySyncError::waiting);
    EXPECT_EQ(LibrarySyncGraph::make({ node(1), node(2, { 3 }), node(3, { 2 }) }).error(), LibrarySyncError::invalid);
    const auto empty = LibrarySyncGraph::make({});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->heads().isEmpty());
}

TEST(LibrarySyncGraph, HeadsSortedByIdTextWhateverTheInputOrder)
{
    const QUuid low(u"0A000000-0000-4000-8000-000000000000"_s);
    const QUuid high(u"F0000000-0000-4000-8000-000000000000"_s);
    LibrarySyncRevision a = node(1);
    LibrarySyncRevision b = node(2, { 1 });
    // Only the id is replaced, so `b` still names node 1 as its parent and node 1 is not a head.
    b.id = high;
    LibrarySyncRevision c = node(3, { 1 });
    c.id = low;
    EXPECT_EQ(headIDs(graphOf({ b, a, c })), QList<QUuid>({ low, high }));
    EXPECT_EQ(headIDs(graphOf({ c, b, a })), QList<QUuid>({ low, high }));
    EXPECT_EQ(headIDs(graphOf({ node(1) })), QList<QUuid>({ uuid(1) }));
}

TEST(LibrarySyncGraph, AncestorsAndCommonAncestor)
{
    // 1 -> 2 -> 3 and 2 -> 4: 3 and 4 branched from 2.
    const LibrarySyncGraph graph = graphOf({ node(1), node(2, { 1 }), node(3, { 2 }), node(4, { 2 }) });
    // A revision counts among its own ancestors. This holds even for the unknown id 99, although
    // commonAncestor() finds nothing for it.
    EXPECT_EQ(graph.ancestors(uuid(1)), QSet<QUuid>({ uuid(1) }));
    EXPECT_EQ(graph.ancestors(uuid(99)), QSet<QUuid>({ uuid(99) }));
    EXPECT_EQ(graph.ancestors(uuid(3)), QSet<QUuid>({ uuid(1), uuid(2), uuid(3) }));
    EXPECT_EQ(ancestorID(graph, { 3, 4 }), uuid(2));
    // When one revision descends from the other, the older one is the common ancestor.
    EXPECT_EQ(graph.commonAncestor(uuid(3), uuid(1))->id, uuid(1));
    EXPECT_EQ(ancestorID(graph, { 3 }), uuid(3));
    EXPECT_EQ(ancestorID(graph, {}), std::nullopt);
    EXPECT_EQ(ancestorID(graph, { 99 }), std::nullopt);

    // Two merges of the same two parents: two lowest common ancestors.
    const LibrarySyncGraph crossed = graphOf({ node(1), node(2), node(3, { 1, 2 }), node(4, { 1, 2 }) });
    // Nodes 1 and 2 are both shared and neither descends from the other, so there is no single
    // lowest one to choose.
    EXPECT_EQ(ancestorID(crossed, { 3, 4 }), std::nullopt);
}

TEST(LibrarySyncAutomaticMerge, NothingToMergeBelowTwoHeads)
{
    // The first dereference unwraps a successful result and the negation tests the optional inside
    // it: having nothing to merge is not an error.
    EXPECT_FALSE(*LibrarySyncGraph().automaticMerge());
    EXPECT_FALSE(*graphOf({ prepared(1) }).automaticMerge());
}

TEST(LibrarySyncAutomaticMerge, EqualLibrariesWithoutAncestorMerge)
{
    // Has the higher id and the later time and is passed first. The merge must still list parent 1
    // before 2, yet take the later time, 700000500.
    const auto first = prepared(2, {}, backupOf(titled(u"Same"_s)), Timestamp(700000500));
    const auto second = prepared(1, {}, backupOf(titled(u"Same"_s)), Timestamp(700000100));
    const auto merged = graphOf({ first, second }).automaticMerge();
    ASSERT_TRUE(merged) << qPrintable(merged.error().message());
    ASSERT_TRUE(*merged);
    const LibrarySyncRevision &revision = **merged;
    EXPECT_EQ(revision.parents, QList<QUuid>({ uuid(1), uuid(2) }));
    EXPECT_EQ(revision.device, u"Automatic merge"_s);
    EXPECT_EQ(revision.createdAt, Timestamp(700000500));
    EXPECT_EQ(revision.version, 2);
    EXPECT_TRUE(revision.preparedArtwork && !revision.summary && !revision.expandedBackupBytes);
    const QString text = Text::uuidString(revision.id);
    // In UUID text, character 14 is the version digit and character 19 carries the variant, which
    // limits it to 8, 9, A or B.
    EXPECT_EQ(text[14], u'8');
    EXPECT_TRUE(QStringView(u"89AB").contains(text[19]));

    // The same heads and backup give the same id; another backup another.
    EXPECT_EQ((**graphOf({ second, first }).automaticMerge()).id, revision.id);
    // Same ids and times as before with another title, so the backup content must feed into the
    // merge id. The last check does the reverse, keeping the bytes and changing a parent.
    const auto otherFirst = prepared(2, {}, backupOf(titled(u"Other"_s)), Timestamp(700000500));
    const auto otherSecond = prepared(1, {}, backupOf(titled(u"Other"_s)), Timestamp(700000100));
    EXPECT_NE((**graphOf({ otherFirst, otherSecond }).automaticMerge()).id, revision.id);
    EXPECT_NE(
        LibrarySyncGraph::mergeID({ uuid(1), uuid(3) }, "x"), LibrarySyncGraph::mergeID({ uuid(1), uuid(2) }, "x"));
}

// Local renames the first record and remote adds a third, so both changes survive: three records,
// the first titled "Mine". When both sides rename the same record, the merge is a conflict.
TEST(LibrarySyncAutomaticMerge, MergesAgainstTheCommonAncestor)
{
    const auto base = prepared(1, {}, backupOf(titled(u"Base"_s)));
    LibraryDocument added = titled(u"Base"_s);
    added.setRecords(QList<RecordItem>(added.records()) << copy(3));
    const auto local = prepared(2, { uuid(1) }, backupOf(titled(u"Mine"_s)));
    const auto remote = prepared(3, { uuid(1) }, backupOf(added));
    const auto merged = graphOf({ base, local, remote }).automaticMerge();
    ASSERT_TRUE(merged) << qPrintable(merged.error().message());
    const auto backup = (*merged)->validatedBackup();
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->document().records().size(), 3);
    EXPECT_EQ(backup->document().records().first().title(), u"Mine"_s);

    const auto theirs = prepared(3, { uuid(1) }, backupOf(titled(u"Theirs"_s)));
    const auto conflict = graphOf({ base, local, theirs }).automaticMerge();
    EXPECT_TRUE(!conflict && conflict.error().as<LibrarySyncError>()
        && *conflict.error().as<LibrarySyncError>() == LibrarySyncError::conflict);
}

// Heads 5 and 6 reach both 1 and 2 through 3 and 4, so there is no single base. Their libraries
// differ too, so they cannot merge as equals either.
TEST(LibrarySyncAutomaticMerge, TwoLowestCommonAncestorsAreAConflict)
{
    const auto doc = backupOf(titled(u"Base"_s));
    const QList<LibrarySyncRevision> revisions { prepared(1, {}, doc), prepared(2, {}, doc),
        prepared(3, { uuid(1), uuid(2) }, doc), prepared(4, { uuid(1), uuid(2) }, doc),
        prepared(5, { uuid(3) }, backupOf(titled(u"Mine"_s))), prepared(6, { uuid(4) }, backupOf(documentOf({}))) };
    const auto merged = graphOf(revisions).automaticMerge();
    ASSERT_FALSE(merged);
    EXPECT_EQ(*merged.error().as<LibrarySyncError>(), LibrarySyncError::conflict);
}

TEST(LibrarySyncAutomaticMerge, HeadLimitAndCoversOfTheFirstHead)
{
    QList<LibrarySyncRevision> heads;
    for (int n = 1; n <= 101; ++n)
        heads.append(prepared(n));
    EXPECT_EQ(*graphOf(heads).automaticMerge().error().as<LibrarySyncError>(), LibrarySyncError::limit);
    // Without parents each revision is a head of its own, so this goes from 101 heads to the 100
    // that are still allowed.
    heads.removeLast();
    const auto hundred = graphOf(heads).automaticMerge();
    ASSERT_TRUE(hundred && *hundred);
    EXPECT_EQ((*hundred)->parents.size(), 100);

    // Both documents are equal and only the cover bytes differ. Revision 1 sorts first, so its
    // cover is kept even though it is passed second.
    const auto first = prepared(1, {}, backupOf(documentOf({ copy(1) }), { { coverUrl, "first" } }));
    const auto second = prepared(2, {}, backupOf(documentOf({ copy(1) }), { { coverUrl, "second" } }));
    const auto merged = graphOf({ second, first }).automaticMerge();
    ASSERT_TRUE(merged && *merged);
    EXPECT_EQ((*merged)->validatedBackup()->cachedCovers().value(coverUrl), QByteArray("first"));
}
