/*
 * Finds the conflicts a person must settle when three versions of a library disagree about who
 * holds a copy or box, or when merging them would leave rival loans or checks open. Each
 * document's separate lists are first gathered into one state per id, and the base, local and
 * remote states are then compared. The ownership steps must run before the loan and check steps,
 * because the groups they fill tell the later steps which copies and boxes are already reported.
 * The box steps also need the active checks of all three versions, collected beforehand.
 */
#include "core/sync/copy_box_state.h"

#include "core/sync/conflict_side_text.h"
#include "core/sync/entity_id.h"
#include "core/sync/projected_entity_list.h"
#include "core/values/text.h"

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Puts elements in id-text order, so two documents that list the same loans or checks in a
// different order give the same state. The sort is stable, so elements that share an id keep their
// document order.
template <class T> void sortById(QList<T> &list)
{
    std::stable_sort(
        list.begin(), list.end(), [](const T &a, const T &b) { return Text::uuidTextLess(entityId(a), entityId(b)); });
}

// The union of the maps' keys in id-text order.
template <class V> QList<QUuid> sortedKeys(const QHash<QUuid, V> &a, const QHash<QUuid, V> &b, const QHash<QUuid, V> &c)
{
    QSet<QUuid> all;
    all.reserve(a.size() + b.size());
    for (const auto *map : { &a, &b, &c }) {
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            all.insert(it.key());
    }
    QList<QUuid> ids(all.cbegin(), all.cend());
    // Hash iteration has no fixed order; sorting makes the conflicts come out in the same order on
    // each run.
    std::sort(ids.begin(), ids.end(), Text::uuidTextLess);
    return ids;
}

// True only if both sides changed the value and ended up apart. With base 1, local 2 and remote 3
// it holds; with 1, 2, 2 the sides agree, and with 1, 1, 3 only remote changed, so both give
// false.
bool pairwiseDifferent(const auto &b, const auto &l, const auto &r)
{
    return !(l == r) && !(l == b) && !(r == b);
}

// The copy as this side knows it: the owned record first, else the record kept with its sale, else
// null, as for a state made of loans alone. The pointer leads into `state` and lasts no longer
// than it.
const RecordItem *copyOf(const CopyState &state)
{
    if (state.record)
        return &*state.record;
    return state.sale ? &state.sale->record : nullptr;
}

// Projected elements grouped by a key, groups in key-text order, each group
// in projected order.
template <class T, class Key> std::map<QString, QList<T>> groupedBy(const QList<T> &elements, Key key)
{
    std::map<QString, QList<T>> groups;
    for (const T &element : elements)
        groups[Text::uuidString(key(element))].append(element);
    return groups;
}

// Counts ids rather than elements, so one loan or check listed twice doesn't compete with itself:
// ids A, A, B give 2.
template <class T> qsizetype distinctIds(const QList<T> &elements)
{
    QSet<QUuid> ids;
    for (const T &element : elements)
        ids.insert(entityId(element));
    return ids.size();
}

} // namespace

// The order of the three passes matters: records and sales insert whole states, which would wipe
// loans added earlier, so loans come last.
QHash<QUuid, CopyState> copyStates(const LibraryDocument &document, const QSet<QUuid> &leftOut)
{
    QHash<QUuid, CopyState> states;
    for (const RecordItem &record : document.records()) {
        if (!leftOut.contains(record.id()))
            states.insert(record.id(), CopyState { record, std::nullopt, {} });
    }
    // Inserting replaces an existing state, so a copy found in both lists is treated as sold.
    for (const SoldRecord &sale : document.sales()) {
        if (!leftOut.contains(sale.id()))
            states.insert(sale.id(), CopyState { std::nullopt, sale, {} });
    }
    for (const RecordLoan &loan : document.loans()) {
        // Indexing creates an empty state when needed, so a loan whose copy is neither owned nor
        // sold here still shows up in the comparison.
        if (!leftOut.contains(loan.recordID))
            states[loan.recordID].loans.append(loan);
    }
    for (CopyState &state : states) {
        if (state.loans.size() > 1)
            sortById(state.loans);
    }
    return states;
}

ActiveChecksByBox activeChecksByBox(
    const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)
{
    ActiveChecksByBox active;
    for (const LibraryDocument *document : { &base, &local, &remote }) {
        for (const BoxInventoryCheck &check : document->storageLayout().checks) {
            // One running version is enough. A check finished on one side but still running on the
            // other stays in the set, which lets the box states show that difference.
            if (check.status == BoxInventoryCheck::Status::inProgress)
                active[check.boxID].insert(check.id);
        }
    }
    return active;
}

