/*
 * Merges three versions of a library list by list, then builds one document and accepts it only if
 * it passes validation as a whole. Phone receipts are united first, since a clash there ends the
 * merge before any list is compared. For each keyed list, `versionsById` lines up the elements of
 * one identity and `items` picks the side to keep, with records and batches bringing a resolver
 * for elements changed on both sides. The first failure is returned at once.
 */
#include "core/sync/library_merge.h"

#include "core/backup/collection_backup.h"
#include "core/base/clock.h"
#include "core/judgement/location_merge.h"
#include "core/sync/entity_id.h"
#include "core/values/timestamp.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace sleevebox {

QString LibraryMergeFailure::message() const
{
    // The generic lambda selects the `errorMessage` overload for whichever error type is held.
    return std::visit([](auto error) { return errorMessage(error); }, m_reason);
}

namespace LibraryMerge {

namespace {

template <class T>
using Resolver = std::function<Result<T, LibraryMergeFailure>(const T &base, const T &local, const T &remote)>;

// One identity's element in each version, where that version holds it.
template <class T> struct Versions {
    // Null means the version doesn't hold the element; otherwise it points into the caller's list.
    const T *base = nullptr;
    const T *local = nullptr;
    const T *remote = nullptr;
};

// Every identity of the three lists once, found with one hash lookup per
// element: local's order, then those only remote holds in its order, then
// those only the base holds. Nothing when a list holds one twice.
template <class T>
std::optional<std::vector<Versions<T>>> versionsById(
    const QList<T> &base, const QList<T> &local, const QList<T> &remote)
{
    QHash<QUuid, qsizetype> positions; // 1 + the identity's place in `versions`
    positions.reserve(std::max({ base.size(), local.size(), remote.size() }));
    std::vector<Versions<T>> versions;
    versions.reserve(size_t(std::max({ base.size(), local.size(), remote.size() })));
    const auto place = [&](const QList<T> &list, const T *Versions<T>::*side) {
        for (const T &element : list) {
            // Indexing gives a new identity 0, which is why places count from 1: the first
            // identity gets place 1 and sits at index 0.
            qsizetype &position = positions[entityId(element)];
            if (position == 0) {
                versions.emplace_back();
                position = qsizetype(versions.size());
            }
            // Taken only after the vector may have grown, since growth moves its elements. The map
            // holds places instead of pointers for the same reason.
            const T *&held = versions[size_t(position - 1)].*side;
            // The slot is already filled for this side, so the list holds the identity twice.
            if (held)
                return false;
            held = &element;
        }
        return true;
    };
    if (!place(local, &Versions<T>::local) || !place(remote, &Versions<T>::remote) || !place(base, &Versions<T>::base))
        return std::nullopt;
    return versions;
}

// Two nulls are the same, meaning absent in both; null and an element are not.
bool same(const auto *a, const auto *b)
{
    return a == b || (a && b && *a == *b);
}

template <class T>
Result<QList<T>, LibraryMergeFailure> items(
    const QList<T> &base, const QList<T> &local, const QList<T> &remote, const Resolver<T> &resolve = {})
{
    const auto versions = versionsById(base, local, remote);
    if (!versions)
        return LibrarySyncError::invalid;
    QList<T> merged;
    merged.reserve(qsizetype(versions->size()));
    for (const auto &[b, l, r] : *versions) {
        // Stays null when the winning side has removed the element, which then drops out of the
        // result. If local removed it and remote still equals the base, local wins and nothing is
        // appended.
        const T *decided = nullptr;
        if (same(l, r))
            decided = l;
        else if (same(l, b))
            decided = r;
        else if (same(r, b))
            decided = l;
        else if (resolve && b && l && r) {
            // Runs only if all three versions hold the element. One added differently on both
            // sides, or removed on one and changed on the other, is a conflict even with a
            // resolver.
            auto resolved = resolve(*b, *l, *r);
            if (!resolved)
                return resolved.error();
            merged.append(std::move(resolved.value()));
            continue;
        } else
            return LibrarySyncError::conflict;
        if (decided)
            merged.append(*decided);
    }
    return merged;
}

Result<CollectionBatch, LibraryMergeFailure> mergeBatch(
    const CollectionBatch &base, const CollectionBatch &local, const CollectionBatch &remote)
{
    // These fields identify the batch and can't differ between versions, so a mismatch is invalid
    // input, not a conflict to settle.
    if (base.id != local.id || base.id != remote.id || base.kind != local.kind || base.kind != remote.kind
        || base.createdAt != local.createdAt || base.createdAt != remote.createdAt)
        return LibrarySyncError::invalid;
    // Starting from local, the details need replacing only when local left them as in the base.
    // Base "a", local "a" and remote "b" gives "b"; base "a", local "b" and remote "c" is a
    // conflict.
    CollectionBatch merged = local;
    if (local.details == base.details)
        merged.details = remote.details;
    else if (!(remote.details == base.details || local.details == remote.details))
        return LibrarySyncError::conflict;
    // No resolver is passed, so a single entry changed differently on both sides fails the whole
    // batch.
    auto entries = items(base.entries, local.entries, remote.entries);
    if (!entries)
        return entries.error();
    merged.entries = std::move(entries.value());
    // Details and entries were merged separately, so their combination has to be validated again.
    if (auto failure = merged.validate())
        return *failure;
    return merged;
}

// Two phone actions new since the base that consumed one wanted release.
bool consumedTwice(const QList<MobileMutationReceipt> &base, const QList<MobileMutationReceipt> &united)
{
    QSet<QUuid> known;
    for (const auto &receipt : base)
        known.insert(receipt.operationID);
    QSet<QUuid> consumed;
    for (const auto &receipt : united) {
        // Receipts already in the base are settled history; only new ones can clash. If new
        // actions X and Y both consumed release W, the second one found returns true.
        if (known.contains(receipt.operationID) || !receipt.consumedWantedID)
            continue;
        if (consumed.contains(*receipt.consumedWantedID))
            return true;
        consumed.insert(*receipt.consumedWantedID);
    }
    return false;
}

} // namespace

Result<LibraryDocument, LibraryMergeFailure> merge(const LibraryDocument &base, const LibraryDocument &local,
    const LibraryDocument &remote, const SyncFieldChoices &choices)
{
    auto receipts
        = MobileMutationReceipt::unite({ base.mobileReceipts(), local.mobileReceipts(), remote.mobileReceipts() });
    if (!receipts)
        return receipts.error();
    if (consumedTwice(base.mobileReceipts(), *receipts))
        return LibrarySyncError::conflict;

    // Holds `choices` by reference, which is sound because the resolver is used only during this
    // call.
    const Resolver<RecordItem> mergeRecord = [&choices](const RecordItem &b, const RecordItem &l,
                                                 const RecordItem &r) -> Result<RecordItem, LibraryMergeFailure> {
        auto merged = RecordFieldMerge::merge(b, l, r, choices);
        if (!merged)
            return merged.error();
        return std::move(merged.value());
    };
    auto records = items(base.records(), local.records(), remote.records(), mergeRecord);
    if (!records)
        return records.error();
    auto smartCollections = items(base.smartCollections(), local.smartCollections(), remote.smartCollections());
    if (!smartCollections)
        return smartCollections.error();
    auto wantlist = items(base.wantlist(), local.wantlist(), remote.wantlist());
    if (!wantlist)
        return wantlist.error();
    auto sales = items(base.sales(), local.sales(), remote.sales());
    if (!sales)
        return sales.error();
    auto loans = items(base.loans(), local.loans(), remote.loans());
    if (!loans)
        return loans.error();
    auto boxes = items(base.savedBoxes(), local.savedBoxes(), remote.savedBoxes());
    if (!boxes)
        return boxes.error();
    // Wrapped explicitly because the template can't deduce its element type from a plain function.
    auto batches = items(base.batches(), local.batches(), remote.batches(), Resolver<CollectionBatch>(mergeBatch));
    if (!batches)
        return batches.error();
    StorageLayout layout;
    auto addresses
        = items(base.storageLayout().addresses, local.storageLayout().addresses, remote.storageLayout().addresses);
    if (!addresses)
        return addresses.error();
    layout.addresses = std::move(addresses.value());
    auto checks = items(base.storageLayout().checks, local.storageLayout().checks, remote.storageLayout().checks);
    if (!checks)
        return checks.error();
    layout.checks = std::move(checks.value());
    // Gives a plain list and has no failure to check, unlike the keyed lists.
    const QStringList locations
        = LocationOptions::merged(base.savedLocations(), local.savedLocations(), remote.savedLocations());

    // The lists were merged independently of one another, so rules that span several of them can
    // be checked only on the assembled document.
    LibraryDocument merged(LibraryDocument::currentFormatVersion, *records, *smartCollections, *boxes, locations,
        *batches, layout, *wantlist, *sales, *loans, *receipts);
    // Wrapped as a backup only to run every rule of the whole document.
    const CollectionBackup probe(merged, {}, Timestamp::now(SystemClock::instance()));
    // A value here is a validation failure; its own reason isn't passed on.
    if (probe.validate())
        return LibrarySyncError::conflict;
    return merged;
}

} // namespace LibraryMerge

} // namespace sleevebox
