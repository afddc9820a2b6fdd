/*
 * Finds what a three-way library merge cannot settle alone and, once a person has chosen, carries
 * it out. make() copies the three documents into a review, and Builder fills its conflicts
 * together with the groups of ids that the questions cover; later comparisons skip what a group
 * covers, so one difference is not asked twice. resolved() checks the choices, then writes the
 * chosen version of a group into both working sides, so that LibraryMerge::merge() finds them
 * agreeing there. The groups gathered in build() and the steps of resolved() must therefore match.
 */
#include "core/sync/phone_cloud_merge_review.h"

#include "core/editing/record_field_merge.h"
#include "core/sync/conflict_side_text.h"
#include "core/sync/copy_box_state.h"
#include "core/sync/duplicate_groups.h"
#include "core/sync/entity_comparison.h"
#include "core/sync/library_merge.h"
#include "core/sync/projected_entity_list.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// recordFields() compares this with the field text that RecordFieldMerge gives; if the two
// differed, a link in a copy-links group would be asked about again.
const QString discogsLinkField = u"Discogs copy link"_s;

// An unlinked copy gives no key, so two unlinked copies do not count as sharing a link.
std::optional<QString> linkKey(const RecordItem &copy)
{
    if (const auto &identity = copy.discogsImportIdentity())
        return Text::uuidString(*identity);
    return std::nullopt;
}

template <class T> std::optional<QString> nameKey(const T &entity)
{
    return TagNormalizer::key(entity.name);
}

template <class T> QList<T> joined(const QList<T> &first, const QList<T> &second)
{
    QList<T> all = first;
    all.append(second);
    return all;
}

template <class Map> QSet<QUuid> unitedValues(const Map &map)
{
    QSet<QUuid> all;
    for (const QSet<QUuid> &members : map)
        all.unite(members);
    return all;
}

} // namespace

// Fills a review in place during make(). It holds a reference, so the review must outlive it; when
// build() fails the review is left half filled and make() drops it.
class PhoneCloudMergeReview::Builder {
public:
    explicit Builder(PhoneCloudMergeReview &review)
        : r(review)
    { }

