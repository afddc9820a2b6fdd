#pragma once

#include "app/model/alert_message.h"

#include "core/library/smart_collection.h"
#include "core/model/record_item.h"
#include "core/query/record_drag_payload.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sleevebox {

class AppModel;
class Clock;
class CollectionSearchIndex;

// The copies each storage scope and each saved smart collection holds over the
// whole library, independent of the current filters.
struct SmartCollectionCounts {
    qsizetype active = 0;
    qsizetype inStorage = 0;
    qsizetype all = 0;
    QHash<QUuid, qsizetype> collections;

    // Safe on any thread. A collection's search reads `searchIndex` (built from
    // these very records) instead of every copy's searchable text.
    static SmartCollectionCounts of(const QList<RecordItem> &records, const QList<SmartCollection> &collections,
        const CollectionSearchIndex *searchIndex = nullptr);
    friend bool operator==(const SmartCollectionCounts &, const SmartCollectionCounts &) = default;
};

// What a drop of copies on a smart collection comes to, decided before
// anything is saved.
struct SmartCollectionDrop {
    enum class Outcome {
        refused, // busy, foreign or empty payload, no such collection or copy, no rule tags
        mismatch, // the rule's tags would not make every dropped copy match
        unchanged, // every dropped copy already belongs
        accepted, // `changed` copies get the rule's tags
    };
    Outcome outcome = Outcome::refused;
    SmartCollection collection;
    // The new tag lists of the copies that change, in the order they were dropped.
    QList<std::pair<QUuid, QStringList>> changes;
};

// Saved smart collections: the name check, create, rename, update from the
// current filters, delete, and tagging dropped copies into a collection. Each
// change is one undoable whole-document change through the app model's
// pipeline. The counts of the sidebar are computed here off the main thread,
// once per change of the library's copies or collections.
class SmartCollectionActions : public QObject {
    Q_OBJECT

public:
    enum class SaveResult {
        saved,
        refused, // an alert says why; an editor stays open
        gone, // the collection to rename no longer exists (alert set); an editor closes
    };
    // With the save's own outcome: the alert it posted when refused.
    using Saved = std::function<void(SaveResult, const ChangeOutcome &)>;

    SmartCollectionActions(AppModel &model, const Clock &clock);
    ~SmartCollectionActions() override;

    // The message for an unacceptable name, none when it may be saved.
    std::optional<QString> smartCollectionNameError(
        const QString &name, const std::optional<QUuid> &excluding = std::nullopt) const;
    // Creates a collection of the current filters and sorting (and selects it
    // once saved), or renames the given one. `done` is always called, possibly
    // before this returns.
    void saveSmartCollection(const QString &name, const std::optional<QUuid> &renaming, Saved done);
    // Ignored while a change is prepared or when nothing is selected.
    void updateSelectedSmartCollection();
    void deleteSmartCollection(const QUuid &id);
    // Whether the selected collection's rules differ from the current filters.
    bool selectedDiffersFromCurrentFilters() const;

    // True when the drop is accepted (the change then runs in the background).
    bool dropRecords(const QList<RecordDragPayload> &payloads, const QUuid &collectionID);
    // The decision alone; nothing is published or saved.
    SmartCollectionDrop decideDrop(const QList<RecordDragPayload> &payloads, const QUuid &collectionID) const;

    // The latest computed counts; `isCountsCurrent` is false while the counts
    // of the library now shown are still being computed.
    const SmartCollectionCounts &counts() const { return m_counts; }
    bool isCountsCurrent() const { return !m_countsRunning && !m_countsWanted; }

Q_SIGNALS:
    void countsChanged();

private:
    void requestCounts();
    void startCounts();

    AppModel &m_model;
    const Clock &m_clock;
    SmartCollectionCounts m_counts;
    bool m_countsRunning = false;
    bool m_countsWanted = false;
};

} // namespace sleevebox
