#pragma once

#include "app/browser/browse_state.h"
#include "app/browser/kept_by_copy.h"
#include "core/library/filtered_sorted_copies.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_sort_cache.h"

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

namespace sleevebox {

// A search's list over one base (its serial and records version): the base
// positions in shown order, category by category and each in the base's
// sorted order, where each category ends, and the copies at those positions.
struct BrowsePickedList {
    quint64 baseSerial = 0;
    quint64 recordsVersion = 0;
    std::vector<qsizetype> positions;
    std::vector<qint32> rowOfPosition; // per base position, -1 unshown
    std::array<qsizetype, 5> groupEnds {};
    QList<RecordItem> records;
};

// What one search found in a base.
struct BrowseSearchFinds {
    QString needle;
    QString needleKey;
    std::vector<qsizetype> found; // base positions, library order
    // Per found copy; offsets 0 for copies searched in their own text.
    std::vector<CollectionSearchIndex::Hit> hits;
    // Per found copy, the index's windows at its hit; kept for the newest
    // finds only, and only when made while narrowing.
    std::vector<char16_t> windows;
    // The list these finds show, made with them on the pool (or when first
    // shown), so neither the keystroke nor a backspace back to these finds
    // copies every found copy on the main thread. Kept for the newest finds only.
    std::shared_ptr<const BrowsePickedList> list;
};

// A base's copies without a search, duplicates hidden, in its order, with
// their letter sections when sorted by artist.
struct BrowseDistinctList {
    QList<RecordItem> records;
    QList<ArtistAlphabetSection> alphabet;
};

// Each copy of a base by its slot in an index (-1: search its own text), and
// the position of each slot's copy in the base (-1: not in it).
struct BrowseSlotMap {
    std::vector<qsizetype> slots;
    std::vector<qsizetype> positionOfSlot;
    qsizetype unindexed = 0;
};

// The shown list of one query, one version of the library and one display
// currency order.
struct BrowseState::ShownList {
    quint64 recordsVersion = 0;
    // A list kept from an older version while a search waits for the new index
    // is cut down to the copies that still exist, in their current form, once
    // for this version.
    quint64 prunedFor = 0;
    // The version a cut-down copy of this list is made for on the pool, 0 for none.
    quint64 pruningFor = 0;
    SmartCollectionQuery query;
    QList<RecordItem> records;
    // Lists with the same order show the same copies (by id) in the same
    // places; a list made from another that keeps them keeps its order, so a
    // view need not compare every id. 0 until installed.
    quint64 order = 0;
    // With a search the list runs group by group: where each category's
    // copies end. Why a copy matched is worked out when asked for.
    std::array<qsizetype, 5> groupEnds {};
    mutable QHash<QUuid, QList<CollectionSearchMatch>> matches;
    std::optional<QString> currency;
    std::optional<QByteArray> rates;
    QList<ArtistAlphabetSection> alphabet;
    mutable QHash<QUuid, qsizetype> rowOfID; // made on first use
    // Copies looked for row by row before rowOfID was made, and those not found.
    mutable int scans = 0;
    mutable QList<QUuid> scannedAbsent;
    // A search's list as picked from its base, so a keystroke that finds the
    // same copies keeps the list.
    std::shared_ptr<const BrowsePickedList> picked;
};

// How often each spelling of a tag and of a location occurs in one version of
// the library, following each new version by the copies that changed. While
// no two spellings share a key and no two compare equal in the sorted menu,
// the menus made from these spellings are the menus made from every copy's in
// library order (the first spelling of a key wins either way), so the
// inspector's and filter bar's menus never fold the whole library.
struct BrowseState::LibraryTexts {
    quint64 recordsVersion = 0;
    QList<RecordItem> counted; // the copies counted
    QHash<QString, qsizetype> tags;
    QHash<QString, qsizetype> locations;
    // Made on first use for this version; empty when the spellings collide
    // (the menus then come from a pass over the copies in order).
    std::optional<QStringList> sortedTags;
    std::optional<QStringList> recordLocations;
    // Menus made from the spellings alone depend on nothing else: they stay
    // for the next version while no spelling came or went (an edit of a title).
    bool tagsFromSpellings = false;
    bool locationsFromSpellings = false;
    bool tagSpellingsChanged = false;
    bool locationSpellingsChanged = false;
    // The last location choices: the names folded and sorted (and the locale),
    // the result and its names' keys. The shown copy's own place is no part of
    // them, so another copy costs no sort of them all.
    QStringList choiceNames;
    QStringList locationChoices;
    QSet<QString> choiceKeys;
    // The records version a worker counts (a bulk change), 0 for none.
    quint64 countingVersion = 0;

    // Adds (1) or takes away (-1) one copy's spellings.
    void count(const RecordItem &record, qsizetype by);
    // The tag and location menus of `records`, whose spellings are `tags` and
    // `locations`; `fromSpellings` tells whether the spellings alone made it.
    // They read only their arguments: made on the pool too.
    static QStringList sortedTagsOf(
        const QHash<QString, qsizetype> &tags, const QList<RecordItem> &records, bool &fromSpellings);
    static QStringList recordLocationsOf(
        const QHash<QString, qsizetype> &locations, const QList<RecordItem> &records, bool &fromSpellings);
};

// What a keystroke reuses: the search index (built off the main thread), the
// copies that pass every filter but the search in their sorted order, and the
// copies the last search found (a longer text only looks among those).
struct BrowseState::SearchState {
    quint64 recordsVersion = 1;

