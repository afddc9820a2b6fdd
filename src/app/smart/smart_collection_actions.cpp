/*
 * Creates, renames, updates and deletes saved smart collections, and tags copies dropped on one.
 * Each change is made on a local copy of the library document, which then goes to the app model's
 * pipeline; what depends on success waits for the callback. The sidebar's counts follow a path of
 * their own: a change of copies or collections raises a wanted flag, one background count runs at
 * a time, and its result is published only if no newer request arrived while it ran.
 */
#include "app/smart/smart_collection_actions.h"

#include "app/browser/browse_state.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/document_commit.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/library/library_document.h"
#include "core/query/collection_search_index.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

#include <QSet>
#include <QtConcurrent>

#include <algorithm>

namespace sleevebox {

namespace {

// The answer points into the list passed in, so it holds only while that list lives and stays
// unmodified; nullptr when no collection has the id.
const SmartCollection *findCollection(const QList<SmartCollection> &collections, const QUuid &id)
{
    const auto found = std::find_if(collections.cbegin(), collections.cend(),
        [&id](const SmartCollection &collection) { return collection.id == id; });
    return found == collections.cend() ? nullptr : &*found;
}

QString couldNotBeSaved()
{
    return QObject::tr("Smart Collection could not be saved");
}

// The ids of the copies whose release the library holds more than once: the
// only part of a rule that depends on other copies than the one tested.
QSet<QUuid> ownedMoreThanOnce(const QList<RecordItem> &records)
{
    // Search, format, value, cover, location and tags are left open, so of these filters only the
    // copies one narrows the result.
    const SmartCollectionQuery duplicatesOnly(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
        CollectionCopyFilter::multiple, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist, true);
    QSet<QUuid> ids;
    for (const RecordItem &record : duplicatesOnly.matching(records))
        ids.insert(record.id());
    return ids;
}

} // namespace

SmartCollectionCounts SmartCollectionCounts::of(const QList<RecordItem> &records,
    const QList<SmartCollection> &collections, const CollectionSearchIndex *searchIndex)
{
    SmartCollectionCounts counts;
    counts.all = records.size();
    // Whatever is not active counts as in storage, so the two always add up to `all`.
    for (const RecordItem &record : records)
        ++(record.storageStatus() == RecordStorageStatus::active ? counts.active : counts.inStorage);
    // Each collection reads the whole library: they count side by side.
    const QList<qsizetype> counted = QtConcurrent::blockingMapped(collections,
        [&](const SmartCollection &collection) { return collection.query.count(records, searchIndex); });
    // blockingMapped returns its results in the order of its input, so the same index pairs a
    // count with its collection. The hash is filled here, after the workers are done, and needs no
    // lock.
    for (qsizetype i = 0; i < collections.size(); ++i)
        counts.collections.insert(collections[i].id, counted[i]);
    return counts;
}

SmartCollectionActions::SmartCollectionActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
{
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::smartCollections)
            requestCounts();
    });
    // Takes up a count that startCounts put off for want of an index. While one is running nothing
    // is started here, since its completion looks at the wanted flag itself.
    connect(&m_model.browse(), &BrowseState::searchIndexReady, this, [this] {
        if (m_countsWanted && !m_countsRunning)
            startCounts();
    });
    requestCounts();
}

SmartCollectionActions::~SmartCollectionActions() = default;

// The checks run on the trimmed name, the form that is saved. `excluding` is the collection being
// renamed: without it, keeping its own name, or one with the same key, would be reported as taken.
std::optional<QString> SmartCollectionActions::smartCollectionNameError(
    const QString &name, const std::optional<QUuid> &excluding) const
{
    const QString trimmed = Text::trimmed(name);
    if (trimmed.isEmpty())
        return tr("Enter a name.");
    // The message spells out its limit, so a change of maximumNameLength has to be made there as
    // well.
    if (Text::characterCount(trimmed) > SmartCollection::maximumNameLength)
        return tr("Use 80 characters or fewer.");
    const QString key = TagNormalizer::key(trimmed);
    for (const SmartCollection &collection : m_model.smartCollections()) {
        if (excluding && collection.id == *excluding)
            continue;
        if (TagNormalizer::key(collection.name) == key)
            return tr("A Smart Collection already has this name.");
    }
    return std::nullopt;
}

