/*
 * Changes the wantlist and answers what it shows: the entries sorted and searched, and the owned
 * copies that match an entry. Edits take the model's library document, alter that local copy and
 * hand it to commitDocument with a callback for the selection. The sorted list and the index of
 * owned copies are caches, each with a call that computes on the spot and an "IfReady" call that
 * may return nothing, start a worker and signal when the result is stored. Const methods write
 * these caches without a lock, so they belong on the main thread, where worker results are
 * delivered too. Workers touch only their own copies of the lists and keys.
 */
#include "app/wantlist/wantlist_actions.h"

#include "app/browser/browse_state.h"
#include "app/exports/export_file.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/document_commit.h"
#include "app/model/file_panels.h"
#include "core/base/clock.h"
#include "core/base/in_pieces.h"
#include "core/base/main_thread.h"
#include "core/library/library_document.h"
#include "core/library/wantlist_exporter.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/metadata_cleaner.h"
#include "core/query/record_sort_key.h"
#include "core/values/currency_codes.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Reports an outcome to a callback that may be empty, so the early returns below need no check of
// their own.
void finish(const WantlistActions::Done &done, const ChangeOutcome &outcome)
{
    if (done)
        done(outcome);
}

// Makes the record both for a new wanted entry and for withRelease. The candidate's edition
// description is set last, so it replaces whatever edition notes makeRecord left.
RecordItem candidateRecord(const LookupCandidate &candidate)
{
    RecordItem record = candidate.makeRecord(candidate.barcode);
    record.setEditionNotes(candidate.editionDescription);
    return record;
}

// Two releases count as the same album when their normalized artist, normalized title and format
// all agree. The separator keeps the parts apart: without it, "ab" with "c" and "a" with "bc"
// would join to the same text.
QString albumKey(const QString &artist, const QString &title, MediaFormat format)
{
    return TagNormalizer::key(artist) + u'\x1f' + TagNormalizer::key(title) + u'\x1f' + toString(format);
}

} // namespace

// The copies' positions under a number made from each key, sorted: a number
// names candidates that are checked against the copy itself, so the index
// keeps no text and no block per copy (about 15 MB at 50,000 copies).
struct WantlistActions::OwnedIndex {
    struct Posting {
        size_t key = 0;
        qsizetype position = 0;
        bool operator<(const Posting &other) const
        {
            // Orders by key first, so postings of one key lie next to each other, then by
            // position. The binary search in find depends on this order.
            return key != other.key ? key < other.key : position < other.position;
        }
    };
    // The list the positions point into. It is also compared with the model's records to tell
    // whether the index is still current.
    QList<RecordItem> records;
    // Filed under the Discogs ID itself; the other two tables are filed under a hash of text,
    // which different texts can share.
    std::vector<Posting> byDiscogs;
    std::vector<Posting> byMusicBrainz;
    std::vector<Posting> byAlbum;
    // The number of each copy's album key, by position: the next index takes
    // it for the copies that did not change.
    std::vector<size_t> albumNumbers;

    // The seed is given explicitly, so equal text gives an equal number in each index. That is
    // what lets album numbers pass from one index to the next.
    static size_t numberOf(const QString &key) { return qHash(key, size_t(0)); }
    // Appends the positions filed under `key`.
    static void find(const std::vector<Posting> &postings, size_t key, QList<qsizetype> &into)
    {
        // Position 0 is the lowest there is, so the search lands on the first posting of the key.
        // With postings (5,2), (7,0), (7,4), key 7 appends 0 and 4, and key 6 stops at (7,0) and
        // appends nothing.
        auto at = std::lower_bound(postings.cbegin(), postings.cend(), Posting { key, 0 });
        for (; at != postings.cend() && at->key == key; ++at)
            into.append(at->position);
    }
};

// The stored save panel function holds the model by reference, so the model must outlive this
// object.
WantlistActions::WantlistActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_savePanel([&model](const QString &suggestedName, bool markdown) {
        return model.filePanels().save(FilePanels::exportRequest(QString(), suggestedName, markdown));
    })
{
}

