// The merge review's edge cases: competing purchases, copy and box states,
// duplicate names and links, and the resolution of the choices.

#include "core/sync/phone_cloud_merge_review.h"

#include "review_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using R = Review;

// Copies 1 to 4, wanted releases 60 to 62, a returned loan 33 of copy 4.
LibraryDocument caseBase()
{
    LibraryDocument document
        = documentOf({ copy(1), copy(2), copy(3), copy(4) }, { wanted(60, 160), wanted(61, 161), wanted(62, 162) });
    document.setLoans({ R::loan(33, 4, true) });
    return document;
}

// A phone purchase of wanted release `wantedEntry` that made copy `operation`.
R::Edit bought(int operation, int wantedEntry)
{
    return [=](LibraryDocument &document) {
        R::addRecord(copy(operation))(document);
        R::receipts({ R::purchase(operation, wantedEntry) })(document);
    };
}

PhoneCloudMergeReview reviewOf(const QList<R::Edit> &local, const QList<R::Edit> &remote)
{
    const LibraryDocument base = caseBase();
    return R::review(base, R::changed(base, local), R::changed(base, remote));
}

} // namespace

TEST(PhoneCloudPurchaseReview, CompetingPurchasesOfOneWantedRelease)
{
    // One new purchase is no competition.
    EXPECT_TRUE(reviewOf({ bought(71, 60) }, {}).purchases().groups().isEmpty());
    // Two, whichever sides hold them; groups in wanted-id order.
    const PhoneCloudMergeReview review
        = reviewOf({ bought(71, 61), bought(73, 60) }, { bought(72, 61), bought(74, 60) });
    ASSERT_EQ(review.purchases().groups().size(), 2);
    EXPECT_EQ(review.purchases().groups()[0].id, u"purchases:"_s + R::id(60));
    EXPECT_EQ(review.purchases().groups()[1].id, u"purchases:"_s + R::id(61));
    EXPECT_EQ(review.purchases().copyIDs(), (QSet<QUuid> { uuid(71), uuid(72), uuid(73), uuid(74) }));
    const PhoneCloudConflict &conflict = review.conflicts().first();
    EXPECT_EQ(conflict.title, u"Album 160"_s);
    EXPECT_EQ(conflict.baseline,
        u"One Wantlist entry was acquired by separate operations on different versions of the collection."_s);
    EXPECT_TRUE(conflict.local.startsWith(u"Keep this version's purchase copies and their sale/loan state. Purchase "
                                          u"copies only in the other version are removed.\n\n"_s));
    EXPECT_TRUE(conflict.local.contains(u"\nPaid: Not set \n"_s)) << qPrintable(conflict.local);
    EXPECT_EQ(conflict.localRecord->id(), uuid(73));
    EXPECT_EQ(conflict.remoteRecord->id(), uuid(74));
    ASSERT_TRUE(conflict.both);
    EXPECT_TRUE(conflict.both->startsWith(
        u"Retain both purchases as separate physical copies, including their sale/loan state.\n\n"_s));
    // Its copies have no other conflict.
    for (const PhoneCloudConflict &other : review.conflicts())
        EXPECT_TRUE(other.id.startsWith(u"purchases:"_s)) << qPrintable(other.id);
}

TEST(PhoneCloudPurchaseReview, AReceiptOfTheBaseNeverCompetes)
{
    LibraryDocument base = caseBase();
    bought(71, 60)(base);
    // Both versions hold it: one receipt after the union.
    const LibraryDocument local = R::changed(base, { R::notes(1, u"l"_s) });
    const LibraryDocument remote = R::changed(base, { bought(72, 60), R::notes(1, u"r"_s) });
    const PhoneCloudMergeReview review = R::review(base, local, remote);
    EXPECT_TRUE(review.purchases().groups().isEmpty());
}