    // Goes from broad questions to narrow ones: purchases, ownership of copies and boxes, shared
    // links, record fields, then single entities list by list. Later stages are given the ids
    // claimed earlier, so the order decides which question a difference belongs to.
    std::optional<PhoneCloudReviewFailure> build()
    {
        for (const LibraryDocument *document : { &r.m_base, &r.m_local, &r.m_remote }) {
            if (auto invalid = document->validate())
                return PhoneCloudReviewFailure(*invalid);
        }
        auto purchases = PhoneCloudPurchaseReview::make(r.m_base, r.m_local, r.m_remote);
        if (!purchases)
            return purchases.error();
        r.m_purchases = std::move(purchases.value());
        r.m_conflicts = r.m_purchases.conflicts();
        // A reference into m_purchases, so m_purchases must not be assigned again while build()
        // runs.
        const QSet<QUuid> &purchaseCopies = r.m_purchases.copyIDs();
        const CopyLabels labels(r.m_base, r.m_local, r.m_remote);
        const ReviewVersions versions { r.m_base, r.m_local, r.m_remote, labels };

        copyOwnershipConflicts(versions, purchaseCopies, r.m_copyGroups, r.m_conflicts);
        activeLoanConflicts(versions, purchaseCopies, r.m_copyGroups, r.m_loanGroups, r.m_conflicts);
        const ActiveChecksByBox active = activeChecksByBox(r.m_base, r.m_local, r.m_remote);
        boxOwnershipConflicts(versions, active, r.m_boxGroups, r.m_conflicts);
        activeCheckConflicts(versions, active, r.m_boxGroups, r.m_checkGroups, r.m_conflicts);

        // Must precede recordFields(), which leaves out a link conflict of a copy in this set.
        const QSet<QUuid> linked = copyLinks(labels);
        QSet<QUuid> fieldConflicted;
        if (auto failure = recordFields(purchaseCopies, linked, fieldConflicted))
            return failure;
        const EntityConflicts out { r.m_conflicts, r.m_entityKeys };
        // A copy claimed by an ownership or purchase question is passed over by the record, sale
        // and loan comparisons below.
        const auto owned
            = [&](const QUuid &copy) { return r.m_copyGroups.contains(copy) || purchaseCopies.contains(copy); };

        compareEntities<RecordItem>(
            { u"Record"_s, [](const RecordItem &record) { return record.title(); }, ConflictSideText::describeRecord,
                [&](const QUuid &id) { return owned(id) || fieldConflicted.contains(id); }, recordsMerge },
            r.m_base.records(), r.m_local.records(), r.m_remote.records(), out);
        compareEntities<WantedRelease>(
            { u"Wantlist"_s, [](const WantedRelease &entry) { return entry.release.title(); },
                ConflictSideText::wantedRelease },
            r.m_base.wantlist(), r.m_local.wantlist(), r.m_remote.wantlist(), out);
        compareEntities<SoldRecord>({ u"Sale"_s, [](const SoldRecord &sale) { return sale.record.title(); },
                                        ConflictSideText::describeSale, owned },
            r.m_base.sales(), r.m_local.sales(), r.m_remote.sales(), out);
        // Loans of a claimed copy go with the copy, so they are collected from the three versions;
        // one that exists in a single version is covered too.
        QSet<QUuid> coveredLoans = unitedValues(r.m_loanGroups);
        for (const LibraryDocument *document : { &r.m_base, &r.m_local, &r.m_remote }) {
            for (const RecordLoan &loan : document->loans()) {
                if (owned(loan.recordID))
                    coveredLoans.insert(loan.id);
            }
        }
        compareEntities<RecordLoan>(
            { u"Loan"_s, [](const RecordLoan &loan) { return loan.title; }, ConflictSideText::describeLoan,
                [&](const QUuid &id) { return coveredLoans.contains(id); } },
            r.m_base.loans(), r.m_local.loans(), r.m_remote.loans(), out);

        const QSet<QUuid> namedSmart = smartNames();
        compareEntities<SmartCollection>(
            { u"Smart collection"_s, [](const SmartCollection &collection) { return collection.name; },
                ConflictSideText::describeSmart, [&](const QUuid &id) { return namedSmart.contains(id); } },
            r.m_base.smartCollections(), r.m_local.smartCollections(), r.m_remote.smartCollections(), out);

        const QSet<QUuid> namedBoxes = boxNames(labels, active);
        const auto boxCovered = [&](const QUuid &id) { return r.m_boxGroups.contains(id) || namedBoxes.contains(id); };
        compareEntities<SavedBox>(
            { u"Box"_s, [](const SavedBox &box) { return box.name; },
                [&](const SavedBox &box) { return ConflictSideText::describeBox(box, labels); }, boxCovered },
            r.m_base.savedBoxes(), r.m_local.savedBoxes(), r.m_remote.savedBoxes(), out);
        compareEntities<CollectionBatch>({ u"Batch"_s, [](const CollectionBatch &batch) { return batch.details.name; },
                                             ConflictSideText::batch, {}, batchesMerge },
            r.m_base.batches(), r.m_local.batches(), r.m_remote.batches(), out);
        // An address is identified by its box's id, so the test for boxes serves here as well.
        compareEntities<BoxAddress>(
            { u"Box address"_s, [](const BoxAddress &) { return u"Box address"_s; },
                [](const BoxAddress &address) { return address.parents().join(u" / "_s); }, boxCovered },
            r.m_base.storageLayout().addresses, r.m_local.storageLayout().addresses,
            r.m_remote.storageLayout().addresses, out);
        // boxNames() has removed its boxes from both group maps, so their running checks would be
        // missing here; the loop below adds them back from `active`.
        QSet<QUuid> coveredChecks = unitedValues(r.m_boxGroups).unite(unitedValues(r.m_checkGroups));
        for (const QUuid &box : namedBoxes)
            coveredChecks.unite(active.value(box));
        compareEntities<BoxInventoryCheck>(
            { u"Inventory check"_s, [](const BoxInventoryCheck &check) { return check.boxName; },
                ConflictSideText::describeCheck, [&](const QUuid &id) { return coveredChecks.contains(id); } },
            r.m_base.storageLayout().checks, r.m_local.storageLayout().checks, r.m_remote.storageLayout().checks, out);
        return std::nullopt;
    }

private:
    // Copies the merge would leave sharing one Discogs collection item; gives
    // the linked copies.
    QSet<QUuid> copyLinks(const CopyLabels &labels)
    {
        // A cheap scan first: the lists and the projection below are needed only when two copies
        // hold one link.
        if (!anyLinkHeldTwice())
            return {};
        const QList<RecordItem> base = allCopies(r.m_base);
        const QList<RecordItem> local = allCopies(r.m_local);
        const QList<RecordItem> remote = allCopies(r.m_remote);
        // Duplicates are sought in the expected merge result, as a clash may exist in neither
        // side: one copy gains a link locally while another gains the same link remotely.
        const QList<RecordItem> merged = projected<RecordItem>(base, local, remote, mergedCopy);
        QSet<QUuid> linked;
        for (const DuplicateGroup &group :
            duplicateGroups(PhoneCloudConflictId::copyLinks, merged, joined(local, remote), linkKey)) {
            r.m_copyLinkGroups.insert(group.id, group.members);
            linked.unite(group.members);
            // The three empty values are the two records and `both`; without `both`, resolved()
            // refuses that choice.
            r.m_conflicts.append({ group.id, u"Discogs copy connections"_s, u"Duplicate Discogs copy links"_s,
                ConflictSideText::copyGroup(base, group.members, labels),
                ConflictSideText::copyGroup(local, group.members, labels),
                ConflictSideText::copyGroup(remote, group.members, labels), std::nullopt, std::nullopt, std::nullopt });
        }
        return linked;
    }