// `replacing` is the entry as it was when editing began, or none for a new entry. It serves as the
// proof that the stored entry has not changed in the meantime.
void WantlistActions::saveWanted(const WantedRelease &entry, const std::optional<WantedRelease> &replacing, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    if (auto error = entry.validationError()) {
        return finish(done, m_model.refuse(tr("Wantlist could not be saved"), *error));
    }
    // Cleaning works on a copy made after validation, so the caller's entry stays as typed and the
    // checks below use only its ID.
    WantedRelease stored = entry;
    stored.release = MetadataCleaner::record(entry.release);

    QList<WantedRelease> wantlist = document.wantlist();
    const auto sameID = [&entry](const WantedRelease &other) { return other.id == entry.id; };
    if (!replacing) {
        // A second save of the same new entry changes nothing.
        if (std::any_of(wantlist.cbegin(), wantlist.cend(), sameID))
            return finish(done, false);
        wantlist.prepend(stored);
    } else {
        // An edit is refused when the entry is gone, when it differs in any compared value from
        // the one the editor started with, or when the edit carries another ID. Without the
        // comparison, a save from an old sheet would overwrite a newer change.
        const auto found = std::find_if(wantlist.begin(), wantlist.end(),
            [&replacing](const WantedRelease &other) { return other.id == replacing->id; });
        if (found == wantlist.end() || *found != *replacing || entry.id != replacing->id) {
            return finish(done,
                m_model.refuse(tr("Wanted release changed"), tr("Open the entry again before saving your changes.")));
        }
        *found = stored;
    }
    document.setWantlist(wantlist);
    // The ID is copied out so that the callback holds its own value rather than a reference to a
    // local.
    const QUuid id = stored.id;
    commitDocument(m_model, document, replacing ? tr("Edit Wanted Release") : tr("Add to Wantlist"), std::move(done),
        [this, id] { m_model.setSelectedWantedID(id); });
}

// Adds a candidate unless the wantlist already holds the release. In that case the existing entry
// is selected, a status message says so and the caller is told true.
void WantlistActions::addWantedCandidate(const LookupCandidate &candidate, bool navigate, Done done)
{
    // One shared ID, Discogs or MusicBrainz, is enough for a match, and it must be present on both
    // sides: two missing IDs are not equal here. A candidate with neither ID therefore always goes
    // on to be added.
    for (const WantedRelease &entry : m_model.wantlist()) {
        const bool sameDiscogs = candidate.discogsReleaseID && entry.release.discogsReleaseID()
            && *candidate.discogsReleaseID == *entry.release.discogsReleaseID();
        const bool sameMusicBrainz = candidate.musicBrainzReleaseID && entry.release.musicBrainzReleaseID()
            && *candidate.musicBrainzReleaseID == *entry.release.musicBrainzReleaseID();
        if (!sameDiscogs && !sameMusicBrainz)
            continue;
        m_model.setSelectedWantedID(entry.id);
        if (navigate)
            m_model.browse().setWorkspace(CollectionWorkspace::wantlist);
        m_model.setStatusMessage(tr("This release is already on your Wantlist."));
        return finish(done, true);
    }
    WantedRelease entry;
    entry.id = QUuid::createUuid();
    entry.release = candidateRecord(candidate);
    entry.currency = m_model.defaultPaidCurrency();
    entry.createdAt = Timestamp::now(m_clock);
    // The caller's callback is wrapped so that the workspace changes only after a save that
    // succeeded, and before the caller hears of it.
    saveWanted(entry, std::nullopt, [this, navigate, done](const ChangeOutcome &outcome) {
        if (outcome.saved && navigate)
            m_model.browse().setWorkspace(CollectionWorkspace::wantlist);
        finish(done, outcome);
    });
}

// Swaps only the release and keeps the ID, currency, creation time and the rest. Because the ID
// stays, the result can go to saveWanted with `entry` as the one it replaces.
WantedRelease WantlistActions::withRelease(const WantedRelease &entry, const LookupCandidate &candidate)
{
    WantedRelease result = entry;
    result.release = candidateRecord(candidate);
    return result;
}