TEST(PhoneCloudPurchaseReview, TitlesAndSummariesOfEmptyPortions)
{
    // The wanted release is no longer in the base: the first local copy's title.
    LibraryDocument base = caseBase();
    base.setWantlist({});
    const auto titleOf = [&](const QList<R::Edit> &local, const QList<R::Edit> &remote) {
        const PhoneCloudMergeReview review = R::review(base, R::changed(base, local), R::changed(base, remote));
        return review.conflicts().isEmpty() ? QString() : review.conflicts().first().title;
    };
    EXPECT_EQ(titleOf({ bought(71, 60), bought(73, 60) }, {}), u"Album 71"_s);
    // No copy left on the local side (removed there): the remote one's.
    const auto receiptOnly = [](int operation) { return R::receipts({ R::purchase(operation, 60) }); };
    EXPECT_EQ(titleOf({ receiptOnly(71) }, { bought(72, 60) }), u"Album 72"_s);
    EXPECT_EQ(titleOf({ receiptOnly(71) }, { receiptOnly(72) }), u"Wantlist purchase"_s);
    const PhoneCloudMergeReview empty
        = R::review(base, R::changed(base, { receiptOnly(71) }), R::changed(base, { receiptOnly(72) }));
    EXPECT_TRUE(empty.conflicts().first().local.endsWith(u"\n\nNo remaining purchase copy"_s));
}

TEST(PhoneCloudPurchaseReview, ChoicesKeepOneSideOrBothAndBothIsRefusedWhereItCannotMerge)
{
    // The remote side lends its copy, the local side sells it... under one id each.
    const PhoneCloudMergeReview review = reviewOf({ bought(71, 60) }, { bought(72, 60), R::lend(R::loan(35, 72)) });
    const QString id = u"purchases:"_s + R::id(60);
    const auto ids = [](const LibraryDocument &document) {
        QSet<QUuid> result;
        for (const RecordItem &record : document.records())
            result.insert(record.id());
        return result;
    };
    const auto local = review.resolved({ { id, PhoneCloudChoice::local } });
    ASSERT_TRUE(local) << qPrintable(local.error().message());
    EXPECT_TRUE(ids(*local).contains(uuid(71)));
    EXPECT_FALSE(ids(*local).contains(uuid(72)));
    EXPECT_EQ(local->records().last().id(), uuid(71));
    EXPECT_EQ(local->loans().size(), 1); // the returned loan 33 only
    const auto remote = review.resolved({ { id, PhoneCloudChoice::remote } });
    ASSERT_TRUE(remote);
    EXPECT_FALSE(ids(*remote).contains(uuid(71)));
    EXPECT_EQ(remote->loans().size(), 2);
    const auto both = review.resolved({ { id, PhoneCloudChoice::both } });
    ASSERT_TRUE(both);
    EXPECT_TRUE(ids(*both).contains(uuid(71)) && ids(*both).contains(uuid(72)));

    // Both sides lend the same new loan id differently: the parts do not merge.
    RecordLoan lentHere = R::loan(35, 71);
    RecordLoan lentThere = R::loan(35, 72);
    const PhoneCloudMergeReview clash
        = reviewOf({ bought(71, 60), R::lend(lentHere) }, { bought(72, 60), R::lend(lentThere) });
    ASSERT_FALSE(clash.conflicts().first().offersBoth());
    EXPECT_TRUE(R::failsWithConflict(clash.resolved({ { id, PhoneCloudChoice::both } })));
}