    // A merged copy keeps one version's link, so two copies can share a link
    // after the merge only when some versions of two copies hold it.
    bool anyLinkHeldTwice() const
    {
        QHash<QUuid, QUuid> holders;
        const auto heldTwice = [&holders](const RecordItem &copy) {
            const std::optional<QUuid> &identity = copy.discogsImportIdentity();
            if (!identity)
                return false;
            // A new entry starts as a null id and takes the first copy seen. If A holds the link
            // in base and local and B holds it in remote, the third look finds A and gives true; A
            // alone in three versions gives false.
            QUuid &holder = holders[*identity];
            if (holder.isNull())
                holder = copy.id();
            return holder != copy.id();
        };
        for (const LibraryDocument *document : { &r.m_base, &r.m_local, &r.m_remote }) {
            for (const RecordItem &record : document->records()) {
                if (heldTwice(record))
                    return true;
            }
            for (const SoldRecord &sale : document->sales()) {
                if (heldTwice(sale.record))
                    return true;
            }
        }
        return false;
    }

    std::optional<PhoneCloudReviewFailure> recordFields(
        const QSet<QUuid> &purchaseCopies, const QSet<QUuid> &linked, QSet<QUuid> &fieldConflicted)
    {
        QHash<QUuid, const RecordItem *> base;
        base.reserve(r.m_base.records().size());
        for (const RecordItem &record : r.m_base.records())
            base.insert(record.id(), &record);
        QHash<QUuid, const RecordItem *> remote;
        remote.reserve(r.m_remote.records().size());
        for (const RecordItem &record : r.m_remote.records())
            remote.insert(record.id(), &record);
        for (const RecordItem &local : r.m_local.records()) {
            if (r.m_copyGroups.contains(local.id()) || purchaseCopies.contains(local.id()))
                continue;
            // Records missing from the base or from the remote side do not have three versions to
            // compare by field and are left to the entity comparison in build().
            const RecordItem *b = base.value(local.id());
            const RecordItem *other = remote.value(local.id());
            // A group conflicts only where both sides changed it differently.
            if (!b || !other || local == *other || local == *b || *other == *b)
                continue;
            auto conflicts = RecordFieldMerge::conflicts(*b, local, *other);
            if (!conflicts)
                return PhoneCloudReviewFailure(conflicts.error());
            // Both sides changed the record, but not in a conflicting way, so the field merge can
            // join them.
            if (conflicts->isEmpty())
                continue;
            // Marked before the link is filtered out below: even when the link was the one
            // conflict, the record must not be asked about again as a whole.
            fieldConflicted.insert(local.id());
            for (const RecordFieldConflict &conflict : std::as_const(*conflicts)) {
                // The copy-links question decides this link, and resolved() then gives it the same
                // value in the three versions, so no field choice is needed.
                if (conflict.field == discogsLinkField && linked.contains(local.id()))
                    continue;
                r.m_conflicts.append({ conflict.id(), conflict.title, conflict.field, conflict.baseline, conflict.local,
                    conflict.remote, local, *other, std::nullopt });
            }
        }
        return std::nullopt;
    }

