/*
 * Finds Wantlist entries that two or more purchase operations consumed since the base, and lets a
 * person choose which purchases survive. make() groups the new purchase receipts by wanted entry,
 * cuts each version down to that group's copies, sales and loans, and turns the pieces into a
 * conflict with readable texts. The same pieces stay in the group, so apply() later writes back
 * exactly what the person was shown. apply() takes one choice per group id and edits the given
 * documents in place, so that local and remote agree on every group before they are merged
 * further.
 */
#include "core/sync/phone_cloud_purchase_review.h"

#include "core/sync/conflict_side_text.h"
#include "core/sync/library_merge.h"
#include "core/values/text.h"

#include <QStringList>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

const QString keepSentence
    = u"Keep this version's purchase copies and their sale/loan state. Purchase copies only in the other version are removed."_s;

QString recordText(const RecordItem &record)
{
    // The id is part of the text because two purchases of one entry can share artist, title and
    // catalogue number.
    return ConflictSideText::displayArtist(record) + u" - "_s + record.title() + u" ["_s + Text::uuidString(record.id())
        + u"]\n"_s + toString(record.format()) + u" / "_s + record.catalogNumber() + u" / "_s + record.country()
        + u"\nLocation: "_s + record.location() + u"\nMedia / sleeve: "_s + toString(record.condition()) + u" / "_s
        + toString(record.sleeveCondition()) + u"\nPaid: "_s
        + (record.purchasePrice() ? record.purchasePrice()->toString() : u"Not set"_s) + u' '
        + record.purchaseCurrency().value_or(QString()) + u'\n' + record.notes();
}

// Live copies come first, then sold ones, then loans. A side that has since deleted its purchase
// has no blocks and gets the fallback sentence, so its text is never blank.
QString summary(const LibraryDocument &portion)
{
    QStringList blocks;
    for (const RecordItem &record : portion.records())
        blocks.append(recordText(record));
    for (const SoldRecord &sale : portion.sales())
        blocks.append(recordText(sale.record) + u"\nSold: "_s + sale.price.toString() + u' ' + sale.currency + u", "_s
            + ConflictSideText::date(sale.soldAt) + u'\n' + sale.notes);
    for (const RecordLoan &loan : portion.loans())
        blocks.append(u"Borrower: "_s + loan.borrower + u"\nLoaned: "_s + ConflictSideText::date(loan.loanedAt)
            + u"\nReturned: "_s + (loan.returnedAt ? ConflictSideText::date(*loan.returnedAt) : u"Not returned"_s)
            + u'\n' + loan.notes);
    return blocks.isEmpty() ? u"No remaining purchase copy"_s : blocks.join(u"\n\n"_s);
}

// Cuts one version down to the group. Loans are matched by their own id, not by copy, so a loan
// that any version ties to the group is found here too. The receipts are the group's own, not the
// document's, which gives all portions of a group the same list.
LibraryDocument portionOf(const LibraryDocument &document, const PhoneCloudPurchaseReview::Group &group)
{
    QList<RecordItem> records;
    for (const RecordItem &record : document.records()) {
        if (group.copies.contains(record.id()))
            records.append(record);
    }
    QList<SoldRecord> sales;
    for (const SoldRecord &sale : document.sales()) {
        if (group.copies.contains(sale.id()))
            sales.append(sale);
    }
    QList<RecordLoan> loans;
    for (const RecordLoan &loan : document.loans()) {
        if (group.loans.contains(loan.id))
            loans.append(loan);
    }
    LibraryDocument portion;
    portion.setRecords(records);
    portion.setSales(sales);
    portion.setLoans(loans);
    portion.setMobileReceipts(group.receipts);
    return portion;
}

// A sold copy stands in when no live one is left; nullopt means that this version holds neither.
std::optional<RecordItem> firstCopy(const LibraryDocument &portion)
{
    if (!portion.records().isEmpty())
        return portion.records().first();
    if (!portion.sales().isEmpty())
        return portion.sales().first().record;
    return std::nullopt;
}

// Removes the group's copies, sales and loans and appends the chosen ones.
void replaceGroup(
    LibraryDocument &document, const PhoneCloudPurchaseReview::Group &group, const LibraryDocument &chosen)
{
    // Filtering before appending keeps ids unique: if the document already holds chosen copy A, it
    // is dropped here and comes back once from the chosen portion. Records and sales are both
    // filtered, as a copy may be live in one version and sold in the other.
    QList<RecordItem> records;
    for (const RecordItem &record : document.records()) {
        if (!group.copies.contains(record.id()))
            records.append(record);
    }
    records.append(chosen.records());
    QList<SoldRecord> sales;
    for (const SoldRecord &sale : document.sales()) {
        if (!group.copies.contains(sale.id()))
            sales.append(sale);
    }
    sales.append(chosen.sales());
    QList<RecordLoan> loans;
    for (const RecordLoan &loan : document.loans()) {
        if (!group.loans.contains(loan.id))
            loans.append(loan);
    }
    loans.append(chosen.loans());
    document.setRecords(records);
    document.setSales(sales);
    document.setLoans(loans);
}

} // namespace