TEST(PhoneCloudMergeReviewStates, CopyOwnershipCases)
{
    const QString copy2 = u"copy:"_s + R::id(2);
    const struct {
        const char *name;
        QList<R::Edit> local;
        QList<R::Edit> remote;
        bool conflict;
    } cases[] = {
        { "deleted here, edited there", { R::removeRecord(2) }, { R::notes(2, u"r"_s) }, true },
        { "sold here, edited there", { R::sell(2, u"20"_s) }, { R::notes(2, u"r"_s) }, true },
        { "sold here, unchanged there", { R::sell(2, u"20"_s) }, {}, false },
        { "sold on both sides for different prices", { R::sell(2, u"20"_s) }, { R::sell(2, u"30"_s) }, true },
        { "edited differently, owned on both sides", { R::notes(2, u"l"_s) }, { R::notes(2, u"r"_s) }, false },
        { "deleted here, lent there", { R::removeRecord(2) }, { R::lend(R::loan(35, 2)) }, true },
    };
    for (const auto &c : cases) {
        const PhoneCloudMergeReview review = reviewOf(c.local, c.remote);
        const PhoneCloudConflict *conflict = R::find(review, copy2);
        ASSERT_EQ(conflict != nullptr, c.conflict) << c.name << ": " << qPrintable(R::ids(review).join(u' '));
        if (!conflict)
            continue;
        EXPECT_EQ(review.copyGroups(), QSet<QUuid> { uuid(2) });
        // Nothing else about the copy is listed.
        EXPECT_EQ(review.conflicts().size(), 1) << c.name << ": " << qPrintable(R::ids(review).join(u' '));
    }
    const PhoneCloudMergeReview deleted = reviewOf({ R::removeRecord(2) }, { R::notes(2, u"r"_s) });
    const PhoneCloudConflict &removed = deleted.conflicts().first();
    EXPECT_TRUE(removed.local.startsWith(u"Copy removed"_s));
    EXPECT_FALSE(removed.localRecord);
    EXPECT_EQ(removed.remoteRecord->notes(), u"r"_s);
    const PhoneCloudMergeReview sold = reviewOf({ R::sell(2, u"20"_s) }, { R::notes(2, u"r"_s) });
    EXPECT_EQ(sold.conflicts().first().localRecord, copy(2));
    EXPECT_TRUE(sold.conflicts().first().local.startsWith(u"Sold: "_s));
}

TEST(PhoneCloudMergeReviewStates, ActiveLoanCases)
{
    const QString loans3 = u"active-loans:"_s + R::id(3);
    // Lent on both sides to other borrowers: one conflict holding both loans, no "Loan" conflicts.
    const PhoneCloudMergeReview twice = reviewOf({ R::lend(R::loan(31, 3)) }, { R::lend(R::loan(32, 3)) });
    EXPECT_EQ(R::ids(twice), QStringList { loans3 });
    EXPECT_EQ(twice.loanGroups().value(uuid(3)), (QSet<QUuid> { uuid(31), uuid(32) }));
    // One loan edited differently on both sides: one distinct id, a "Loan" conflict only.
    LibraryDocument base = caseBase();
    R::lend(R::loan(31, 3))(base);
    const auto notes
        = [](const QString &text) { return R::loans([text](QList<RecordLoan> &loans) { loans.last().notes = text; }); };
    const PhoneCloudMergeReview edited
        = R::review(base, R::changed(base, { notes(u"l"_s) }), R::changed(base, { notes(u"r"_s) }));
    EXPECT_EQ(R::ids(edited), QStringList { u"Loan:"_s + R::id(31) });
    // Returned here while the other side lent it again: one unreturned loan.
    const auto returned = R::loans([](QList<RecordLoan> &loans) { loans.last().returnedAt = Timestamp(700100000); });
    const PhoneCloudMergeReview back
        = R::review(base, R::changed(base, { returned }), R::changed(base, { returned, R::lend(R::loan(32, 3)) }));
    EXPECT_FALSE(R::find(back, loans3));
    // A copy with a "copy:" conflict gets no loan conflict.
    const PhoneCloudMergeReview gone
        = reviewOf({ R::removeRecord(3) }, { R::lend(R::loan(32, 3)), R::notes(3, u"r"_s) });
    EXPECT_EQ(R::ids(gone), QStringList { u"copy:"_s + R::id(3) });
}

TEST(PhoneCloudMergeReviewStates, BoxStateAndActiveCheckCases)
{
    LibraryDocument base = caseBase();
    R::addBox(R::box(50, u"Crate"_s))(base);
    const auto removeBox = R::boxes([](QList<SavedBox> &boxes) { boxes.clear(); });
    // Removed here while a stock-take started there.
    const PhoneCloudMergeReview removed
        = R::review(base, R::changed(base, { removeBox }), R::changed(base, { R::startCheck(81, 50) }));
    EXPECT_EQ(R::ids(removed), QStringList { u"box-state:"_s + R::id(50) });
    EXPECT_EQ(removed.boxGroups().value(uuid(50)), QSet<QUuid> { uuid(81) });
    EXPECT_TRUE(removed.conflicts().first().local.startsWith(u"Box removed\n\nAddress: Not set"_s));
    // Two stock-takes started on different sides.
    const PhoneCloudMergeReview two
        = R::review(base, R::changed(base, { R::startCheck(81, 50) }), R::changed(base, { R::startCheck(82, 50) }));
    EXPECT_EQ(R::ids(two), QStringList { u"active-checks:"_s + R::id(50) });
    EXPECT_EQ(two.conflicts().first().title, u"Crate"_s);
    // Completed here, still running there, box unchanged: no conflict.
    LibraryDocument running = base;
    R::startCheck(81, 50)(running);
    const auto finish = [](LibraryDocument &document) {
        EXPECT_FALSE(document.finishBoxInventory(document.storageLayout().checks.first(), false, Timestamp(700300000)));
    };
    EXPECT_TRUE(R::review(running, R::changed(running, { finish }), running).conflicts().isEmpty());
}