// An unknown ID reports false and commits nothing. After a removal the selection moves to the
// first remaining entry, or to none when the list is empty.
void WantlistActions::removeWanted(const QUuid &id, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<WantedRelease> wantlist = document.wantlist();
    const qsizetype removed = wantlist.removeIf([&id](const WantedRelease &entry) { return entry.id == id; });
    if (removed == 0)
        return finish(done, false);
    document.setWantlist(wantlist);
    commitDocument(m_model, document, tr("Remove from Wantlist"), std::move(done), [this] {
        const QList<WantedRelease> &remaining = m_model.wantlist();
        m_model.setSelectedWantedID(remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first().id));
    });
}

// Turns a wanted entry into an owned copy. The new record and the shortened wantlist go into one
// document and one commit, so the release is not left in both lists or in neither.
void WantlistActions::acquireWanted(const WantedRelease &entry, const std::optional<Decimal> &paid,
    const QString &currency, const QString &location, MediaCondition condition, MediaCondition sleeve, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    // The sheet does not check the currency, so the refusal says why.
    if (!CurrencyCodes::isCommon(currency)) {
        return finish(done, m_model.refuse(tr("Copy could not be added"), tr("Choose a valid currency.")));
    }
    // No price and a price of zero are both accepted. NaN or a negative price ends here with false
    // and without a message.
    if (paid && (paid->isNaN() || *paid < Decimal()))
        return finish(done, false);
    // The whole entry is compared, not just its ID, so an entry edited since the sheet opened is
    // refused rather than acquired with old details.
    QList<WantedRelease> wantlist = document.wantlist();
    if (!wantlist.contains(entry)) {
        return finish(done,
            m_model.refuse(tr("Wanted release changed"), tr("Open the entry again before marking it as acquired.")));
    }
    RecordItem copy = entry.acquiredCopy(Text::trimmed(location), paid, currency, Timestamp::now(m_clock));
    copy.setCondition(condition);
    copy.setSleeveCondition(sleeve);
    QList<RecordItem> records = document.records();
    records.prepend(copy);
    wantlist.removeIf([&entry](const WantedRelease &other) { return other.id == entry.id; });
    document.setRecords(records);
    document.setWantlist(wantlist);
    // The callback needs the new copy's ID and title, so both are taken by value before the
    // commit.
    const QUuid copyID = copy.id();
    const QString title = copy.title();
    commitDocument(m_model, document, tr("Acquire Wanted Release"), std::move(done), [this, copyID, title] {
        m_model.browse().setSelectedRecordID(copyID);
        const QList<WantedRelease> &remaining = m_model.wantlist();
        m_model.setSelectedWantedID(remaining.isEmpty() ? std::nullopt : std::optional<QUuid>(remaining.first().id));
        m_model.setStatusMessage(tr("Added %1 to your collection.").arg(title));
    });
}

namespace {

// A first sort of more entries than this makes their keys on a worker.
constexpr qsizetype quickSortLimit = 128;

// Gives each field and direction its own number, since the key bytes are made for one direction. A
// field of value 3 gets slot 6 forward and slot 7 in reverse.
int sortSlot(const WantedSortComparator &comparator)
{
    return int(comparator.field()) * 2 + (comparator.order() == RecordSortComparator::Order::forward ? 0 : 1);
}

} // namespace

// Sorts on the calling thread however many keys are missing, so the answer is always complete when
// it returns.
QList<WantedRelease> WantlistActions::shownWantedReleases(
    const QString &search, const QList<WantedSortComparator> &sortOrder) const
{
    const QList<WantedRelease> &wantlist = m_model.wantlist();
    if (!isSortedFor(wantlist, sortOrder))
        m_sorted = sortedOf(wantlist, sortOrder, m_sortKeys);
    return filtered(search);
}