    QSet<QUuid> smartNames()
    {
        const auto &base = r.m_base.smartCollections();
        const auto &local = r.m_local.smartCollections();
        const auto &remote = r.m_remote.smartCollections();
        QSet<QUuid> named;
        // As with links, the projected merge is searched, so two collections added on different
        // sides under one name key are caught before the merge would hold both.
        for (const DuplicateGroup &group : duplicateGroups(PhoneCloudConflictId::smartName,
                 projected(base, local, remote), joined(local, remote), nameKey<SmartCollection>)) {
            r.m_smartNameGroups.insert(group.id, group.members);
            named.unite(group.members);
            r.m_conflicts.append({ group.id, u"Smart collection names and filters"_s,
                u"Duplicate smart collection name"_s, ConflictSideText::smartGroup(base, group.members),
                ConflictSideText::smartGroup(local, group.members), ConflictSideText::smartGroup(remote, group.members),
                std::nullopt, std::nullopt, std::nullopt });
        }
        return named;
    }

    QSet<QUuid> boxNames(const CopyLabels &labels, const ActiveChecksByBox &active)
    {
        const auto &local = r.m_local.savedBoxes();
        const auto &remote = r.m_remote.savedBoxes();
        QSet<QUuid> named;
        for (const DuplicateGroup &group : duplicateGroups(PhoneCloudConflictId::boxNames,
                 projected(r.m_base.savedBoxes(), local, remote), joined(local, remote), nameKey<SavedBox>)) {
            r.m_boxNameGroups.insert(group.id, group.members);
            named.unite(group.members);
            QSet<QString> dropped;
            QSet<QUuid> checks;
            for (const QUuid &box : group.members) {
                // The name question replaces the narrower ones of these boxes. Group and conflict
                // must go together: a group left without its conflict would resolve to local,
                // since a missing choice reads as the enum's first value, and a conflict left
                // without its group would ask for a choice that has no effect.
                r.m_boxGroups.remove(box);
                r.m_checkGroups.remove(box);
                dropped.insert(PhoneCloudConflictId::of(PhoneCloudConflictId::boxState, box));
                dropped.insert(PhoneCloudConflictId::of(PhoneCloudConflictId::activeChecks, box));
                checks.unite(active.value(box));
            }
            r.m_conflicts.removeIf([&](const PhoneCloudConflict &conflict) { return dropped.contains(conflict.id); });
            r.m_conflicts.append({ group.id, u"Box names and setup"_s, u"Duplicate box names"_s,
                ConflictSideText::boxGroup(r.m_base, group.members, labels, checks),
                ConflictSideText::boxGroup(r.m_local, group.members, labels, checks),
                ConflictSideText::boxGroup(r.m_remote, group.members, labels, checks), std::nullopt, std::nullopt,
                std::nullopt });
        }
        return named;
    }

    PhoneCloudMergeReview &r;
};

// The review keeps its own copies of the documents, because resolved() reads them later, when the
// caller's may have changed.
Result<PhoneCloudMergeReview, PhoneCloudReviewFailure> PhoneCloudMergeReview::make(
    const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)
{
    PhoneCloudMergeReview review;
    review.m_base = base;
    review.m_local = local;
    review.m_remote = remote;
    if (auto failure = Builder(review).build())
        return *failure;
    return review;
}