TEST(PhoneCloudMergeReviewDuplicates, DiscogsCopyLinks)
{
    RecordItem here = copy(73);
    here.setDiscogsImportIdentity(uuid(99));
    RecordItem there = copy(74);
    there.setDiscogsImportIdentity(uuid(99));
    const QString group = PhoneCloudConflictId::ofGroup(u"copy-links:"_s, { uuid(73), uuid(74) });
    const PhoneCloudMergeReview imported = reviewOf({ R::addRecord(here) }, { R::addRecord(there) });
    EXPECT_EQ(R::ids(imported), QStringList { group });
    EXPECT_EQ(imported.conflicts().first().title, u"Discogs copy connections"_s);
    // A sold copy counts like an owned one.
    SoldRecord sale = sold(74);
    sale.record.setDiscogsImportIdentity(uuid(99));
    const PhoneCloudMergeReview soldLink
        = reviewOf({ R::addRecord(here) }, { [sale](LibraryDocument &d) { d.setSales({ sale }); } });
    EXPECT_EQ(R::ids(soldLink), QStringList { group });
    // One copy relinked on one side only: no group.
    const auto link
        = [](int id) { return R::record(1, [id](RecordItem &item) { item.setDiscogsImportIdentity(uuid(id)); }); };
    EXPECT_TRUE(reviewOf({ link(98) }, {}).conflicts().isEmpty());
    // Both versions of one copy linked alike but otherwise colliding: one id, no group; the
    // "Discogs copy link" field is not in conflict.
    const PhoneCloudMergeReview one = reviewOf({ link(98), R::notes(1, u"l"_s) }, { link(98), R::notes(1, u"r"_s) });
    EXPECT_EQ(R::ids(one), QStringList { R::id(1) + u":Notes"_s });
    // Two copies each linked differently on the two sides chain into one group,
    // whose own field conflict is left to the group.
    const PhoneCloudMergeReview chained = reviewOf({ link(98), R::addRecord(here) },
        { link(99), R::record(2, [](RecordItem &item) { item.setDiscogsImportIdentity(uuid(98)); }) });
    const QString chain = PhoneCloudConflictId::ofGroup(u"copy-links:"_s, { uuid(1), uuid(2), uuid(73) });
    EXPECT_EQ(R::ids(chained), QStringList { chain });
    const auto resolved = chained.resolved({ { chain, PhoneCloudChoice::remote } });
    ASSERT_TRUE(resolved) << qPrintable(resolved.error().message());
    for (const RecordItem &record : resolved->records()) {
        if (record.id() == uuid(73))
            EXPECT_FALSE(record.discogsImportIdentity()); // not on the remote side
        if (record.id() == uuid(1))
            EXPECT_EQ(record.discogsImportIdentity(), uuid(99));
    }
}