// Returns nothing when a worker has to sort; shownReady then tells the caller to ask again. The
// search plays no part in this, since filtering runs on the stored sorted list.
std::optional<QList<WantedRelease>> WantlistActions::shownWantedReleasesIfReady(
    const QString &search, const QList<WantedSortComparator> &sortOrder) const
{
    const QList<WantedRelease> &wantlist = m_model.wantlist();
    if (!isSortedFor(wantlist, sortOrder)) {
        // Counting stops at 129, just enough to tell the cases apart: 128 entries without keys are
        // sorted here, 129 go to the worker.
        if (missingSortKeys(wantlist, sortOrder, quickSortLimit + 1) > quickSortLimit) {
            sortOnWorker(wantlist, sortOrder);
            return std::nullopt;
        }
        m_sorted = sortedOf(wantlist, sortOrder, m_sortKeys);
    }
    return filtered(search);
}

bool WantlistActions::isSortedFor(
    const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder) const
{
    // Compares the list's storage instead of its entries, which costs the same at any length. This
    // works because m_sorted keeps its own share of the source: a changed wantlist has to detach
    // into other storage.
    return m_sorted && m_sorted->source.isSharedWith(wantlist) && m_sorted->order == sortOrder;
}

// Needs m_sorted to be set, so both callers sort first. An empty search returns the sorted list as
// it is.
QList<WantedRelease> WantlistActions::filtered(const QString &search) const
{
    // Edited and removed entries leave their keys behind, hence the limit. With 100 entries the
    // table is emptied once it holds more than 264.
    if (search.isEmpty())
        return m_sorted->entries;
    // Stale keys are dropped once they outnumber the entries.
    if (m_keys.size() > 2 * m_sorted->source.size() + 64)
        m_keys.clear();
    const QString needle = Text::searchKey(search);
    QList<WantedRelease> result;
    for (const WantedRelease &entry : std::as_const(m_sorted->entries)) {
        if (Text::containsSearchKey(searchKeyOf(entry), needle))
            result.append(entry);
    }
    return result;
}

// Sorts in three steps: collect the kept keys, make the missing ones, then order positions by key.
// It reads no member, so a worker can run it on copies; `kept` gains the new keys for the next
// sort.
WantlistActions::Sorted WantlistActions::sortedOf(
    const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder, SortKeyTable &kept)
{
    // Stale keys are dropped once they outnumber the entries.
    if (kept.size() > 2 * wantlist.size() + 64)
        kept.clear();
    QList<std::pair<QList<QByteArray>, qsizetype>> keyed(wantlist.size());
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < wantlist.size(); ++i) {
        QList<QByteArray> &keys = keyed[i].first;
        keyed[i].second = i;
        const auto found = kept.constFind(wantlist.at(i).id);
        // A kept key counts only while the whole entry is equal, since an edit keeps the ID but
        // may change what is sorted by.
        const bool known = found != kept.cend() && found->entry == wantlist.at(i);
        for (const WantedSortComparator &comparator : sortOrder) {
            const auto key = known ? found->bySlot.constFind(sortSlot(comparator)) : QHash<int, QByteArray>::const_iterator();
            // One missing key sends the entry to the second step. The keys gathered so far are
            // cleared because that step appends them all from the first comparator on; the break
            // lists the entry only once.
            if (!known || key == found->bySlot.cend()) {
                missing.push_back(i);
                keys.clear();
                break;
            }
            keys.append(*key);
        }
    }
    // Each missing position occurs once, so separate pieces write to separate key lists. The
    // shared table `kept` is left alone until the pieces are finished.
    inPieces(qsizetype(missing.size()), 64, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const WantedRelease &entry = wantlist.at(missing[size_t(k)]);
            QList<QByteArray> &keys = keyed[missing[size_t(k)]].first;
            for (const WantedSortComparator &comparator : sortOrder)
                keys.append(RecordSortKey::make(entry.release, comparator.field())
                        .bytes(comparator.order() == RecordSortComparator::Order::forward));
        }
    });
    if (!missing.empty())
        kept.reserve(wantlist.size());
    for (const qsizetype i : missing) {
        const WantedRelease &entry = wantlist.at(i);
        // A changed entry gets a fresh row, which drops keys made from its old values. An
        // unchanged one keeps its other slots, so returning to an earlier order makes no new keys.
        auto found = kept.find(entry.id);
        if (found == kept.end() || found->entry != entry)
            found = kept.insert(entry.id, { entry, {} });
        for (qsizetype c = 0; c < sortOrder.size(); ++c)
            found->bySlot.insert(sortSlot(sortOrder.at(c)), keyed[i].first.at(c));
    }
    // Compares the keys comparator by comparator until two differ. The direction is already in the
    // bytes, so smaller comes first for either order, and the stable sort leaves full ties in
    // wantlist order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        for (qsizetype k = 0; k < a.first.size(); ++k) {
            const std::weak_ordering order = compareSortKeys(a.first.at(k), b.first.at(k));
            if (order != 0)
                return order < 0;
        }
        return false;
    });
    QList<WantedRelease> sorted;
    sorted.reserve(keyed.size());
    for (const auto &[keys, index] : std::as_const(keyed))
        sorted.append(wantlist.at(index));
    return Sorted { wantlist, sortOrder, sorted };
}