QHash<QUuid, BoxState> boxStates(const LibraryDocument &document, const ActiveChecksByBox &active)
{
    QHash<QUuid, BoxState> states;
    for (const SavedBox &box : document.savedBoxes())
        states.insert(box.id, BoxState { box, std::nullopt, {} });
    for (const BoxAddress &address : document.storageLayout().addresses) {
        // Looks up without creating: an address whose box isn't saved in this document is dropped.
        const auto state = states.find(address.id());
        if (state != states.end())
            state->address = address;
    }
    for (const BoxInventoryCheck &check : document.storageLayout().checks) {
        // Tests membership, not this document's own status, so a check already finished here is
        // still kept if it runs elsewhere. Indexing may create a state that has checks but no box.
        if (active.value(check.boxID).contains(check.id))
            states[check.boxID].checks.append(check);
    }
    for (BoxState &state : states) {
        if (state.checks.size() > 1)
            sortById(state.checks);
    }
    return states;
}

void copyOwnershipConflicts(const ReviewVersions &versions, const QSet<QUuid> &purchaseCopies, QSet<QUuid> &copyGroups,
    QList<PhoneCloudConflict> &conflicts)
{
    // A copy owned in both versions is never an ownership conflict, so only
    // the others' states are made: usually a handful out of the library.
    QSet<QUuid> localCopies;
    localCopies.reserve(versions.local.records().size());
    for (const RecordItem &record : versions.local.records())
        localCopies.insert(record.id());
    QSet<QUuid> ownedInBoth;
    for (const RecordItem &record : versions.remote.records()) {
        if (localCopies.contains(record.id()))
            ownedInBoth.insert(record.id());
    }
    const auto base = copyStates(versions.base, ownedInBoth);
    const auto local = copyStates(versions.local, ownedInBoth);
    const auto remote = copyStates(versions.remote, ownedInBoth);
    // Stands for a version that holds nothing of the copy. The references below may bind to it, so
    // it has to outlive the loop.
    const CopyState empty;
    for (const QUuid &id : sortedKeys(base, local, remote)) {
        if (purchaseCopies.contains(id))
            continue;
        const CopyState &b = base.contains(id) ? *base.constFind(id) : empty;
        const CopyState &l = local.contains(id) ? *local.constFind(id) : empty;
        const CopyState &r = remote.contains(id) ? *remote.constFind(id) : empty;
        // Say the base owns the copy, local sold it and remote removed it: three different states,
        // so it is reported. Had remote left the copy as in the base, remote would equal base and
        // local's sale would stand without a conflict.
        if (!pairwiseDifferent(b, l, r) || (l.record && r.record))
            continue;
        // Marks the copy as covered; its loans are part of this conflict, so the active loans step
        // passes over it.
        copyGroups.insert(id);
        PhoneCloudConflict conflict;
        conflict.id = PhoneCloudConflictId::of(PhoneCloudConflictId::copy, id);
        const RecordItem *titled = nullptr;
        // The title comes from the first record found: owned ones before sold ones, local before
        // remote, and the base last. A copy known only by its loans has none and gets the plain
        // word below.
        for (const RecordItem *candidate : { l.record ? &*l.record : nullptr, r.record ? &*r.record : nullptr,
                 l.sale ? &l.sale->record : nullptr, r.sale ? &r.sale->record : nullptr,
                 b.record ? &*b.record : nullptr, b.sale ? &b.sale->record : nullptr }) {
            if (candidate && !titled)
                titled = candidate;
        }
        conflict.title = titled ? titled->title() : u"Copy"_s;
        conflict.field = u"Ownership, sale and loans"_s;
        conflict.baseline = ConflictSideText::copyState(b);
        conflict.local = ConflictSideText::copyState(l);
        conflict.remote = ConflictSideText::copyState(r);
        // Stays unset when the side neither owns nor has sold the copy.
        if (const RecordItem *copy = copyOf(l))
            conflict.localRecord = *copy;
        if (const RecordItem *copy = copyOf(r))
            conflict.remoteRecord = *copy;
        conflicts.append(std::move(conflict));
    }
}

