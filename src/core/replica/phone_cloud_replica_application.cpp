// The staged application of received heads and the review of conflicting ones.

#include "core/replica/phone_cloud_replica_core.h"

#include "core/sync/library_merge.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace sleevebox {

namespace {

// Gives items the server lacks a sort key that depends on the id alone, so their order does not
// vary with the order the merge returned them in.
QString keyText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Items the server knows keep its order; the others follow by key text.
template <class T, class Key> QList<T> ordered(const QList<T> &items, const QList<T> &reference, Key key)
{
    // Maps each id to its place in the reference. An id listed twice there keeps its last place,
    // as insert replaces the earlier value.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(reference.size());
    for (qsizetype i = 0; i < reference.size(); ++i)
        positions.insert(key(reference[i]), i);
    struct Sorted {
        qsizetype position;
        QString text;
        qsizetype index;
    };
    std::vector<Sorted> order;
    order.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QUuid id = key(items[i]);
        // The largest index marks an item the reference lacks and puts it after the known ones.
        // Text is made only for those items. With reference B, A and items A, D, C, B, the
        // positions are 1, max, max, 0, and the result is B, A, C, D.
        const qsizetype position = positions.value(id, std::numeric_limits<qsizetype>::max());
        order.push_back({ position, position == std::numeric_limits<qsizetype>::max() ? keyText(id) : QString(), i });
    }
    // Stable, so items with the same position and text keep their input order and the result is
    // repeatable.
    std::stable_sort(order.begin(), order.end(), [](const Sorted &a, const Sorted &b) {
        if (a.position != b.position)
            return a.position < b.position;
        return a.text < b.text;
    });
    QList<T> result;
    result.reserve(items.size());
    for (const Sorted &entry : order)
        result.append(items[entry.index]);
    return result;
}

// Takes only the order from the server's document. The items and their contents stay those of the
// merge, so an item the merge dropped does not come back because the server still has it.
LibraryDocument orderedLike(const LibraryDocument &merged, const LibraryDocument &server)
{
    const auto byId = [](const auto &item) { return QUuid(item.id); };
    const auto byIdCall = [](const auto &item) { return QUuid(item.id()); };
    LibraryDocument result = merged;
    result.setRecords(ordered(merged.records(), server.records(), byIdCall));
    result.setWantlist(ordered(merged.wantlist(), server.wantlist(), byId));
    result.setSales(ordered(merged.sales(), server.sales(), byIdCall));
    result.setLoans(ordered(merged.loans(), server.loans(), byId));
    result.setSmartCollections(ordered(merged.smartCollections(), server.smartCollections(), byId));
    result.setSavedBoxes(ordered(merged.savedBoxes(), server.savedBoxes(), byId));
    result.setBatches(ordered(merged.batches(), server.batches(), byId));
    // Only the two lists below are reordered; the rest of the layout stays as merged.
    StorageLayout layout = merged.storageLayout();
    layout.addresses = ordered(layout.addresses, server.storageLayout().addresses, byIdCall);
    layout.checks = ordered(layout.checks, server.storageLayout().checks, byId);
    result.setStorageLayout(layout);
    result.setMobileReceipts(ordered(merged.mobileReceipts(), server.mobileReceipts(),
        [](const MobileMutationReceipt &receipt) { return receipt.operationID; }));
    return result;
}

// The merge base of a first synchronisation.
LibraryDocument emptyBase()
{
    // With nothing in the base, an item found on one side only cannot pass for one that the other
    // side deleted. The smart collections are cleared explicitly so that none counts as common to
    // both sides.
    LibraryDocument base;
    base.setFormatVersion(LibraryDocument::currentFormatVersion);
    base.setSmartCollections({});
    return base;
}

} // namespace

PhoneCloudResult<LibraryDocument> PhoneCloudReplica::Core::loadDocument(const QString &head) const
{
    PhoneCloudResult<PhoneCloudSnapshot> snapshot = load(head);
    if (!snapshot)
        return snapshot.error();
    return snapshot->document();
}