// Counts entries that lack at least one key for this order, but stops at `limit`, so a result
// equal to the limit means "at least that many".
qsizetype WantlistActions::missingSortKeys(
    const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder, qsizetype limit) const
{
    qsizetype missing = 0;
    for (const WantedRelease &entry : wantlist) {
        const auto found = m_sortKeys.constFind(entry.id);
        const bool complete = found != m_sortKeys.cend() && found->entry == entry
            && std::all_of(sortOrder.cbegin(), sortOrder.cend(),
                [&](const WantedSortComparator &comparator) { return found->bySlot.contains(sortSlot(comparator)); });
        if (!complete && ++missing >= limit)
            break;
    }
    return missing;
}

// m_sorting names the list and order being sorted. Asking again for the same pair starts nothing,
// while another pair replaces it and makes the earlier result unwanted.
void WantlistActions::sortOnWorker(
    const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder) const
{
    const auto isSorting = [this](const QList<WantedRelease> &list, const QList<WantedSortComparator> &order) {
        return m_sorting && m_sorting->first.isSharedWith(list) && m_sorting->second == order;
    };
    if (isSorting(wantlist, sortOrder))
        return;
    m_sorting.emplace(wantlist, sortOrder);
    auto *self = const_cast<WantlistActions *>(this);
    using Done = std::pair<Sorted, SortKeyTable>;
    // Boxed, so the future's store, freed on the main thread, holds nothing of the keys.
    using Boxed = std::shared_ptr<std::optional<Done>>;
    // The worker gets copies of the list, the order and the key table, so the main thread may go
    // on changing its own meanwhile.
    deliverToMainThread(
        QtConcurrent::run([wantlist, sortOrder, kept = m_sortKeys]() mutable {
            Sorted sorted = sortedOf(wantlist, sortOrder, kept);
            return std::make_shared<std::optional<Done>>(Done { std::move(sorted), std::move(kept) });
        }),
        self,
        [self, isSorting, wantlist, sortOrder](const Boxed &boxed) {
            std::optional<Done> done = std::exchange(*boxed, std::nullopt);
            // Overtaken by a newer wantlist or order: the newer sort runs.
            if (!isSorting(wantlist, sortOrder))
                return releaseOffMainThread(std::move(done));
            // The marker is cleared and both results are stored before the signal, so a listener
            // that asks again at once finds the sorted list. The old values are handed off to be
            // freed away from the main thread.
            self->m_sorting.reset();
            releaseOffMainThread(std::exchange(self->m_sortKeys, std::move(done->second)));
            releaseOffMainThread(std::exchange(self->m_sorted, std::move(done->first)));
            Q_EMIT self->shownReady();
        },
        // The next question sorts again.
        [self, isSorting, wantlist, sortOrder](const QString &) {
            // After a failure the marker is cleared only if it still names this sort; otherwise it
            // belongs to a newer one still under way.
            if (isSorting(wantlist, sortOrder))
                self->m_sorting.reset();
        });
}

