#pragma once

#include "app/model/app_model.h"
#include "core/library/wanted_release.h"
#include "core/library/wanted_sort_comparator.h"
#include "core/model/media_format.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class Clock;
class LibraryDocument;
struct LookupCandidate;

// The wantlist side of the library: adding, editing, removing and acquiring
// wanted releases, each one undoable change through the app model's pipeline
// after checking that the entry the user saw is still the stored one; the
// shown list of the wantlist workspace and its exports.
class WantlistActions : public QObject {
    Q_OBJECT

public:
    using Done = AppModel::Completion;
    // Asks where to save an export; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName, bool markdown)>;

    WantlistActions(AppModel &model, const Clock &clock);

    // Every `done` learns the answer and, when refused, the alert this action
    // posted; it is always called, possibly before the action returns.
    // `replacing` is the entry as the user opened it; none when adding.
    void saveWanted(const WantedRelease &entry, const std::optional<WantedRelease> &replacing, Done done = {});
    // True when the release is on the wantlist afterwards, newly or already.
    void addWantedCandidate(const LookupCandidate &candidate, bool navigate, Done done = {});
    void removeWanted(const QUuid &id, Done done = {});
    void acquireWanted(const WantedRelease &entry, const std::optional<Decimal> &paid, const QString &currency,
        const QString &location, MediaCondition condition, MediaCondition sleeve, Done done = {});

    // The entries whose search text holds `search` (as typed), sorted.
    QList<WantedRelease> shownWantedReleases(const QString &search, const QList<WantedSortComparator> &sortOrder) const;
    // The same answer when the wantlist's order is at hand or quick to make
    // (few entries lack their sort keys); otherwise none, and a worker sorts
    // (shownReady() says when it lands), so a view never makes the keys of a
    // long wantlist on the main thread.
    std::optional<QList<WantedRelease>> shownWantedReleasesIfReady(
        const QString &search, const QList<WantedSortComparator> &sortOrder) const;
    // WantedRelease::ownedMatches over the model's copies, from an index kept
    // while the copies stay the same.
    QList<RecordItem> ownedMatches(const WantedRelease &entry) const;
    // The same answer when the index of the copies now shown is at hand;
    // otherwise none, and a worker builds the index (ownedIndexReady() says
    // when it lands), so a view never keys every copy on the main thread.
    std::optional<QList<RecordItem>> ownedMatchesIfReady(const WantedRelease &entry) const;

    // The entry with `candidate`'s release, its id, preferred pressing, price,
    // currency, notes and date kept.
    static WantedRelease withRelease(const WantedRelease &entry, const LookupCandidate &candidate);

    // Asks for a file and writes the entries as CSV or Markdown; the library
    // is not changed.
    void exportWantlist(const QList<WantedRelease> &entries, bool markdown);
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

    // The owned copies by release id and by folded artist, title and format.
    struct OwnedIndex;

Q_SIGNALS:
    // A worker's index of the owned copies landed.
    void ownedIndexReady();
    // A worker's sort of the wantlist landed.
    void shownReady();

private:
    void refreshIndex() const;
    QList<RecordItem> matchesIn(const WantedRelease &entry) const;

    AppModel &m_model;
    const Clock &m_clock;
    SavePanel m_savePanel;

    // The folded texts of an entry, kept while the entry is unchanged, so a
    // keystroke folds only entries it has not seen. Each is made when first
    // asked for: the page's first sort folds no search text.
    struct EntryKeys {
        WantedRelease entry;
        std::optional<QString> search;
        std::optional<QString> album;
    };
    EntryKeys &keysOf(const WantedRelease &entry) const;
    const QString &searchKeyOf(const WantedRelease &entry) const;
    const QString &albumKeyOf(const WantedRelease &entry) const;
    mutable QHash<QUuid, EntryKeys> m_keys;
    // Record sort keys of an entry by field and direction, made when first
    // sorted by and kept while the entry is unchanged, so a sort after one
    // edit makes one entry's keys. A worker sorts with a copy of the table.
    struct SortKeys {
        WantedRelease entry;
        QHash<int, QByteArray> bySlot;
    };
    using SortKeyTable = QHash<QUuid, SortKeys>;
    mutable SortKeyTable m_sortKeys;
    // The whole wantlist in the last sort order: a keystroke only filters it
    // (filtering a stable sort keeps the order a stable sort of the rest gives).
    struct Sorted {
        QList<WantedRelease> source;
        QList<WantedSortComparator> order;
        QList<WantedRelease> entries;
    };
    mutable std::optional<Sorted> m_sorted;
    // The wantlist and order a worker sorts now, if one does.
    mutable std::optional<std::pair<QList<WantedRelease>, QList<WantedSortComparator>>> m_sorting;
    bool isSortedFor(const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder) const;
    QList<WantedRelease> filtered(const QString &search) const;
    // `wantlist` in `sortOrder`, its missing keys made (in pieces, helped by
    // idle pool threads) and kept in `kept`. Any thread.
    static Sorted sortedOf(
        const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder, SortKeyTable &kept);
    // How many entries lack a kept key for `sortOrder`, counted up to `limit`.
    qsizetype missingSortKeys(
        const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder, qsizetype limit) const;
    void sortOnWorker(const QList<WantedRelease> &wantlist, const QList<WantedSortComparator> &sortOrder) const;
    mutable std::shared_ptr<OwnedIndex> m_owned;
    // The copies a worker indexes now, if one does.
    mutable std::optional<QList<RecordItem>> m_indexing;
};

} // namespace sleevebox