TEST(PhoneCloudMergeReviewDuplicates, SmartCollectionAndBoxNames)
{
    const PhoneCloudMergeReview vinyl
        = reviewOf({ R::addSmart(R::smart(22, u"Vinyl"_s)) }, { R::addSmart(R::smart(23, u"vinyl "_s)) });
    ASSERT_EQ(vinyl.conflicts().size(), 1);
    EXPECT_EQ(vinyl.conflicts().first().field, u"Duplicate smart collection name"_s);
    // Jazz here and Blues there, each side adding the other's name in lower case.
    LibraryDocument base = caseBase();
    R::addSmart(R::smart(20, u"Old"_s))(base);
    const auto rename = [](const QString &name) { return R::smarts([name](auto &smarts) { smarts[0].name = name; }); };
    const PhoneCloudMergeReview chained
        = R::review(base, R::changed(base, { rename(u"Jazz"_s), R::addSmart(R::smart(22, u"blues"_s)) }),
            R::changed(base, { rename(u"Blues"_s), R::addSmart(R::smart(23, u"jazz"_s)) }));
    ASSERT_EQ(chained.smartNameGroups().size(), 1);
    EXPECT_EQ(chained.smartNameGroups().begin().value(), (QSet<QUuid> { uuid(20), uuid(22), uuid(23) }));
    EXPECT_EQ(R::ids(chained), QStringList { chained.smartNameGroups().begin().key() });

    // A box removed here, where a box "shelf a" was made, while the other side changed
    // it and started a stock-take: one box-name conflict instead of the box's own.
    LibraryDocument boxes = caseBase();
    R::addBox(R::box(50, u"Shelf \u00C1 "_s))(boxes);
    const PhoneCloudMergeReview named = R::review(boxes,
        R::changed(boxes,
            { R::boxes([](QList<SavedBox> &list) { list.clear(); }), R::addBox(R::box(51, u"shelf a"_s)),
                R::record(2, [](RecordItem &item) { item.setLocation(u"SHELF A"_s); }),
                R::record(3, [](RecordItem &item) { item.setLocation(u"Garage"_s); }) }),
        R::changed(boxes, { R::boxes([](QList<SavedBox> &list) { list[0].capacity = 30; }), R::startCheck(81, 50) }));
    const QString group = PhoneCloudConflictId::ofGroup(u"box-names:"_s, { uuid(50), uuid(51) });
    EXPECT_EQ(R::ids(named), QStringList { group });
    EXPECT_TRUE(named.boxGroups().isEmpty());
    const auto resolved = named.resolved({ { group, PhoneCloudChoice::local } });
    ASSERT_TRUE(resolved) << qPrintable(resolved.error().message());
    EXPECT_EQ(resolved->savedBoxes().size(), 1);
    for (const RecordItem &record : resolved->records()) {
        if (record.id() == uuid(2))
            EXPECT_EQ(record.location(), u"shelf a"_s);
        if (record.id() == uuid(3))
            EXPECT_EQ(record.location(), u"Garage"_s);
    }
}

TEST(PhoneCloudMergeReviewResolution, ChoicesAreCheckedBeforeAnythingChanges)
{
    const PhoneCloudMergeReview none = reviewOf({ R::notes(1, u"l"_s) }, { R::notes(2, u"r"_s) });
    ASSERT_TRUE(none.conflicts().isEmpty());
    EXPECT_TRUE(R::failsWithConflict(none.resolved({})));

    const PhoneCloudMergeReview review = reviewOf({ R::removeRecord(2), R::notes(3, u"l"_s) },
        {
            R::notes(2, u"r"_s),
            R::notes(3, u"r"_s),
            R::lend(R::loan(31, 1)),
        });
    const QString copy2 = u"copy:"_s + R::id(2);
    const QString field = R::id(3) + u":Notes"_s;
    ASSERT_EQ(R::ids(review), (QStringList { copy2, field }));
    const PhoneCloudChoices right { { copy2, PhoneCloudChoice::local }, { field, PhoneCloudChoice::remote } };
    ASSERT_TRUE(review.resolved(right));
    PhoneCloudChoices extra = right;
    extra.insert(u"copy:"_s + R::id(9), PhoneCloudChoice::local);
    EXPECT_TRUE(R::failsWithConflict(review.resolved(extra)));
    EXPECT_TRUE(R::failsWithConflict(review.resolved({ { copy2, PhoneCloudChoice::local } })));
    for (const QString &id : { copy2, field }) {
        PhoneCloudChoices both = right;
        both[id] = PhoneCloudChoice::both;
        EXPECT_TRUE(R::failsWithConflict(review.resolved(both))) << qPrintable(id);
    }
    // The copy deleted on the chosen side leaves both; the field takes the chosen side.
    const auto merged = review.resolved(right);
    for (const RecordItem &record : merged->records()) {
        EXPECT_NE(record.id(), uuid(2));
        if (record.id() == uuid(3))
            EXPECT_EQ(record.notes(), u"r"_s);
    }
    EXPECT_EQ(merged->loans().size(), 2); // the returned 33 and the new 31
}