namespace {

// Puts `replacements` where the first item with an id in `ids` stood (the
// end when none did) and drops every item with an id in `ids`.
template <class T> void replace(QList<T> &list, const QSet<QUuid> &ids, const QList<T> &replacements)
{
    // `at` counts kept items, not list positions. With [a, b, c, d], ids {b, d} and replacement
    // [x], b sets it to 1, kept becomes [a, c] and the result is [a, x, c]. No replacements means
    // plain removal.
    qsizetype at = -1;
    QList<T> kept;
    kept.reserve(list.size() + replacements.size());
    for (const T &item : std::as_const(list)) {
        if (!ids.contains(entityId(item))) {
            kept.append(item);
            continue;
        }
        if (at < 0)
            at = kept.size();
    }
    if (at < 0)
        at = kept.size();
    for (qsizetype i = 0; i < replacements.size(); ++i)
        kept.insert(at + i, replacements[i]);
    list = std::move(kept);
}

template <class T, class Pick> QList<T> picked(const QList<T> &list, Pick pick)
{
    QList<T> chosen;
    for (const T &item : list) {
        if (pick(item))
            chosen.append(item);
    }
    return chosen;
}

// One list of a document, read and written.
template <class T> struct ListOf {
    // Binds a getter and a setter so that one take() serves lists of different types; get returns
    // a reference into the document, which must stay alive while it is used.
    std::function<const QList<T> &(const LibraryDocument &)> get;
    std::function<void(LibraryDocument &, const QList<T> &)> set;
};

const ListOf<RecordItem> recordList { &LibraryDocument::records, &LibraryDocument::setRecords };
const ListOf<SoldRecord> saleList { &LibraryDocument::sales, &LibraryDocument::setSales };
const ListOf<RecordLoan> loanList { &LibraryDocument::loans, &LibraryDocument::setLoans };
const ListOf<WantedRelease> wantList { &LibraryDocument::wantlist, &LibraryDocument::setWantlist };
const ListOf<SmartCollection> smartList { &LibraryDocument::smartCollections, &LibraryDocument::setSmartCollections };
const ListOf<SavedBox> boxList { &LibraryDocument::savedBoxes, &LibraryDocument::setSavedBoxes };
const ListOf<CollectionBatch> batchList { &LibraryDocument::batches, &LibraryDocument::setBatches };
const ListOf<BoxAddress> addressList { [](const LibraryDocument &d) -> const QList<BoxAddress> & {
                                          return d.storageLayout().addresses;
                                      },
    [](LibraryDocument &d, const QList<BoxAddress> &list) {
        // Addresses and checks share one StorageLayout, so the layout is copied, one list changed
        // and the whole put back; starting from an empty layout would lose the other list.
        StorageLayout layout = d.storageLayout();
        layout.addresses = list;
        d.setStorageLayout(layout);
    } };
const ListOf<BoxInventoryCheck> checkList { [](const LibraryDocument &d) -> const QList<BoxInventoryCheck> & {
                                               return d.storageLayout().checks;
                                           },
    [](LibraryDocument &d, const QList<BoxInventoryCheck> &list) {
        StorageLayout layout = d.storageLayout();
        layout.checks = list;
        d.setStorageLayout(layout);
    } };

// The working local and remote documents of a resolution.
struct Working {
    LibraryDocument base;
    LibraryDocument local;
    LibraryDocument remote;

    // Replaces `ids` in one list of both working sides by the source's items with those ids.
    template <class T> void take(const ListOf<T> &list, const QSet<QUuid> &ids, const LibraryDocument &source)
    {
        // Items the source lacks are deleted from both sides, which is how a deletion on the
        // chosen side wins.
        takeItems(list, ids, picked(list.get(source), [&](const T &item) { return ids.contains(entityId(item)); }));
    }
    template <class T> void takeItems(const ListOf<T> &list, const QSet<QUuid> &ids, const QList<T> &items)
    {
        // Both sides end up with the same items, so the merge has no difference between them left
        // to question; base stays as it was.
        for (LibraryDocument *side : { &local, &remote }) {
            QList<T> changed = list.get(*side);
            replace(changed, ids, items);
            list.set(*side, changed);
        }
    }
};

} // namespace

