/*
 * Checks reading old library states back from the cloud: the value rules of recovery points and
 * pages, then a reader that lists points page by page and rebuilds a backup from one of them. An
 * in-memory transport plays the server; tests fill it with snapshot blobs keyed by hash, and its
 * call log shows what was fetched. A reader goes on using the transport it was made with, so a
 * blob replaced later is seen by the next request.
 */
#include "replica_samples.h"

#include "core/replica/phone_cloud_recovery.h"
#include "support/in_memory_cloud_transport.h"

#include <cmath>
#include <limits>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

PhoneCloudRecoveryPoint pointOf(const QString &head, double seconds = 800'000'000)
{
    // Dereferenced unchecked, so `head` must be a well-formed digest and `seconds` a time that
    // make accepts.
    return *PhoneCloudRecoveryPoint::make(head, Timestamp(seconds));
}

QList<PhoneCloudRecoveryPoint> points(int count, int salt = 0)
{
    QList<PhoneCloudRecoveryPoint> list;
    // Each head is the digest of i + salt as decimal text, so equal arguments give equal lists,
    // and points(2) and points(1) both start with the digest of "0".
    for (int i = 0; i < count; ++i)
        list.append(pointOf(PhoneCloudSnapshot::digest(QByteArray::number(i + salt))));
    return list;
}

// A server holding the snapshot of `document`.
void serve(test::InMemoryCloudTransport &transport, const PhoneCloudSnapshot &snapshot)
{
    for (auto it = snapshot.blobs().cbegin(); it != snapshot.blobs().cend(); ++it)
        transport.putBlob(it.key(), it.value());
}

RecordItem withPhoto(int n, const QByteArray &bytes)
{
    RecordItem record = copy(n);
    record.setPhotos({ photo(n, bytes) });
    return record;
}

} // namespace

TEST(PhoneCloudRecovery, PointRules)
{
    const QString head = PhoneCloudSnapshot::digest("head");
    EXPECT_TRUE(PhoneCloudRecoveryPoint::make(head, Timestamp::fromUnixSeconds(0)));
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head.left(63), Timestamp(0)));
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head + u'a', Timestamp(0)));
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head.toUpper(), Timestamp(0)));
    // The Unix epoch itself passes above; one second earlier does not, and neither do values that
    // are not finite.
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head, Timestamp::fromUnixSeconds(-1)));
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head, Timestamp(std::numeric_limits<double>::infinity())));
    EXPECT_FALSE(PhoneCloudRecoveryPoint::make(head, Timestamp(std::nan(""))));
}

TEST(PhoneCloudRecovery, PageRules)
{
    EXPECT_TRUE(PhoneCloudRecoveryPage::make(points(50), QByteArray(1'048'576, 'c')));
    EXPECT_TRUE(PhoneCloudRecoveryPage::make({}, std::nullopt));
    EXPECT_FALSE(PhoneCloudRecoveryPage::make(points(51), std::nullopt));
    // The joined list holds the digest of "0" twice, and a page may not repeat a point.
    EXPECT_FALSE(PhoneCloudRecoveryPage::make(points(2) + points(1), std::nullopt));
    // An absent cursor marks the last page, so a present one must hold 1 to 1'048'576 bytes.
    EXPECT_FALSE(PhoneCloudRecoveryPage::make(points(1), QByteArray()));
    EXPECT_FALSE(PhoneCloudRecoveryPage::make(points(1), QByteArray(1'048'577, 'c')));
}

TEST(PhoneCloudRecovery, ReaderNeedsAnAccount)
{
    test::InMemoryCloudTransport transport;
    EXPECT_EQ(cloudError(PhoneCloudRecovery::make(transport, QString())), PhoneCloudError::notEnabled);
}