// Chooses the three sides of the merge. The base is the server's document when its head is the
// pending upload, else the baseline, else the empty base. The local side may differ from `current`
// in its smart collections, so it serves for merging only, not for taking the library's head.
PhoneCloudResult<PhoneCloudReplica::Core::MergeInputs> PhoneCloudReplica::Core::mergeInputs(
    const LibraryDocument &current, const RemoteHead &remote) const
{
    PhoneCloudResult<LibraryDocument> server = loadDocument(remote.head);
    if (!server)
        return server.error();
    // The received head is what this replica was sending, so the server's document already holds
    // the local state of that moment. Using it as the base leaves only edits made since then as
    // changes. This goes before the baseline, which would show the uploaded edits as changes on
    // both sides.
    const bool ownUpload = m_state.upload && m_state.upload->head == remote.head;
    MergeInputs inputs { emptyBase(), current, *server };
    if (ownUpload) {
        inputs.base = *server;
    } else if (m_state.baseline) {
        PhoneCloudResult<LibraryDocument> baseline = loadDocument(*m_state.baseline);
        if (!baseline)
            return baseline.error();
        inputs.base = std::move(baseline).value();
    }
    if (!m_state.baseline && !ownUpload) {
        // Both sides may have made the same smart collections on their own.
        const QList<SmartCollection> &serverCollections = server->smartCollections();
        QList<SmartCollection> local = current.smartCollections();
        for (SmartCollection &collection : local) {
            const auto sameId = [&](const SmartCollection &other) { return other.id == collection.id; };
            if (std::any_of(serverCollections.cbegin(), serverCollections.cend(), sameId))
                continue;
            // A local collection with the same name and query as a server one is replaced by the
            // server's copy, id included. If local X and server Y are both "Jazz" with one query,
            // X becomes Y and the merge sees one collection instead of two.
            const auto twin
                = std::find_if(serverCollections.cbegin(), serverCollections.cend(), [&](const SmartCollection &other) {
                      return other.name == collection.name && other.query == collection.query;
                  });
            if (twin == serverCollections.cend())
                continue;
            // If another local collection already has the twin's id, adopting it would put that id
            // in the list twice.
            const QList<SmartCollection> &currentCollections = current.smartCollections();
            const bool taken = std::any_of(currentCollections.cbegin(), currentCollections.cend(),
                [&](const SmartCollection &other) { return other.id == twin->id; });
            if (!taken)
                collection = *twin;
        }
        inputs.local.setSmartCollections(local);
    }
    return inputs;
}

// Makes both snapshots first and persists the state last, so a failure on the way leaves no
// application staged. applicationDocument() later loads the merged document by the `after` head,
// so its snapshot must be stored by then.
PhoneCloudResult<PhoneCloudReplica::Application> PhoneCloudReplica::Core::stageApplication(
    const LibraryDocument &current, const LibraryDocument &merged, const RemoteHead &remote,
    const LibraryDocument &serverDocument)
{
    // The library's entries are kept: the merged document's copies come back
    // to the library read from the stored snapshot, not sharing these.
    PhoneCloudResult<PhoneCloudSnapshot::Made> before = makeStored(current, true);
    if (!before)
        return before.error();
    PhoneCloudResult<PhoneCloudSnapshot::Made> after = makeStored(orderedLike(merged, serverDocument), false);
    if (!after)
        return after.error();
    const Application application { QUuid::createUuid(), before->head, after->head, remote };
    State next = m_state;
    next.application = application;
    if (PhoneCloudStatus failure = persist(next))
        return *failure;
    return application;
}

// The common start of prepareApplication() and conflictReview(). It yields an error, nothing when
// no head waits, or the first waiting head with its merge inputs. A staged application must be
// finished or invalidated before another merge begins.
PhoneCloudResult<std::optional<PhoneCloudReplica::Core::WaitingMerge>> PhoneCloudReplica::Core::waitingMerge(
    const LibraryDocument &current, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (m_state.application)
        return PhoneCloudError::pendingApplication;
    if (m_state.incoming.isEmpty())
        return std::optional<WaitingMerge>();
    const RemoteHead remote = m_state.incoming.constFirst();
    PhoneCloudResult<MergeInputs> inputs = mergeInputs(current, remote);
    if (!inputs)
        return inputs.error();
    return std::optional<WaitingMerge>(WaitingMerge { remote, std::move(inputs).value() });
}

PhoneCloudResult<std::optional<PhoneCloudReplica::Application>> PhoneCloudReplica::Core::prepareApplication(
    const LibraryDocument &current, const QString &accountID, const SyncFieldChoices &choices)
{
    PhoneCloudResult<std::optional<WaitingMerge>> waiting = waitingMerge(current, accountID);
    if (!waiting)
        return waiting.error();
    if (!*waiting)
        return std::optional<Application>();
    const auto &[remote, inputs] = **waiting;
    Result<LibraryDocument, LibraryMergeFailure> merged
        = LibraryMerge::merge(inputs.base, inputs.local, inputs.server, choices);
    // A conflict leaves here before anything is staged, so the same head is still first when
    // conflictReview() is called.
    if (!merged)
        return merged.error();
    // Stages with `current`, not `inputs.local`: the `before` head must match the library as it
    // really is, without the adopted collections.
    PhoneCloudResult<Application> staged = stageApplication(current, *merged, remote, inputs.server);
    if (!staged)
        return staged.error();
    return std::optional<Application>(std::move(staged).value());
}

PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>> PhoneCloudReplica::Core::conflictReview(
    const LibraryDocument &current, const QString &accountID)
{
    PhoneCloudResult<std::optional<WaitingMerge>> waiting = waitingMerge(current, accountID);
    if (!waiting)
        return waiting.error();
    if (!*waiting)
        return std::optional<ConflictReview>();
    const auto &[remote, inputs] = **waiting;
    // Without a review factory the caller keeps the conflict.
    if (!m_reviews)
        return LibraryMergeFailure(LibrarySyncError::conflict);
    PhoneCloudResult<std::shared_ptr<const PhoneCloudReviewMerge>> merge
        = m_reviews(inputs.base, inputs.local, inputs.server);
    if (!merge)
        return merge.error();
    PhoneCloudResult<QString> before = documentHead(current);
    if (!before)
        return before.error();
    // The library's head, the baseline, the first waiting head and the last one's generation pin
    // what the review was built from. With generations 5, 6 and 7 waiting, the review is for 5 and
    // records 7; once 8 is received, resolve() refuses it.
    return std::optional<ConflictReview>(ConflictReview {
        QUuid::createUuid(), *before, m_state.baseline, remote, m_state.incoming.constLast().generation, *merge });
}

PhoneCloudResult<PhoneCloudReplica::Application> PhoneCloudReplica::Core::resolve(const ConflictReview &review,
    const LibraryDocument &current, const PhoneCloudReviewChoices &choices, const QString &accountID)
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    // The emptiness test must come before constFirst() and constLast(), which need a non-empty
    // list. These checks also come before the library's head is computed.
    if (m_state.application || review.baseline != m_state.baseline || m_state.incoming.isEmpty()
        || !(review.remote == m_state.incoming.constFirst())
        || m_state.incoming.constLast().generation != review.latestGeneration)
        return PhoneCloudError::staleOperation;
    PhoneCloudResult<QString> before = documentHead(current);
    if (!before)
        return before.error();
    // An edit to the library since the review changes its head, and the user's choices no longer
    // fit the documents they were made for.
    if (*before != review.before || !review.merge)
        return PhoneCloudError::staleOperation;
    PhoneCloudResult<LibraryDocument> merged = review.merge->resolved(choices);
    if (!merged)
        return merged.error();
    return stageApplication(current, *merged, review.remote, review.merge->remote());
}

// Compares the whole application, id included, so one staged again with the same heads does not
// match an older copy.
std::optional<PhoneCloudError> PhoneCloudReplica::Core::checkStaged(const Application &application) const
{
    if (!m_state.application || !(*m_state.application == application))
        return PhoneCloudError::staleOperation;
    return std::nullopt;
}

// The common gate of the three calls below: account first, then the staged application, then the
// library's head, which each caller compares with `before` or `after` by its own rule.
PhoneCloudResult<QString> PhoneCloudReplica::Core::stagedHead(
    const Application &application, const LibraryDocument &current, const QString &accountID) const
{
    if (std::optional<PhoneCloudError> refused = accountGuard(accountID))
        return *refused;
    if (std::optional<PhoneCloudError> stale = checkStaged(application))
        return *stale;
    PhoneCloudResult<QString> head = documentHead(current);
    if (!head)
        return head.error();
    return head;
}

PhoneCloudResult<LibraryDocument> PhoneCloudReplica::Core::applicationDocument(
    const Application &application, const LibraryDocument &current, const QString &accountID) const
{
    PhoneCloudResult<QString> head = stagedHead(application, current, accountID);
    if (!head)
        return head.error();
    // `before` means the library has not taken the merged document yet; `after` means it has, but
    // finishApplication() has not been recorded, as after a crash between the two. Both get the
    // same stored document, so the step can be repeated.
    if (*head != application.before && *head != application.after)
        return PhoneCloudError::staleOperation;
    return loadDocument(application.after);
}

PhoneCloudStatus PhoneCloudReplica::Core::finishApplication(
    const Application &application, const LibraryDocument &current, const QString &accountID)
{
    PhoneCloudResult<QString> head = stagedHead(application, current, accountID);
    if (!head)
        return head.error();
    if (*head != application.after)
        return PhoneCloudError::staleOperation;
    const RemoteHead &remote = application.remote;
    State next = m_state;
    // The baseline becomes the server's head, not `after`. Local changes that the merge kept
    // therefore still differ from the baseline, and the next prepareUpload() finds them.
    next.baseline = remote.head;
    next.generation = remote.generation;
    next.serverFields = remote.serverFields;
    next.upload.reset();
    // Drops the applied head and any not newer than it. After applying generation 6 with 5, 6 and
    // 8 waiting, only 8 stays.
    next.incoming.removeIf([&](const RemoteHead &waiting) { return waiting.generation <= remote.generation; });
    next.application.reset();
    return persist(next);
}

PhoneCloudStatus PhoneCloudReplica::Core::invalidateApplication(
    const Application &application, const LibraryDocument &current, const QString &accountID)
{
    PhoneCloudResult<QString> head = stagedHead(application, current, accountID);
    if (!head)
        return head.error();
    // The library already holds the merged document, so the application has to be finished;
    // dropping it would leave the baseline behind what was applied.
    if (*head == application.after)
        return PhoneCloudError::pendingApplication;
    // Only the staging is undone. The received head stays in `incoming`, so prepareApplication()
    // can merge it again with the library as it is then.
    State next = m_state;
    next.application.reset();
    return persist(next);
}

} // namespace sleevebox
