// Undo and redo as whole-document snapshots, restored through the change
// pipeline; the undo manager only keeps the Edit menu's named actions.
#include "app/backup/backup_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/app_model_running_change.h"

#include "app/model/undo_manager.h"
#include "app/scan/scan_session.h"
#include "core/base/main_thread.h"
#include "core/library/collection_batch.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/storage_layout.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"

namespace sleevebox {

namespace {
constexpr qsizetype kUndoLevels = 100;
}

void AppModel::releaseSnapshots(QList<std::pair<LibraryDocument, QString>> &snapshots, qsizetype count)
{
    // A library version dropped from the history may hold the only reference
    // to every copy (the library before a restore): a worker frees them.
    count = std::min(count, snapshots.size());
    if (count <= 0)
        return;
    // Taken out of the history before the worker may run, so that the
    // worker's reference is the last one.
    QList<std::pair<LibraryDocument, QString>> dropped = snapshots.first(count);
    snapshots.remove(0, count);
    releaseOffMainThread(std::move(dropped));
}

void AppModel::forgetUndoHistory()
{
    m_undoManager->removeAllActions();
    releaseSnapshots(m_undoSnapshots, m_undoSnapshots.size());
    releaseSnapshots(m_redoSnapshots, m_redoSnapshots.size());
}

void AppModel::recordSavedChange(const QString &actionName, const QString &joinKey)
{
    // A change published by the pipeline was compared on its worker, against
    // the saved library of this same revision.
    const RunningChange *running = m_recordChangeTask.get();
    const bool unchanged = running && running->savedUnchanged && running->savedRevision == m_historyRevision
        ? *running->savedUnchanged
        : sameUndoableParts(m_document, m_lastSaved);

    const bool ordinary = !m_undoManager->isUndoing() && !m_undoManager->isRedoing();
    // The step on top already goes back to before the first change of the
    // series, so a joined change only moves the saved state on.
    const bool joins = !unchanged && ordinary && !joinKey.isEmpty() && joinKey == m_undoJoinKey
        && m_undoManager->canUndo() && !m_undoManager->canRedo() && !m_undoSnapshots.isEmpty()
        && m_undoSnapshots.last().second == actionName && m_undoManager->undoActionName() == actionName;
    if (joins) {
        const QList<MobileMutationReceipt> savedReceipts = m_lastSaved.mobileReceipts();
        m_lastSaved = m_document;
        m_lastSaved.setMobileReceipts(savedReceipts);
        ++m_historyRevision;
        announce(Member::historyRevision);
    } else if (!unchanged) {
        m_undoJoinKey = ordinary ? joinKey : QString();
        const LibraryDocument previous = lastSavedDocument();
        if (m_undoManager->isUndoing()) {
            if (!m_undoSnapshots.isEmpty())
                m_undoSnapshots.removeLast();
            m_redoSnapshots.append({ previous, actionName });
        } else if (m_undoManager->isRedoing()) {
            if (!m_redoSnapshots.isEmpty())
                m_redoSnapshots.removeLast();
            m_undoSnapshots.append({ previous, actionName });
        } else {
            if (!m_undoManager->canUndo())
                releaseSnapshots(m_undoSnapshots, m_undoSnapshots.size());
            releaseSnapshots(m_redoSnapshots, m_redoSnapshots.size());
            m_undoSnapshots.append({ previous, actionName });
            releaseSnapshots(m_undoSnapshots, m_undoSnapshots.size() - kUndoLevels);
        }

        if (ordinary)
            m_undoManager->beginUndoGrouping();
        m_undoManager->registerUndo([this, actionName] { restoreUndoSnapshot(actionName); });
        m_undoManager->setActionName(actionName);
        if (ordinary)
            m_undoManager->endUndoGrouping();

        const QList<MobileMutationReceipt> savedReceipts = m_lastSaved.mobileReceipts();
        m_lastSaved = m_document;
        m_lastSaved.setMobileReceipts(savedReceipts);
        ++m_historyRevision;
        announce(Member::historyRevision);
    }

    // Receipts never make an undo step, but a change to them is a change.
    if (m_document.mobileReceipts() != m_lastSaved.mobileReceipts()) {
        m_lastSaved.setMobileReceipts(m_document.mobileReceipts());
        ++m_historyRevision;
        announce(Member::historyRevision);
    }
}

void AppModel::prepareHistoryChange(bool redo)
{
    if (m_isPreparingRecordChange)
        return;
    if (redo ? !m_undoManager->canRedo() : !m_undoManager->canUndo())
        return;
    const auto &list = redo ? m_redoSnapshots : m_undoSnapshots;
    if (list.isEmpty())
        return;
    auto [document, name] = list.last();
    // An undo never takes back a phone action's receipt.
    document.setMobileReceipts(mobileReceipts());
    prepareRecordChange(
        document, name, false, {}, true, {},
        [this, redo] {
            if (redo)
                m_undoManager->redo();
            else
                m_undoManager->undo();
        },
        [this, name, redo](const ChangeOutcome &outcome) {
            // A step that put a whole other library in place says what came back.
            if (outcome.saved)
                if (const std::optional<QString> text = m_backup->historyStatusText(name, redo))
                    setStatusMessage(*text);
        });
}

void AppModel::restoreUndoSnapshot(const QString &actionName)
{
    recordSavedChange(actionName);

    const auto hasRecord = [this](const QUuid &id) {
        return std::any_of(records().cbegin(), records().cend(), [&](const RecordItem &r) { return r.id() == id; });
    };
    const std::optional<QUuid> selected = m_browse->selectedRecordID();
    if (!selected || !hasRecord(*selected))
        m_browse->setSelectedRecordID(
            records().isEmpty() ? std::nullopt : std::optional<QUuid>(records().first().id()));

    m_scan->keepAddedRecordsPresent();

    if (const std::optional<QUuid> collection = m_browse->selectedSmartCollectionID()) {
        const bool exists = std::any_of(smartCollections().cbegin(), smartCollections().cend(),
            [&](const SmartCollection &c) { return c.id == *collection; });
        if (!exists)
            m_browse->setSelectedSmartCollectionID(std::nullopt);
    }

    const bool wantedExists = m_selectedWantedID
        && std::any_of(wantlist().cbegin(), wantlist().cend(),
            [&](const WantedRelease &w) { return w.id == *m_selectedWantedID; });
    if (!wantedExists)
        setSelectedWantedID(wantlist().isEmpty() ? std::nullopt : std::optional<QUuid>(wantlist().first().id));
}

} // namespace sleevebox