    std::shared_ptr<const CollectionSearchIndex> index;
    quint64 indexVersion = 0; // the records version the index was built from
    std::stop_source stopBuild;
    bool held = false;
    bool buildWaiting = false; // records came in while held

    struct Base {
        quint64 recordsVersion = 0;
        quint64 serial = 0; // tells bases of the same records version apart
        // Without search; hidden duplicates as all copies. Follows each new
        // version of the records by the copies that changed.
        FilteredSortedCopies copies;
        // The list without a search, with its letter sections, made on first use.
        std::optional<QList<RecordItem>> unsearched;
        // The order of the shown lists made from `unsearched`, 0 until one is.
        quint64 unsearchedOrder = 0;
        QList<ArtistAlphabetSection> alphabet;
        // The list without a search that hides duplicates, made on first use.
        std::optional<BrowseDistinctList> distinct;
        // The last lists without a search this base replaced after an edit,
        // oldest first: once no one else holds one, the next list is made over
        // it in place, writing only the places that hold another copy.
        std::vector<QList<RecordItem>> spares;
        // Each copy's slot in `slotsOf` (-1: search its own text), made for the
        // first search (on the pool for a large base); shared with a search
        // on the pool, never changed in place.
        quint64 slotsOf = 0; // the index version, 0 for none
        std::shared_ptr<const BrowseSlotMap> map = std::make_shared<BrowseSlotMap>();
        void install(BrowseSlotMap made, quint64 indexVersion)
        {
            map = std::make_shared<BrowseSlotMap>(std::move(made));
            slotsOf = indexVersion;
        }
        // A copy of copies.sorted() for searches on the pool, made once per
        // records version of the base.
        std::shared_ptr<const std::vector<qsizetype>> sortedForPool;
        quint64 sortedForPoolOf = 0;
    };
    std::optional<Base> base;
    quint64 baseSerials = 0;
    // The base replaced last, for a return to it (a click back on the last
    // sort column), and one made off the main thread that waits to be taken.
    std::vector<Base> keptBases;
    // A vector that grows moves its bases rather than copying every copy's
    // key and position.
    static_assert(std::is_nothrow_move_constructible_v<Base>);
    // The base made off the main thread: for which filters and order, and
    // which version of the records.
    struct Building {
        SmartCollectionQuery query;
        quint64 recordsVersion = 0;
        quint64 ticket = 0;
    };
    std::optional<Building> building;
    quint64 buildTickets = 0;
    CollectionSortCache sortCache;

    // The finds of the last few searches over the current base, newest last:
    // a backspace returns to one of them, a longer text narrows the newest.
    // Shared with a search on the pool that narrows one: never changed in
    // place while it may be read there.
    using Finds = BrowseSearchFinds;
    std::vector<std::shared_ptr<Finds>> recent;
    // The map of the base to the index made on the pool (0 for none), for
    // which base, version of it and index.
    struct Mapping {
        quint64 ticket = 0;
        quint64 baseSerial = 0;
        quint64 recordsVersion = 0;
        quint64 indexVersion = 0;
    };
    Mapping mapping;
    quint64 mapTickets = 0;
    // The search running on the pool (0 for none).
    quint64 finding = 0;
    quint64 findTickets = 0;

    // A search that waits for the index of this version of the records.
    struct Waiting {
        quint64 recordsVersion = 0;
        SmartCollectionQuery query;
    };
    std::optional<Waiting> waiting;
    // Made for the records about to be assigned, taken when they are.
    std::shared_ptr<BulkPrepared> bulk;

    // Why copies matched the last few search texts, newest last, each copy
    // with the version it matched as: a list of the same search made again
    // (its smart collection chosen again) works out only rows it had not shown.
    struct KeptMatches {
        QString text;
        // The rows of a few screens, not a whole list.
        KeptByCopy<QList<CollectionSearchMatch>> byID { 2048 };
    };
    std::vector<KeptMatches> keptMatches;
};

// The copies of a base made on the pool, and with them (unless a search or
// hidden duplicates make their own) the list shown without a search.
struct BrowseState::MadeBase {
    FilteredSortedCopies copies;
    std::optional<QList<RecordItem>> unsearched;
    std::optional<BrowseDistinctList> distinct;
    // A second list of the same copies for the first edit after the
    // build to make over in place, rather than copy them all on the main thread.
    QList<RecordItem> spare;
    QList<ArtistAlphabetSection> alphabet;
    std::optional<BrowseSlotMap> slots;
    // The order of the list shown when the build started, when the
    // unsearched list has its copies (by id) in the same places.
    quint64 unsearchedOrder = 0;
};

// What a worker made for a bulk change before it was published: the base of
// the query shown then and the library's spellings, for these records.
struct BrowseState::BulkPrepared {
    QList<RecordItem> records;
    MadeBase base;
    QHash<QString, qsizetype> tags;
    QHash<QString, qsizetype> locations;
    // Their menus, which the inspector shows with the first copy: folding and
    // sorting every spelling is no main-thread work.
    QStringList sortedTags;
    QStringList recordLocations;
    bool tagsFromSpellings = false;
    bool locationsFromSpellings = false;
};

} // namespace sleevebox