void SmartCollectionActions::saveSmartCollection(const QString &name, const std::optional<QUuid> &renaming, Saved done)
{
    // Each way out of this method goes through `finish`, which lets a caller pass an empty `done`.
    const auto finish = [done](SaveResult result, const ChangeOutcome &outcome) {
        if (done)
            done(result, outcome);
    };
    // The name is checked again here whatever an editor did before, as the collections may have
    // changed since.
    if (const auto error = smartCollectionNameError(name, renaming))
        return finish(SaveResult::refused, m_model.refuse(couldNotBeSaved(), *error));
    const QString trimmed = Text::trimmed(name);
    LibraryDocument document = m_model.libraryDocument();
    QList<SmartCollection> collections = document.smartCollections();
    QString actionName;
    std::optional<QUuid> created;
    if (!renaming) {
        // The id is made before the save so that the last callback below can select the new
        // collection by it.
        created = QUuid::createUuid();
        collections.append(SmartCollection { *created, trimmed, m_model.browse().currentCollectionQuery() });
        actionName = tr("Create Smart Collection");
    } else {
        const auto found = std::find_if(collections.begin(), collections.end(),
            [&renaming](const SmartCollection &collection) { return collection.id == *renaming; });
        if (found == collections.end()) {
            // Deleted meanwhile (undo in another window, for example): an
            // editor left waiting on it would fail again and again in silence.
            return finish(SaveResult::gone,
                m_model.refuse(couldNotBeSaved(), tr("This Smart Collection no longer exists.")));
        }
        // Only the name changes; the saved query stays as it was, whatever filters are set now.
        found->name = trimmed;
        actionName = tr("Rename Smart Collection");
    }
    document.setSmartCollections(collections);
    commitDocument(
        m_model, document, actionName,
        [finish](const ChangeOutcome &outcome) {
            finish(outcome.saved ? SaveResult::saved : SaveResult::refused, outcome);
        },
        [this, created] {
            // A rename leaves `created` empty, so it does not move the selection.
            if (created)
                m_model.browse().setSelectedSmartCollectionID(created);
        });
}

void SmartCollectionActions::updateSelectedSmartCollection()
{
    if (m_model.isPreparingRecordChange())
        return;
    const std::optional<QUuid> &selected = m_model.browse().selectedSmartCollectionID();
    if (!selected)
        return;
    LibraryDocument document = m_model.libraryDocument();
    QList<SmartCollection> collections = document.smartCollections();
    const auto found = std::find_if(collections.begin(), collections.end(),
        [&selected](const SmartCollection &collection) { return collection.id == *selected; });
    // The selected id may name a collection that is no longer in the document; there is nothing to
    // update then.
    if (found == collections.end())
        return;
    // Only the query is replaced. Id and name stay, so the selection still refers to the same
    // collection.
    found->query = m_model.browse().currentCollectionQuery();
    document.setSmartCollections(collections);
    m_model.prepareRecordChange(document, tr("Update Smart Collection"), false, {});
}

void SmartCollectionActions::deleteSmartCollection(const QUuid &id)
{
    if (m_model.isPreparingRecordChange())
        return;
    LibraryDocument document = m_model.libraryDocument();
    QList<SmartCollection> collections = document.smartCollections();
    collections.removeIf([&id](const SmartCollection &collection) { return collection.id == id; });
    document.setSmartCollections(collections);
    // The selection is cleared only after a successful save, and only if it is still this
    // collection: the user may have selected another while the change was prepared.
    m_model.prepareRecordChange(document, tr("Delete Smart Collection"), false, [this, id](bool saved) {
        if (saved && m_model.browse().selectedSmartCollectionID() == id)
            m_model.browse().selectSmartCollection(std::nullopt);
    });
}

// False when nothing is selected. The whole queries are compared, so any part their equality
// covers, not just the search text, can make them differ.
bool SmartCollectionActions::selectedDiffersFromCurrentFilters() const
{
    const std::optional<SmartCollection> selected = m_model.browse().selectedSmartCollection();
    return selected && !(selected->query == m_model.browse().currentCollectionQuery());
}

