// A purchase made on a phone reaches a desktop library through the
// PostgreSQL cloud exactly once, with its receipt.
#include "core/phone/phone_samples.h"
#include "core/replica/replica_samples.h"
#include "support/pg_server.h"
#include "support/phone_device.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using phonesamples::record;
using phonesamples::uuid;

::testing::AssertionResult synced(const PhoneCloudStatus &status)
{
    // A status holds a value only when the sync failed. Turning it into an assertion result lets
    // ASSERT_TRUE print the message.
    if (status)
        return ::testing::AssertionFailure() << status->message().toStdString();
    return ::testing::AssertionSuccess();
}

// The desktop: a library document with its own replica and session.
struct Desktop {
    explicit Desktop(const QString &uri, LibraryDocument document)
        : library(std::move(document))
        , peer(library, uri, folder.filePath(u"CloudReplica"_s), clock)
    { }
    // The clock, folder and library must stay above peer. Members are built in the order they are
    // declared, and peer's constructor takes all three.
    test::ManualClock clock;
    QTemporaryDir folder;
    samples::MemoryCloudLibrary library;
    test::PgSyncPeer peer;
};

// How the phone buys its one wanted release.
using Buy = std::function<void(test::PhoneDevice &phone, const WantedRelease &wanted)>;

struct PurchaseCase {
    // Becomes the last part of the test's name, so it must be unique and may hold only letters,
    // digits and underscores.
    const char *name;
    Buy buy;
};

class PhonePurchaseSync : public ::testing::TestWithParam<PurchaseCase> { };

// The order of syncs carries the data: the desktop uploads the wantlist, the phone fetches it and
// buys, the phone uploads the purchase, and the desktop fetches it.
TEST_P(PhonePurchaseSync, ArrivesOnceOnTheDesktopWithItsReceipt)
{
    const QString uri = test::PgServer::shared().freshDatabase();
    ASSERT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();

    const WantedRelease wanted { uuid(7), record(7, u"Wanted"_s), QString(), std::nullopt, u"EUR"_s, QString(),
        Timestamp(1.0) };
    LibraryDocument start = LibraryDocument::newLibrary();
    // The desktop begins with one record and one wanted release, so a purchase that arrives once
    // leaves two records and an empty wantlist.
    start.setRecords({ record(1) });
    start.setWantlist({ wanted });
    Desktop desktop(uri, start);
    ASSERT_TRUE(synced(desktop.peer.sync()));

    test::PhoneDevice phone(uri);
    ASSERT_TRUE(phone.opened()) << phone.opened().error().message().toStdString();
    ASSERT_TRUE(synced(phone.sync()));
    // Shows that the wish reached the phone before it is bought; the purchase consumes this very
    // entry.
    ASSERT_EQ(phone.document().wantlist(), QList<WantedRelease> { wanted });

    GetParam().buy(phone, wanted);
    const QList<MobileMutationReceipt> receipts = phone.document().mobileReceipts();
    // Exactly one receipt is expected from either way of buying. For the delivered action this
    // also shows that its repeat added none.
    ASSERT_EQ(receipts.size(), 1);
    const MobileMutationReceipt receipt = receipts.first();
    EXPECT_EQ(receipt.kind, MobileMutationKind::purchase);
    EXPECT_EQ(receipt.consumedWantedID, wanted.id);
    ASSERT_TRUE(synced(phone.sync()));

    ASSERT_TRUE(synced(desktop.peer.sync()));
    // Reads the desktop's document anew on each call, so the same check works again after the
    // later passes. It counts copies whose id is the one named by the phone's receipt.
    const auto arrived = [&] {
        const LibraryDocument document = desktop.library.document();
        return std::count_if(document.records().begin(), document.records().end(),
            [&](const RecordItem &copy) { return copy.id() == receipt.resultID; });
    };
    EXPECT_EQ(arrived(), 1);
    EXPECT_EQ(desktop.library.document().records().size(), 2);
    EXPECT_EQ(desktop.library.document().mobileReceipts(), receipts);
    EXPECT_TRUE(desktop.library.document().wantlist().isEmpty());
    for (const RecordItem &copy : desktop.library.document().records()) {
        if (copy.id() == receipt.resultID) {
            // The title comes from the wanted release, while the location and price come from the
            // purchase.
            EXPECT_EQ(copy.title(), u"Wanted"_s);
            EXPECT_EQ(copy.location(), u"Shelf"_s);
            EXPECT_EQ(copy.purchasePrice(), Decimal::fromString(u"9.99"));
        }
    }
    // Taken once the purchase has arrived, so any later write to the library would show as a
    // higher count.
    const int changes = desktop.library.changes();

    // More passes on both sides bring no second copy and change nothing.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(synced(phone.sync()));
        ASSERT_TRUE(synced(desktop.peer.sync()));
    }
    EXPECT_EQ(arrived(), 1);
    EXPECT_EQ(desktop.library.document().records().size(), 2);
    EXPECT_EQ(desktop.library.document().mobileReceipts(), receipts);
    EXPECT_EQ(desktop.library.changes(), changes);
    // Compares the whole documents, so the two sides must agree on everything, not just on the
    // purchase.
    EXPECT_EQ(phone.document(), desktop.library.document());
}

INSTANTIATE_TEST_SUITE_P(Purchases, PhonePurchaseSync,
    ::testing::Values(PurchaseCase { "BoughtInTheWantlist",
                          [](test::PhoneDevice &phone, const WantedRelease &wanted) {
                              // A failed ASSERT inside the lambda leaves only the lambda. The
                              // receipt count in the test body then stops the case.
                              const PhoneLibraryResult bought
                                  = phone.library().acquireWanted(wanted, u"Shelf"_s, u"9.99"_s, u"EUR"_s).result();
                              ASSERT_TRUE(bought) << bought.error().message().toStdString();
                          } },
        PurchaseCase { "DeliveredAsAnAction",
            [](test::PhoneDevice &phone, const WantedRelease &wanted) {
                MobileMutation purchase;
                // The id is fixed and the same object is applied twice below, so the second
                // delivery is the same action and not a similar one.
                purchase.id = uuid(100);
                purchase.createdAtMs = phone.clock().now().toMSecsSinceEpoch();
                purchase.kind = MobileMutationKind::purchase;
                // Carries the fingerprint of the wanted release as well as its id, both taken from
                // the entry that the phone synced.
                purchase.purchase = MobileMutation::Purchase { wanted.id, MobileMutation::fingerprint(wanted).value(),
                    u"Shelf"_s, u"9,99"_s, u"EUR"_s };
                const auto applied = phone.apply(purchase);
                ASSERT_TRUE(applied) << applied.error().toStdString();
                EXPECT_FALSE(applied->repeated);
                // The same action delivered again is answered, not applied.
                const auto again = phone.apply(purchase);
                ASSERT_TRUE(again) << again.error().toStdString();
                EXPECT_TRUE(again->repeated);
                // The repeat must return the first receipt itself, with the same result id, and
                // not a new one.
                EXPECT_EQ(again->receipt, applied->receipt);
            } }),
    [](const ::testing::TestParamInfo<PurchaseCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace sleevebox