Result<LibraryDocument, PhoneCloudReviewFailure> PhoneCloudMergeReview::resolved(const PhoneCloudChoices &choices) const
{
    const PhoneCloudReviewFailure conflict(LibrarySyncError::conflict);
    // Equal counts and a choice for each shown conflict together mean no stray or stale id: with
    // three conflicts, three choices of which one has an old id fail in the loop. A review without
    // conflicts is refused as well.
    if (m_conflicts.isEmpty() || choices.size() != m_conflicts.size())
        return conflict;
    for (const PhoneCloudConflict &shown : m_conflicts) {
        if (!choices.contains(shown.id))
            return conflict;
    }
    for (const PhoneCloudConflict &shown : m_conflicts) {
        if (choices.value(shown.id) == PhoneCloudChoice::both && !shown.both)
            return conflict;
    }
    Working working { m_base, m_local, m_remote };
    // Gets the working copies, base included, so the review's own documents stay as they were and
    // resolved() can be called again with other choices.
    if (auto failure = m_purchases.apply(choices, working.base, working.local, working.remote))
        return *failure;
    // Reads the review's own documents, not the working ones, so an earlier step cannot alter what
    // a later one copies.
    const auto source = [&](const QString &id) -> const LibraryDocument & {
        return choices.value(id) == PhoneCloudChoice::local ? m_local : m_remote;
    };

    for (const QUuid &copy : m_copyGroups) {
        const LibraryDocument &from = source(PhoneCloudConflictId::of(PhoneCloudConflictId::copy, copy));
        const QSet<QUuid> ids { copy };
        working.take(recordList, ids, from);
        working.take(saleList, ids, from);
        // Loans are gathered from the three versions so that one known only to the side not
        // chosen, or only to base, is removed too. Say the copy was sold locally and is still
        // owned remotely: choosing local removes the record from both sides, puts the sale on both
        // and keeps just the local loans of that copy.
        QSet<QUuid> loans;
        for (const LibraryDocument *document : { &m_local, &m_remote, &m_base }) {
            for (const RecordLoan &loan : document->loans()) {
                if (loan.recordID == copy)
                    loans.insert(loan.id);
            }
        }
        working.takeItems(
            loanList, loans, picked(from.loans(), [&](const RecordLoan &loan) { return loan.recordID == copy; }));
    }
    for (auto it = m_loanGroups.cbegin(); it != m_loanGroups.cend(); ++it)
        working.take(loanList, *it, source(PhoneCloudConflictId::of(PhoneCloudConflictId::activeLoans, it.key())));
    for (auto it = m_boxGroups.cbegin(); it != m_boxGroups.cend(); ++it) {
        const LibraryDocument &from = source(PhoneCloudConflictId::of(PhoneCloudConflictId::boxState, it.key()));
        // The box, its address and its checks come from one version, so a check is not paired with
        // another version's box.
        working.take(boxList, { it.key() }, from);
        working.take(addressList, { it.key() }, from);
        working.take(checkList, *it, from);
    }
    for (auto it = m_checkGroups.cbegin(); it != m_checkGroups.cend(); ++it)
        working.take(checkList, *it, source(PhoneCloudConflictId::of(PhoneCloudConflictId::activeChecks, it.key())));

    const auto apply = [&](const QString &label, const auto &list) {
        // The colon matters: without it the prefix "Box" would also match the keys of "Box
        // address".
        const QString prefix = label + u':';
        for (const QString &key : m_entityKeys) {
            if (!key.startsWith(prefix))
                continue;
            const QUuid id = QUuid::fromString(QStringView(key).mid(prefix.size()));
            // fromString accepts more than one spelling; the comparison admits the canonical text
            // alone. The full key is also the conflict id, which is how source() finds the choice.
            if (id.isNull() || Text::uuidString(id) != QStringView(key).mid(prefix.size()))
                continue;
            working.take(list, { id }, source(key));
        }
    };
    apply(u"Record"_s, recordList);
    apply(u"Wantlist"_s, wantList);
    apply(u"Sale"_s, saleList);
    apply(u"Loan"_s, loanList);
    apply(u"Smart collection"_s, smartList);
    apply(u"Box"_s, boxList);
    apply(u"Batch"_s, batchList);
    apply(u"Box address"_s, addressList);
    apply(u"Inventory check"_s, checkList);

    for (auto it = m_smartNameGroups.cbegin(); it != m_smartNameGroups.cend(); ++it)
        working.take(smartList, *it, source(it.key()));

    QHash<QString, QString> names;
    for (auto it = m_boxNameGroups.cbegin(); it != m_boxNameGroups.cend(); ++it) {
        const LibraryDocument &from = source(it.key());
        // Mirrors the running checks that build() excluded for these boxes, so they follow the
        // chosen version; checks that no longer run had their own comparison.
        QSet<QUuid> checks;
        for (const LibraryDocument *document : { &m_base, &m_local, &m_remote }) {
            for (const BoxInventoryCheck &check : document->storageLayout().checks) {
                if (it->contains(check.boxID) && check.status == BoxInventoryCheck::Status::inProgress)
                    checks.insert(check.id);
            }
        }
        working.take(boxList, *it, from);
        working.take(addressList, *it, from);
        working.take(checkList, checks, from);
        for (const SavedBox &box : from.savedBoxes()) {
            if (it->contains(box.id))
                names.insert(TagNormalizer::key(box.name), box.name);
        }
    }

    // Comes after the steps that replace whole records, which would bring back the links of their
    // own source.
    for (auto it = m_copyLinkGroups.cbegin(); it != m_copyLinkGroups.cend(); ++it) {
        const LibraryDocument &from = choices.value(it.key()) == PhoneCloudChoice::local ? m_local : m_remote;
        QHash<QUuid, QUuid> identities;
        for (const RecordItem &copy : allCopies(from)) {
            if (copy.discogsImportIdentity())
                identities.insert(copy.id(), *copy.discogsImportIdentity());
        }
        const auto normalize = [&](LibraryDocument &document) {
            const auto relinked = [&](RecordItem copy) {
                // A member without a link in the chosen version loses it, so the group ends with
                // just that version's links. Other fields of the copy are left alone.
                const auto identity = identities.constFind(copy.id());
                copy.setDiscogsImportIdentity(
                    identity == identities.cend() ? std::nullopt : std::optional<QUuid>(*identity));
                return copy;
            };
            QList<RecordItem> records = document.records();
            for (RecordItem &record : records) {
                if (it->contains(record.id()))
                    record = relinked(record);
            }
            QList<SoldRecord> sales = document.sales();
            for (SoldRecord &sale : sales) {
                if (it->contains(sale.id()))
                    sale.record = relinked(sale.record);
            }
            document.setRecords(records);
            document.setSales(sales);
        };
        normalize(working.local);
        normalize(working.remote);
        // With base relinked as well, the merge sees the link unchanged on both sides.
        normalize(working.base);
    }

    SyncFieldChoices fieldChoices;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
        // The field conflicts made by recordFields() do not offer `both`, so skipping it loses
        // none of their answers.
        if (*it != PhoneCloudChoice::both)
            fieldChoices.insert(
                it.key(), *it == PhoneCloudChoice::local ? SyncFieldChoice::local : SyncFieldChoice::remote);
    }
    auto merged = LibraryMerge::merge(working.base, working.local, working.remote, fieldChoices);
    if (!merged)
        return PhoneCloudReviewFailure(merged.error());
    if (!names.isEmpty()) {
        // A record names its box by the text of its location. After a box-name choice, locations
        // with the same key but another spelling take the chosen one. This waits for the merge,
        // which can bring in records from either side.
        QList<RecordItem> records = merged->records();
        bool renamed = false;
        for (RecordItem &record : records) {
            const auto name = names.constFind(TagNormalizer::key(record.location()));
            if (name != names.cend() && record.location() != *name) {
                record.setLocation(*name);
                renamed = true;
            }
        }
        if (renamed)
            merged->setRecords(records);
    }
    // Parts that were valid in their own versions can break a rule once combined, so the result is
    // validated before it is handed out.
    if (auto invalid = merged->validate())
        return PhoneCloudReviewFailure(*invalid);
    return std::move(merged.value());
}

} // namespace sleevebox