// Finds the row of lazily made keys for an entry, starting an empty one when the entry is new or
// has changed. The reference points into m_keys, so use it before another entry is looked up or
// the table is cleared.
WantlistActions::EntryKeys &WantlistActions::keysOf(const WantedRelease &entry) const
{
    auto found = m_keys.find(entry.id);
    if (found == m_keys.end() || found->entry != entry)
        found = m_keys.insert(entry.id, { entry, {}, {} });
    return *found;
}

const QString &WantlistActions::searchKeyOf(const WantedRelease &entry) const
{
    EntryKeys &keys = keysOf(entry);
    if (!keys.search)
        keys.search = Text::searchKey(entry.searchableText());
    return *keys.search;
}

const QString &WantlistActions::albumKeyOf(const WantedRelease &entry) const
{
    EntryKeys &keys = keysOf(entry);
    if (!keys.album) {
        const RecordItem &release = entry.release;
        keys.album = albumKey(release.artist(), release.title(), release.format());
    }
    return *keys.album;
}

// The index of `records`, with the album key's number of each copy taken
// from `previous` while the copy at its place is the same (its longest head and
// tail shared with the list `previous` indexed), so an edit of one copy folds
// one copy again. Any thread.
static std::shared_ptr<WantlistActions::OwnedIndex> buildOwnedIndex(
    const QList<RecordItem> &records, const std::shared_ptr<const WantlistActions::OwnedIndex> &previous)
{
    using Index = WantlistActions::OwnedIndex;
    auto index = std::make_shared<Index>();
    index->records = records;
    const qsizetype count = records.size();
    // Without a previous index this is 0, both loops below end at once and each album key is made
    // anew.
    const qsizetype before = previous ? previous->records.size() : 0;
    qsizetype head = 0;
    while (head < std::min(count, before) && records.at(head) == previous->records.at(head))
        ++head;
    // The tail stops where the head ended, so no copy is counted in both. If the third of five
    // copies was edited, head and tail are both 2 and only that copy's key is made again.
    qsizetype tail = 0;
    while (tail < std::min(count, before) - head
        && records.at(count - 1 - tail) == previous->records.at(before - 1 - tail))
        ++tail;
    index->albumNumbers.resize(size_t(count));
    index->byAlbum.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        const RecordItem &copy = records.at(i);
        if (copy.discogsReleaseID())
            index->byDiscogs.push_back({ size_t(*copy.discogsReleaseID()), i });
        if (copy.musicBrainzReleaseID())
            index->byMusicBrainz.push_back({ Index::numberOf(*copy.musicBrainzReleaseID()), i });
        // A copy in the tail may have moved, so its old position is counted from the end. With one
        // copy added in front of five, position 1 takes the old number at 5 - (6 - 1) = 0.
        size_t number = 0;
        if (i < head)
            number = previous->albumNumbers.at(size_t(i));
        else if (i >= count - tail)
            number = previous->albumNumbers.at(size_t(before - (count - i)));
        else
            number = Index::numberOf(albumKey(copy.artist(), copy.title(), copy.format()));
        index->albumNumbers[size_t(i)] = number;
        index->byAlbum.push_back({ number, i });
    }
    // Sorting comes last because find searches these tables by halves and needs them in order.
    for (std::vector<Index::Posting> *postings : { &index->byDiscogs, &index->byMusicBrainz, &index->byAlbum }) {
        postings->shrink_to_fit();
        std::sort(postings->begin(), postings->end());
    }
    return index;
}

void WantlistActions::refreshIndex() const
{
    const QList<RecordItem> &records = m_model.records();
    if (m_owned && m_owned->records == records)
        return;
    m_owned = buildOwnedIndex(records, m_owned);
}

QList<RecordItem> WantlistActions::ownedMatches(const WantedRelease &entry) const
{
    refreshIndex();
    return matchesIn(entry);
}