void activeLoanConflicts(const ReviewVersions &versions, const QSet<QUuid> &purchaseCopies,
    const QSet<QUuid> &copyGroups, QHash<QUuid, QSet<QUuid>> &loanGroups, QList<PhoneCloudConflict> &conflicts)
{
    QList<RecordLoan> unreturned;
    // Starts from the projected list, so a loan that one side has returned no longer counts if the
    // projection takes that return.
    for (const RecordLoan &loan : projected(versions.base.loans(), versions.local.loans(), versions.remote.loans())) {
        if (!loan.returnedAt)
            unreturned.append(loan);
    }
    for (const auto &[key, loans] : groupedBy(unreturned, [](const RecordLoan &loan) { return loan.recordID; })) {
        const QUuid copy = loans.first().recordID;
        // Relies on `copyGroups` being filled already; otherwise a copy could be reported under
        // both kinds of conflict.
        if (copyGroups.contains(copy) || purchaseCopies.contains(copy) || distinctIds(loans) < 2)
            continue;
        // Gathers loans from the three versions and not from the projected list, so the group also
        // includes a loan that is open in one version and returned in another. Each side's text
        // can then show what became of it.
        QSet<QUuid> members;
        for (const LibraryDocument *document : { &versions.base, &versions.local, &versions.remote }) {
            for (const RecordLoan &loan : document->loans()) {
                if (loan.recordID == copy && !loan.returnedAt)
                    members.insert(loan.id);
            }
        }
        loanGroups.insert(copy, members);
        conflicts.append({ PhoneCloudConflictId::of(PhoneCloudConflictId::activeLoans, copy), loans.first().title,
            u"Competing active loans"_s, ConflictSideText::loanGroup(versions.base.loans(), members),
            ConflictSideText::loanGroup(versions.local.loans(), members),
            ConflictSideText::loanGroup(versions.remote.loans(), members), std::nullopt, std::nullopt, std::nullopt });
    }
}

void boxOwnershipConflicts(const ReviewVersions &versions, const ActiveChecksByBox &active,
    QHash<QUuid, QSet<QUuid>> &boxGroups, QList<PhoneCloudConflict> &conflicts)
{
    // All three calls take the same active set, so the states cover the same checks and differ
    // only in what each document says about them.
    const auto base = boxStates(versions.base, active);
    const auto local = boxStates(versions.local, active);
    const auto remote = boxStates(versions.remote, active);
    const BoxState empty;
    for (const QUuid &id : sortedKeys(base, local, remote)) {
        const BoxState &b = base.contains(id) ? *base.constFind(id) : empty;
        const BoxState &l = local.contains(id) ? *local.constFind(id) : empty;
        const BoxState &r = remote.contains(id) ? *remote.constFind(id) : empty;
        // A box still held on both sides is passed over here, even if its address or checks
        // differ.
        if (!pairwiseDifferent(b, l, r) || (l.box && r.box))
            continue;
        // The entry is made even when no check is active, with an empty set: its key alone tells
        // the active checks step that the box is covered.
        boxGroups.insert(id, active.value(id));
        const SavedBox *named = l.box ? &*l.box : r.box ? &*r.box : b.box ? &*b.box : nullptr;
        conflicts.append({ PhoneCloudConflictId::of(PhoneCloudConflictId::boxState, id), named ? named->name : u"Box"_s,
            u"Box, address and active inventory"_s, ConflictSideText::boxState(b, versions.labels),
            ConflictSideText::boxState(l, versions.labels), ConflictSideText::boxState(r, versions.labels),
            std::nullopt, std::nullopt, std::nullopt });
    }
}

void activeCheckConflicts(const ReviewVersions &versions, const ActiveChecksByBox &active,
    const QHash<QUuid, QSet<QUuid>> &boxGroups, QHash<QUuid, QSet<QUuid>> &checkGroups,
    QList<PhoneCloudConflict> &conflicts)
{
    QList<BoxInventoryCheck> running;
    for (const BoxInventoryCheck &check : projected(versions.base.storageLayout().checks,
             versions.local.storageLayout().checks, versions.remote.storageLayout().checks)) {
        if (check.status == BoxInventoryCheck::Status::inProgress)
            running.append(check);
    }
    for (const auto &[key, checks] : groupedBy(running, [](const BoxInventoryCheck &check) { return check.boxID; })) {
        const QUuid box = checks.first().boxID;
        // Needs `boxGroups` from the ownership step. Two different running checks are the least
        // that can compete.
        if (boxGroups.contains(box) || distinctIds(checks) < 2)
            continue;
        // Wider than the projected checks counted above: a check running in only one version
        // belongs to the group too.
        const QSet<QUuid> members = active.value(box);
        checkGroups.insert(box, members);
        conflicts.append({ PhoneCloudConflictId::of(PhoneCloudConflictId::activeChecks, box), checks.first().boxName,
            u"Competing active inventory checks"_s,
            ConflictSideText::checkGroup(versions.base.storageLayout().checks, members),
            ConflictSideText::checkGroup(versions.local.storageLayout().checks, members),
            ConflictSideText::checkGroup(versions.remote.storageLayout().checks, members), std::nullopt, std::nullopt,
            std::nullopt });
    }
}

} // namespace sleevebox