// Example: local bought copy A and remote bought copy B for the same entry. The group's copies are
// A and B, the local portion holds A, the remote portion holds B, and a successful merge of the
// two offers both.
Result<PhoneCloudPurchaseReview, PhoneCloudReviewFailure> PhoneCloudPurchaseReview::make(
    const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)
{
    // Operations already in the base are shared history, not competing purchases, so they are left
    // out below.
    QSet<QUuid> baseOperations;
    for (const MobileMutationReceipt &receipt : base.mobileReceipts())
        baseOperations.insert(receipt.operationID);
    auto all = MobileMutationReceipt::unite({ base.mobileReceipts(), local.mobileReceipts(), remote.mobileReceipts() });
    if (!all)
        return PhoneCloudReviewFailure(all.error());
    // Keyed by the wanted id's text; receipts keep the united list's order.
    std::map<QString, QList<MobileMutationReceipt>> byWanted;
    for (const MobileMutationReceipt &receipt : std::as_const(*all)) {
        if (receipt.kind == MobileMutationKind::purchase && !baseOperations.contains(receipt.operationID)
            && receipt.consumedWantedID)
            byWanted[Text::uuidString(*receipt.consumedWantedID)].append(receipt);
    }
    PhoneCloudPurchaseReview review;
    // The map iterates in key order, so the same input gives groups and conflicts in the same
    // order each time.
    for (const auto &[wanted, receipts] : byWanted) {
        if (receipts.size() < 2)
            continue;
        Group group;
        group.id = PhoneCloudConflictId::purchases + wanted;
        group.receipts = receipts;
        for (const MobileMutationReceipt &receipt : receipts)
            group.copies.insert(receipt.resultID);
        // All three versions are searched because a loan may exist in only one of them. The copies
        // must be complete before this loop, and the loans before portionOf() runs.
        for (const LibraryDocument *document : { &base, &local, &remote }) {
            for (const RecordLoan &loan : document->loans()) {
                if (group.copies.contains(loan.recordID))
                    group.loans.insert(loan.id);
            }
        }
        const LibraryDocument basePortion = portionOf(base, group);
        group.local = portionOf(local, group);
        group.remote = portionOf(remote, group);
        // If the portions can't be merged, both stays empty: the conflict then offers no such text
        // and apply() refuses that choice.
        if (auto merged = LibraryMerge::merge(basePortion, group.local, group.remote, {}))
            group.both = std::move(merged.value());

        const QUuid wantedID = *receipts.first().consumedWantedID;
        QString title = u"Wantlist purchase"_s;
        const auto entry = std::find_if(base.wantlist().cbegin(), base.wantlist().cend(),
            [&](const WantedRelease &release) { return release.id == wantedID; });
        // The base is asked first because the purchases consumed the entry. Without it, a live
        // copy's title serves, local before remote; if neither side has one, the general title
        // stays.
        if (entry != base.wantlist().cend())
            title = entry->release.title();
        else if (!group.local.records().isEmpty())
            title = group.local.records().first().title();
        else if (!group.remote.records().isEmpty())
            title = group.remote.records().first().title();

        PhoneCloudConflict conflict;
        conflict.id = group.id;
        conflict.title = title;
        conflict.field = u"Competing Wantlist purchases"_s;
        conflict.baseline
            = u"One Wantlist entry was acquired by separate operations on different versions of the collection."_s;
        conflict.local = keepSentence + u"\n\n"_s + summary(group.local);
        conflict.remote = keepSentence + u"\n\n"_s + summary(group.remote);
        conflict.localRecord = firstCopy(group.local);
        conflict.remoteRecord = firstCopy(group.remote);
        if (group.both)
            conflict.both = u"Retain both purchases as separate physical copies, including their sale/loan state.\n\n"_s
                + summary(*group.both);
        // The ids are collected before the group is moved away on the next line.
        review.m_copyIDs.unite(group.copies);
        review.m_groups.append(std::move(group));
        review.m_conflicts.append(std::move(conflict));
    }
    return review;
}

// Returns nullopt on success. Groups are handled in turn, so a failure at a later group leaves the
// earlier ones already replaced in the documents.
std::optional<PhoneCloudReviewFailure> PhoneCloudPurchaseReview::apply(
    const PhoneCloudChoices &choices, LibraryDocument &base, LibraryDocument &local, LibraryDocument &remote) const
{
    for (const Group &group : m_groups) {
        const auto choice = choices.constFind(group.id);
        if (choice == choices.cend())
            return PhoneCloudReviewFailure(LibrarySyncError::conflict);
        const LibraryDocument *chosen = nullptr;
        switch (*choice) {
        case PhoneCloudChoice::local:
            chosen = &group.local;
            break;
        case PhoneCloudChoice::remote:
            chosen = &group.remote;
            break;
        case PhoneCloudChoice::both:
            if (!group.both)
                return PhoneCloudReviewFailure(LibrarySyncError::conflict);
            chosen = &*group.both;
            break;
        }
        // Both sides get the same portion: choosing local in the example above removes B from
        // remote and puts A in its place.
        replaceGroup(local, group, *chosen);
        replaceGroup(remote, group, *chosen);
        // With the group's receipts in the base, its operations count as shared history, and
        // make() on these documents would not raise the group again. Each round starts from the
        // base the previous one left, so receipts add up over the groups.
        auto receipts = MobileMutationReceipt::unite({ base.mobileReceipts(), group.receipts });
        if (!receipts)
            return PhoneCloudReviewFailure(receipts.error());
        base.setMobileReceipts(*receipts);
    }
    return std::nullopt;
}

} // namespace sleevebox