// Answers from the index if it matches the current records. Otherwise it returns nothing, and
// ownedIndexReady tells when to ask again; repeated questions about the same records do not start
// a second build.
std::optional<QList<RecordItem>> WantlistActions::ownedMatchesIfReady(const WantedRelease &entry) const
{
    const QList<RecordItem> &records = m_model.records();
    if (m_owned && m_owned->records == records)
        return matchesIn(entry);
    if (m_indexing && m_indexing->isSharedWith(records))
        return std::nullopt;
    m_indexing = records;
    auto *self = const_cast<WantlistActions *>(this);
    using Built = std::shared_ptr<OwnedIndex>;
    // The result is boxed so that the future's store, freed on the main
    // thread, holds nothing of the index.
    using Boxed = std::shared_ptr<std::optional<Built>>;
    // The worker shares ownership of the previous index, which stays alive while its album numbers
    // are read even if m_owned is replaced.
    deliverToMainThread(
        QtConcurrent::run([records, previous = std::shared_ptr<const OwnedIndex>(m_owned)] {
            return std::make_shared<std::optional<Built>>(buildOwnedIndex(records, previous));
        }),
        self,
        [self, records](const Boxed &boxed) {
            std::optional<Built> built = std::exchange(*boxed, std::nullopt);
            // A result for records that are no longer the awaited ones is dropped, so an older
            // build cannot overwrite a newer one.
            if (!self->m_indexing || !self->m_indexing->isSharedWith(records))
                return releaseOffMainThread(std::move(built));
            self->m_indexing.reset();
            releaseOffMainThread(std::exchange(self->m_owned, std::move(*built)));
            Q_EMIT self->ownedIndexReady();
        },
        // The next question builds again.
        [self, records](const QString &) {
            if (self->m_indexing && self->m_indexing->isSharedWith(records))
                self->m_indexing.reset();
        });
    return std::nullopt;
}

// Requires m_owned to be built for the current records. Collects positions by Discogs ID,
// MusicBrainz ID and album key, and any one of them is enough for a match.
QList<RecordItem> WantlistActions::matchesIn(const WantedRelease &entry) const
{
    const RecordItem &release = entry.release;
    // Candidates are checked as the index's QHash of the texts compared them.
    QList<qsizetype> positions;
    if (release.discogsReleaseID())
        OwnedIndex::find(m_owned->byDiscogs, size_t(*release.discogsReleaseID()), positions);
    if (release.musicBrainzReleaseID()) {
        const QString &id = *release.musicBrainzReleaseID();
        QList<qsizetype> found;
        OwnedIndex::find(m_owned->byMusicBrainz, OwnedIndex::numberOf(id), found);
        // Different IDs can share a hash, so the copy's own ID decides. The album matches below
        // are checked again for the same reason.
        for (qsizetype position : std::as_const(found)) {
            if (m_owned->records.at(position).musicBrainzReleaseID() == id)
                positions.append(position);
        }
    }
    // Without an artist the album key would rest on title and format alone, so such an entry
    // matches by ID only.
    if (!Text::isBlank(release.artist())) {
        const QString &key = albumKeyOf(entry);
        QList<qsizetype> found;
        OwnedIndex::find(m_owned->byAlbum, OwnedIndex::numberOf(key), found);
        for (qsizetype position : std::as_const(found)) {
            const RecordItem &copy = m_owned->records.at(position);
            if (albumKey(copy.artist(), copy.title(), copy.format()) == key)
                positions.append(position);
        }
    }
    // A copy found in several ways must appear once. Positions 4, 1, 4 become 1, 4, which also
    // puts the result in collection order.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QList<RecordItem> result;
    result.reserve(positions.size());
    for (qsizetype position : std::as_const(positions))
        result.append(m_owned->records.at(position));
    return result;
}

// An empty list ends here without opening a panel. The text is made before the panel asks for a
// path, so it holds the entries as they were passed in.
void WantlistActions::exportWantlist(const QList<WantedRelease> &entries, bool markdown)
{
    if (entries.isEmpty())
        return;
    const QString text = WantlistExporter::exportText(entries, markdown);
    const std::optional<QString> path
        = m_savePanel(markdown ? u"Sleevebox Wantlist.md"_s : u"Sleevebox Wantlist.csv"_s, markdown);
    writeExportFile(m_model, path, text, entries.size(), markdown);
}

} // namespace sleevebox