// The outcome starts as refused, so every early return below is a refusal. Such a drop may already
// hold a collection and some changes; callers have to look at the outcome before using either.
SmartCollectionDrop SmartCollectionActions::decideDrop(
    const QList<RecordDragPayload> &payloads, const QUuid &collectionID) const
{
    SmartCollectionDrop drop;
    if (m_model.isPreparingRecordChange() || payloads.isEmpty())
        return drop;
    // Ids from another run would name copies of some other library.
    for (const RecordDragPayload &payload : payloads) {
        // One foreign payload refuses the whole drop, including payloads of this session.
        if (payload.sessionID != m_model.recordDragSessionID())
            return drop;
    }
    const SmartCollection *collection = findCollection(m_model.smartCollections(), collectionID);
    if (!collection)
        return drop;
    drop.collection = *collection;
    const QStringList required = TagNormalizer::normalized(collection->query.tags());
    QList<QUuid> ids;
    QSet<QUuid> seen;
    // A copy named twice, in one payload or across several, is tested and changed once. The list
    // keeps the order of first appearance and the set answers the lookup.
    for (const RecordDragPayload &payload : payloads) {
        for (const QUuid &id : payload.recordIDs) {
            if (!seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
    }
    // Dropping works by adding the rule's tags, so a collection without tags has nothing to give a
    // copy.
    if (required.isEmpty() || ids.isEmpty())
        return drop;

    // Only the dropped copies are tested, each found through the owned-copy
    // index: every part of the rule but the copies filter looks at one copy
    // alone, so the rest of a large library needs no pass on the main thread.
    // The tags filter holds by construction once the rule's tags are added, and
    // tagged forms are made only where the search text can see the new tags.
    const SmartCollectionQuery &query = collection->query;
    const bool searching = !Text::isBlank(query.search());
    // The copies filter is opened because a query run over the dropped copies alone would judge
    // duplicates among those only; it is tested below against the whole library. The tags are left
    // out as they are added anyway.
    const SmartCollectionQuery perCopy(query.search(), query.format(), query.value(), CollectionCopyFilter::all,
        query.cover(), query.location(), {}, query.sort(), query.ascending(), query.storage());
    OwnedCopies &owned = m_model.scan().ownedCopies();
    QList<RecordItem> tested;
    tested.reserve(ids.size());
    for (const QUuid &id : std::as_const(ids)) {
        const RecordItem *record = owned.record(id);
        // A single id the library does not hold refuses the drop as a whole, so no part of it is
        // applied.
        if (!record)
            return drop;
        QStringList tags = TagNormalizer::normalized(record->tags() + required);
        // The lists are compared as they stand, so a copy that has the rule's tags still counts as
        // changed if normalizing alters its list in any other way.
        const bool changes = tags != record->tags();
        if (changes && searching) {
            RecordItem tagged = *record;
            tagged.setTags(tags);
            tested.append(tagged);
        } else {
            tested.append(*record);
        }
        if (changes)
            drop.changes.append({ id, std::move(tags) });
    }

    // A collection that hides duplicates still takes a further copy of a release.
    bool matches = perCopy.matching(tested).size() == tested.size();
    // The pass over the whole library is made only for a rule that asks for duplicates, and only
    // once every copy has passed the other filters.
    if (matches && query.copies() == CollectionCopyFilter::multiple) {
        // Whether a release is owned more than once does not depend on tags.
        const QSet<QUuid> duplicates = ownedMoreThanOnce(m_model.records());
        matches
            = std::all_of(ids.cbegin(), ids.cend(), [&duplicates](const QUuid &id) { return duplicates.contains(id); });
    }
    // It is all or nothing: with three copies dropped and two matching, the outcome is mismatch
    // and none is tagged. `changes` may hold entries even so, which count only when accepted.
    if (!matches)
        drop.outcome = SmartCollectionDrop::Outcome::mismatch;
    else if (drop.changes.isEmpty())
        drop.outcome = SmartCollectionDrop::Outcome::unchanged;
    else
        drop.outcome = SmartCollectionDrop::Outcome::accepted;
    return drop;
}

bool SmartCollectionActions::dropRecords(const QList<RecordDragPayload> &payloads, const QUuid &collectionID)
{
    const SmartCollectionDrop drop = decideDrop(payloads, collectionID);
    const QString name = drop.collection.name;
    switch (drop.outcome) {
    case SmartCollectionDrop::Outcome::refused:
        return false;
    case SmartCollectionDrop::Outcome::mismatch:
        m_model.setAlert(AlertMessage::make(tr("Records do not match this collection"),
            tr("Adding tags would not satisfy the other rules in ") + name + tr(". No records were changed.")));
        return false;
    // Nothing is saved here, yet the answer is true: the copies are where the user wanted them.
    case SmartCollectionDrop::Outcome::unchanged:
        m_model.setStatusMessage(tr("The dropped records already belong to ") + name + u'.');
        return true;
    case SmartCollectionDrop::Outcome::accepted:
        break;
    }
    // Keyed by id so that one pass over the library finds each changed copy directly, instead of
    // searching the list of changes for every record.
    QHash<QUuid, QStringList> changes;
    for (const auto &[id, tags] : drop.changes)
        changes.insert(id, tags);
    // Taken once, so all copies of one drop carry the same time.
    const Timestamp now = Timestamp::now(m_clock);
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records) {
        const auto found = changes.constFind(record.id());
        // Dropped copies that had the tags already are not in the hash, and keep their update
        // time.
        if (found != changes.cend()) {
            record.setTags(*found);
            record.setUpdatedAt(now);
        }
    }
    document.setRecords(records);
    // Counts the changed copies, not the dropped ones: of five dropped with two already tagged,
    // the message reports 3 records.
    const qsizetype count = changes.size();
    m_model.prepareRecordChange(document, tr("Add to Smart Collection"), false, [this, count, name](bool saved) {
        if (saved)
            m_model.setStatusMessage(tr("Added ") + QString::number(count) + tr(" record")
                + (count == 1 ? QString() : QStringLiteral("s")) + tr(" to ") + name + u'.');
    });
    // Returned before the save has finished; the status message above waits for its success.
    return true;
}

// Requests during a run merge into the flag: three changes while one count is running lead to one
// further count, not three.
void SmartCollectionActions::requestCounts()
{
    m_countsWanted = true;
    if (!m_countsRunning)
        startCounts();
}

// To be called only while no count is running, which each caller checks or has just brought about.
void SmartCollectionActions::startCounts()
{
    // A collection's search reads the search index of these records: folding
    // every copy's text again would cost the index's time and memory once more.
    std::shared_ptr<const CollectionSearchIndex> index = m_model.browse().currentSearchIndex();
    const QList<SmartCollection> collections = m_model.smartCollections();
    const bool searching = std::any_of(collections.cbegin(), collections.cend(),
        [](const SmartCollection &collection) { return !Text::isBlank(collection.query.search()); });
    // The wanted flag stays up, so isCountsCurrent keeps answering false until a count has been
    // made.
    if (searching && !index)
        return; // wanted still; started when the index lands
    // Lowered as the library is read, so if it is up again when the count ends, the library or its
    // collections changed after this point.
    m_countsWanted = false;
    m_countsRunning = true;
    // The worker reads its own handles; the copies' data is shared, never
    // written in place.
    const QList<RecordItem> records = m_model.records();
    // The captured pointer keeps the index alive until the worker is done, even if the browser
    // replaces its own. Without a search in any collection none is captured, and the count does
    // not hold on to it.
    deliverToMainThread(QtConcurrent::run([records, collections, index = searching ? std::move(index) : nullptr] {
        return SmartCollectionCounts::of(records, collections, index.get());
    }),
        this, [this](const SmartCollectionCounts &counts) {
            // Lowered before the restart: should startCounts return to wait for an index,
            // searchIndexReady must find nothing running, or the count would never be taken up.
            m_countsRunning = false;
            // Counts of a library that changed meanwhile are never shown.
            if (m_countsWanted)
                return startCounts();
            // Stored before the signal, so a listener that calls counts() reads the new values.
            m_counts = counts;
            Q_EMIT countsChanged();
        },
        // The last counts stay; the next change of the library asks again.
        [this](const QString &) { m_countsRunning = false; });
}

} // namespace sleevebox
