/*
 * Applies one purchase twice to the same library, then once to each of two diverged versions that
 * are merged afterwards. The mutation's id also becomes the id of the new copy, so the merged
 * library can be checked for exactly one copy with it.
 */
#include "phone_samples.h"

#include "core/library/mobile_mutation.h"
#include "core/sync/library_merge.h"

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

// A purchase made on the phone, delivered twice and to two versions of the
// desktop library, leaves one change and one receipt.
TEST(PhoneReceiptsTest, OneActionOneChangeOneReceiptAcrossVersions)
{
    const Timestamp at = Timestamp::fromUnixSeconds(1767225600.0);
    LibraryDocument base = LibraryDocument::newLibrary();
    const WantedRelease wanted { uuid(7), record(7, u"Wanted"_s), QString(), std::nullopt, u"EUR"_s, QString(),
        Timestamp(1.0) };
    base.setRecords({ record(1) });
    base.setWantlist({ wanted });

    MobileMutation purchase;
    purchase.id = uuid(100);
    // The same instant as `at`, in milliseconds: 1767225600 × 1000.
    purchase.createdAtMs = 1767225600000;
    purchase.kind = MobileMutationKind::purchase;
    purchase.purchase = MobileMutation::Purchase { wanted.id, MobileMutation::fingerprint(wanted).value(), u"Shelf"_s,
        u"9.99"_s, u"EUR"_s };

    const auto once = purchase.applying(base, uuid(900), std::nullopt, {}, at);
    ASSERT_TRUE(once);
    // Applied to the result of the first run, five seconds later. The documents must still be
    // equal, so the later time leaves no trace.
    const auto twice = purchase.applying(once->document, uuid(900), std::nullopt, {}, at.addingSeconds(5));
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->repeated);
    EXPECT_EQ(twice->document, once->document);
    // record(1) from the base plus the one bought copy.
    EXPECT_EQ(twice->document.records().size(), 2);
    EXPECT_EQ(twice->document.mobileReceipts().size(), 1);

    // Two machines apply the same delivery to their own versions.
    LibraryDocument local = base;
    // One side changes notes and the other saved locations, so the purchase is the only change the
    // two have in common.
    RecordItem noted = record(1);
    noted.setNotes(u"local"_s);
    local.setRecords({ noted });
    LibraryDocument remote = base;
    remote.setSavedLocations({ u"Attic"_s });
    const auto onLocal = purchase.applying(local, uuid(900), std::nullopt, {}, at);
    // Applied a minute later than on the local side, which lets the merged receipt show which of
    // the two times was kept.
    const auto onRemote = purchase.applying(remote, uuid(900), std::nullopt, {}, at.addingSeconds(60));
    ASSERT_TRUE(onLocal);
    ASSERT_TRUE(onRemote);
    const auto merged = LibraryMerge::merge(base, onLocal->document, onRemote->document, {});
    ASSERT_TRUE(merged) << merged.error().message().toStdString();
    ASSERT_EQ(merged->mobileReceipts().size(), 1);
    EXPECT_EQ(merged->mobileReceipts().first().appliedAt, at) << "the earlier application is kept";
    EXPECT_TRUE(merged->wantlist().isEmpty());
    EXPECT_EQ(std::count_if(merged->records().begin(), merged->records().end(),
                  [](const RecordItem &copy) { return copy.id() == uuid(100); }),
        1);
}

} // namespace