TEST(PhoneCloudMergeReviewResolution, AnItemTakesTheChosenSidesPlaceOrIsRemoved)
{
    // Wanted release 61 removed here and edited there.
    const auto wantNotes = [](LibraryDocument &document) {
        QList<WantedRelease> wantlist = document.wantlist();
        wantlist[1].notes = u"r"_s;
        document.setWantlist(wantlist);
    };
    const auto dropWant = [](LibraryDocument &document) {
        QList<WantedRelease> wantlist = document.wantlist();
        wantlist.removeAt(1);
        document.setWantlist(wantlist);
    };
    const PhoneCloudMergeReview review = reviewOf({ dropWant }, { wantNotes });
    const QString id = u"Wantlist:"_s + R::id(61);
    ASSERT_EQ(R::ids(review), QStringList { id });
    const auto removed = review.resolved({ { id, PhoneCloudChoice::local } });
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->wantlist().size(), 2);
    const auto kept = review.resolved({ { id, PhoneCloudChoice::remote } });
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->wantlist().size(), 3);
    for (const WantedRelease &entry : kept->wantlist())
        EXPECT_EQ(entry.notes, entry.id == uuid(61) ? u"r"_s : QString());
    // A copy the chosen side holds is appended where the other side lacks it.
    const PhoneCloudMergeReview appended = reviewOf({ R::removeRecord(2) }, { R::notes(2, u"r"_s) });
    const auto back = appended.resolved({ { u"copy:"_s + R::id(2), PhoneCloudChoice::remote } });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->records().size(), 4);
}

TEST(PhoneCloudMergeReviewEntities, BoxAddressesShowTheirPlacePath)
{
    LibraryDocument base = caseBase();
    R::addBox(R::box(50, u"Crate"_s))(base);
    R::layout([](StorageLayout &layout) {
        layout.addresses = { BoxAddress(uuid(50), { u"Home"_s, u"Shelf 2"_s }) };
    })(base);
    const auto placed = [](QStringList parents) {
        return R::layout([parents](StorageLayout &layout) { layout.addresses.first().setParents(parents); });
    };
    const PhoneCloudMergeReview review
        = R::review(base, R::changed(base, { placed({ u"Attic"_s }) }), R::changed(base, { placed({}) }));
    ASSERT_EQ(R::ids(review), QStringList { u"Box address:"_s + R::id(50) });
    const PhoneCloudConflict &conflict = review.conflicts().first();
    EXPECT_EQ(conflict.title, u"Box address"_s);
    EXPECT_EQ(conflict.field, u"Box address"_s);
    EXPECT_EQ(conflict.baseline, u"Home / Shelf 2"_s);
    EXPECT_EQ(conflict.local, u"Attic"_s);
    EXPECT_EQ(conflict.remote, QString());
}

TEST(PhoneCloudPurchaseReview, PurchaseCopiesGetNoOtherConflict)
{
    // Both sides hold purchase 71 and change and lend its copy differently,
    // and the other purchase's copy is sold: all of it is the purchase's.
    const PhoneCloudMergeReview review = reviewOf({ bought(71, 60), R::notes(71, u"l"_s), R::lend(R::loan(35, 71)) },
        { bought(71, 60), R::notes(71, u"r"_s), R::lend(R::loan(36, 71)), bought(72, 60), R::sell(72, u"20"_s) });
    EXPECT_EQ(R::ids(review), QStringList { u"purchases:"_s + R::id(60) });
    EXPECT_EQ(review.purchases().groups().first().loans, (QSet<QUuid> { uuid(35), uuid(36) }));
    const auto merged = review.resolved({ { u"purchases:"_s + R::id(60), PhoneCloudChoice::remote } });
    ASSERT_TRUE(merged) << qPrintable(merged.error().message());
    EXPECT_EQ(merged->sales().size(), 1);
}