TEST(PhoneCloudRecovery, PagesThroughTheCheckpoints)
{
    test::InMemoryCloudTransport transport;
    for (const PhoneCloudRecoveryPoint &point : points(5))
        transport.addRecoveryPoint(point);
    transport.setPageSize(2);
    auto reader = PhoneCloudRecovery::make(transport, account).value();
    QList<PhoneCloudRecoveryPoint> seen;
    std::optional<QByteArray> cursor;
    int pages = 0;
    // Five points at two a page come as 2 + 2 + 1, and the third page has no cursor. The bound of
    // 10 ends the loop should cursors keep coming.
    do {
        auto page = waitFor(reader->page(cursor));
        ASSERT_TRUE(page);
        seen += page->points();
        cursor = page->cursor();
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(seen, points(5));
    EXPECT_EQ(pages, 3);

    transport.clearCalls();
    // An empty cursor does not mean the start of the list, which is nullopt: it is refused before
    // the transport is called.
    EXPECT_EQ(cloudError(waitFor(reader->page(QByteArray()))), PhoneCloudError::invalid);
    EXPECT_TRUE(transport.calls().isEmpty());
}

TEST(PhoneCloudRecovery, AnAccountChangeDuringTheListingDropsThePage)
{
    test::InMemoryCloudTransport transport;
    transport.addRecoveryPoint(points(1).first());
    // The hook switches the signed-in account while the listing is being served, so the page would
    // belong to an account that is no longer current.
    transport.setHook(u"recoveryPoints"_s, [&](const QString &) { transport.setSignedIn(u"account-2"_s); });
    auto reader = PhoneCloudRecovery::make(transport, account).value();
    EXPECT_EQ(cloudError(waitFor(reader->page(std::nullopt))), PhoneCloudError::accountChanged);
}

TEST(PhoneCloudRecovery, BackupOfACheckpoint)
{
    test::InMemoryCloudTransport transport;
    const LibraryDocument document = documentOf({ withPhoto(1, sharedImage()), copy(2) });
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    serve(transport, snapshot);
    auto reader = PhoneCloudRecovery::make(transport, account).value();
    auto backup = waitFor(reader->backup(pointOf(snapshot.head(), 812'345'678.5)));
    ASSERT_TRUE(backup) << qPrintable(backup.error().message());
    EXPECT_EQ(backup->document(), document);
    EXPECT_EQ(backup->createdAt(), Timestamp(812'345'678.5));
    EXPECT_TRUE(backup->cachedCovers().isEmpty());

    // The new bytes sit under the old hash, so they no longer match the name the manifest gives
    // them.
    transport.putBlob(snapshot.manifest().entries[1].hash.text(), "tampered");
    EXPECT_EQ(cloudError(waitFor(reader->backup(pointOf(snapshot.head())))), PhoneCloudError::invalid);
}

TEST(PhoneCloudRecovery, DeclaredArtworkOverTheBudgetFailsBeforeAnyIsFetched)
{
    test::InMemoryCloudTransport transport;
    const QByteArray image(1000, 'i');
    const LibraryDocument document = documentOf({ withPhoto(1, image), withPhoto(2, image) });
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    serve(transport, snapshot);
    const qint64 manifestBytes = snapshot.blobs().value(snapshot.head()).size();
    // The shared image counts once.
    auto fits = PhoneCloudRecovery::make(transport, account, 1000 + manifestBytes + 4000);
    EXPECT_TRUE(waitFor((*fits)->backup(pointOf(snapshot.head()))));

    // Both records share one image of 1000 bytes, one byte more than this budget.
    auto tight = PhoneCloudRecovery::make(transport, account, 999).value();
    transport.clearCalls();
    auto backup = waitFor(tight->backup(pointOf(snapshot.head())));
    ASSERT_FALSE(backup);
    ASSERT_TRUE(backup.error().as<CollectionBackupError>());
    EXPECT_EQ(backup.error().as<CollectionBackupError>()->kind(), CollectionBackupError::Kind::SnapshotArtworkTooLarge);
    // One download since clearCalls: the manifest was read, and the sizes it declares were enough
    // to refuse.
    EXPECT_EQ(transport.count(u"download"_s), 1);
}
