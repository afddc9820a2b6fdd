#pragma once

#include "app/model/alert_message.h"
#include "app/sync/cloud_sync_driver_factory.h"
#include "app/model/collection_save_status.h"
#include "app/model/confirmer.h"
#include "app/scan/scan_services.h"
#include "app/model/system_navigation.h"
#include "core/library/library_document.h"
#include "core/base/result.h"
#include "core/store/store_error.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

class QThreadPool;

namespace sleevebox {

class RunWhenIdle;

class ArtistNameActions;
class AudioCDMonitor;
class BackupActions;
class BatchActions;
class BoxPlannerActions;
class BrowseState;
class BulkEditActions;
class Clock;
class CloudRecoveryActions;
class CloudSynchronization;
class CollectionBatch;
class CollectionScrollMemory;
class ComparisonActions;
class CurrencyConversion;
class ExportActions;
class FilePanels;
class ReportActions;
class HealthActions;
class DiscogsImportActions;
class DiscogsImportReview;
class DiscReader;
struct DiscogsImportEntry;
class HttpTransport;
class ImportActions;
class LibraryStore;
class LibrarySynchronization;
class ListeningActions;
class LoanActions;
class MobileMutationReceipt;
class MusicDataActions;
class OpticalDrives;
class PressingActions;
class RecordEditing;
class CoverActions;
class CoverArtCache;
class PhotoActions;
class RecordItem;
class RecordLoan;
class SalesActions;
struct SavedBox;
class Scheduler;
class ScanQueue;
class ScanQueueServices;
class ScanSession;
class SearchCollection;
class SearchIndexClient;
class SecretStore;
class SettingsStore;
class SmartCollection;
class SmartCollectionActions;
class SoldRecord;
class StorageActions;
class StorageLayout;
class UndoManager;
class UpdateActions;
class WantedRelease;
class WakeNotifier;
class WantlistActions;

// A failure inside a library change, as the pipeline reports it.
struct ChangeError {
    enum class Kind { cancelled, conflict, failed };
    Kind kind = Kind::failed;
    QString description;

    static ChangeError cancelled() { return {Kind::cancelled, {}}; }
    static ChangeError conflict() { return {Kind::conflict, {}}; }
    static ChangeError failed(const QString &description) { return {Kind::failed, description}; }
};

// Why the library could not be handed to a sync engine or a backup: it is not in
// a synchronizable state (the sync engine's "invalid"), the store could not
// confirm the file (changed, unreadable, cancelled while reading), or the caller
// cancelled.
struct SyncLibraryError {
    enum class Kind { invalid, store, cancelled };
    Kind kind = Kind::invalid;
    std::optional<StoreError> storeError; // for `store`

    static SyncLibraryError invalid() { return {Kind::invalid, std::nullopt}; }
    static SyncLibraryError cancelled() { return {Kind::cancelled, std::nullopt}; }
    static SyncLibraryError store(const StoreError &error) { return {Kind::store, error}; }
    QString message() const;
};
using SyncLibraryResult = Result<LibraryDocument, SyncLibraryError>;

// Runs one library preparation at a time on its own thread, with its own store
// on the library file (the model's store commits).
class RecordSaveWorker {
public:
    explicit RecordSaveWorker(std::unique_ptr<LibraryStore> store);
    ~RecordSaveWorker();
    LibraryStore &store() { return *m_store; }
    QThreadPool &pool() { return *m_pool; }

private:
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<QThreadPool> m_pool;
};

// The single observable model of the application. Lives on the main thread;
// every window reads its state and calls its actions, and every change of the
// library goes through its change pipeline. Feature areas live in their own
// source files (app_model_*.cpp).
class AppModel : public QObject {
    Q_OBJECT

public:
    // Observable members; `changed` names the one that was assigned.
    enum class Member {
        records, wantlist, loans, sales, savedBoxes, batches, storageLayout, smartCollections,
        locationOptions,
        isPreparingRecordChange, saveStatus, historyRevision,
        selectedWantedID,
        statusMessage, alert,
        autoAddSingleMatch, defaultLocation, defaultPaidCurrency, preferredReleaseCountry,
        hasDiscogsToken, recoveryArchiveURL,
        focusScannerNonce, systemNavigation,
    };
    Q_ENUM(Member)

    // The Discogs token's item in the secret store.
    static const QString keychainService; // "zq8.sleevebox"
    static const QString discogsTokenAccount;

    using Transform = std::function<LibraryDocument(const LibraryDocument &)>; // may throw ChangeError
    using BeforeCommit = std::function<std::optional<ChangeError>()>;
    // Receives the change's own outcome; a lambda taking `bool` still fits.
    using Completion = std::function<void(const ChangeOutcome &)>;
    using RecordEdit = std::function<void(RecordItem &)>;

    struct Options {
        // A store to adopt; the support folder is then the folder of its file.
        std::shared_ptr<LibraryStore> store;
        bool servicesEnabled = true;
        SettingsStore *settings = nullptr;         // the standard settings (required)
        SettingsStore *batchDefaults = nullptr;    // where the scan batch is remembered (required)
        SettingsStore *locationDefaults = nullptr; // legacy location list; settings when services are on
        SecretStore *secrets = nullptr;            // the keychain (required)
        const Clock *clock = nullptr;              // the system clock when none
        Scheduler *scheduler = nullptr;            // the main thread's timers when none
        QString supportFolder;                     // overrides the product's folder (tests)
        HttpTransport *currencySession = nullptr;  // the rate download's; its own when none
        ScanServices scanServices;                 // the release services of the scan road
        HttpTransport *coverSession = nullptr;     // carries cover downloads; its own when none
        OpticalDrives *opticalDrives = nullptr;    // udisks2's on the system bus when none
        const DiscReader *discReader = nullptr;    // the drives' own reader when none
        SearchIndexClient *searchIndex = nullptr;  // "search-index.json" in the support folder when none
        HttpTransport *updateSession = nullptr;    // the update feed's and package's; the shared one when none
        bool checksForUpdates = false;             // the program's own model: launch check, swap clean-up
        CloudSyncDriverFactory cloudDrivers;       // the configured server's when none
        WakeNotifier *wake = nullptr;              // logind's when none (cloud sync)
    };

    explicit AppModel(const Options &options, QObject *parent = nullptr);
    ~AppModel() override;

    // --- Library content ---------------------------------------------------
    const QList<RecordItem> &records() const { return m_document.records(); }
    const QList<WantedRelease> &wantlist() const { return m_document.wantlist(); }
    const QList<RecordLoan> &loans() const { return m_document.loans(); }
    const QList<SoldRecord> &sales() const { return m_document.sales(); }
    const QList<SavedBox> &savedBoxes() const { return m_document.savedBoxes(); }
    const QList<CollectionBatch> &batches() const { return m_document.batches(); }
    const StorageLayout &storageLayout() const { return m_document.storageLayout(); }
    const QList<SmartCollection> &smartCollections() const { return m_document.smartCollections(); }
    const QStringList &locationOptions() const { return m_document.savedLocations(); }
    const QList<MobileMutationReceipt> &mobileReceipts() const { return m_document.mobileReceipts(); }

    void setRecords(const QList<RecordItem> &records);
    void setWantlist(const QList<WantedRelease> &wantlist);
    void setLoans(const QList<RecordLoan> &loans);
    void setSales(const QList<SoldRecord> &sales);
    void setSavedBoxes(const QList<SavedBox> &boxes);
    void setBatches(const QList<CollectionBatch> &batches);
    void setStorageLayout(const StorageLayout &layout);
    void setSmartCollections(const QList<SmartCollection> &collections);
    void setLocationOptions(const QStringList &locations);
    void setMobileReceipts(const QList<MobileMutationReceipt> &receipts);

    // The whole library assembled from the published parts (format 19).
    LibraryDocument libraryDocument() const;
    // The library as of the last recorded change.
    LibraryDocument lastSavedDocument() const;

    // --- Feature areas ----------------------------------------------------------
    // Search, filters, the shown list, the selection and browse memory.
    BrowseState &browse() { return *m_browse; }
    const BrowseState &browse() const { return *m_browse; }
    // The road from a scanned barcode to a saved copy.
    ScanSession &scan() { return *m_scan; }
    const ScanSession &scan() const { return *m_scan; }
    // The persistent scan queue of this library and the services it asks.
    ScanQueueServices &scanQueueServices() { return *m_scanQueueServices; }
    ScanQueue &scanQueue();
    // The display-currency service, for every view that shows a value.
    CurrencyConversion &currencyConversion() { return *m_currencyConversion; }
    // The scroll offsets of the collection lists and the last reveal acted on.
    CollectionScrollMemory &collectionScrollMemory() { return *m_collectionScrollMemory; }
    // Identifies the drags of copies of this run; made once per model.
    const QUuid &recordDragSessionID() const { return m_recordDragSessionID; }
    // The standard settings, where views keep their per-context preferences.
    SettingsStore &settings() { return *m_settings; }
    // The copy's loan without a return date, if any.
    std::optional<RecordLoan> activeLoan(const QUuid &recordID) const;
    // Field writes of the inspector and the edit form's save.
    RecordEditing &recordEditing() { return *m_recordEditing; }
    // The pressing guide's evidence save and comparison-edition loading.
    PressingActions &pressing() { return *m_pressing; }
    // Custom covers: set, import, remove under "Change Cover".
    CoverActions &covers() { return *m_covers; }
    // The one cover cache of the process ("Covers" in the support folder).
    CoverArtCache &coverCache() { return *m_coverCache; }
    // Changes to a copy's extra photos, each one undo step.
    PhotoActions &photos() { return *m_photos; }
    // Listing, selling and returning copies; the lists of the sales workspace.
    // (`sales()` is the sale history itself.)
    SalesActions &salesActions() { return *m_salesActions; }
    const SalesActions &salesActions() const { return *m_salesActions; }
    // Lending, editing, returning and removing loans; the copies lent out.
    LoanActions &loanActions() { return *m_loanActions; }
    const LoanActions &loanActions() const { return *m_loanActions; }
    // Creating, editing, filling and progressing batches; the batch the
    // batches page shows. (`batches()` is the list itself.)
    BatchActions &batchActions() { return *m_batchActions; }
    const BatchActions &batchActions() const { return *m_batchActions; }
    // Adding, editing, removing and acquiring wanted releases; the wantlist
    // workspace's list. (`wantlist()` is the wantlist itself.)
    WantlistActions &wantlistActions() { return *m_wantlistActions; }
    const WantlistActions &wantlistActions() const { return *m_wantlistActions; }
    // The record workspace's music data: fetch, save, release search.
    MusicDataActions &musicData() { return *m_musicData; }
    // The collection and smart-collection exports to CSV and Markdown files.
    ExportActions &exports() { return *m_exports; }
    // The PDF collection report: its content, save panel, generation and viewer.
    ReportActions &reports() { return *m_reports; }
    // The save and open panels of reports, exports and backups.
    FilePanels &filePanels() { return *m_filePanels; }
    // The CSV import's commit of previewed records.
    ImportActions &imports() { return *m_imports; }
    // Box addresses, box inventory checks, a copy's place and box links.
    StorageActions &storageActions() { return *m_storageActions; }
    const StorageActions &storageActions() const { return *m_storageActions; }
    // The box planner: eligible copies, plan checks, locations and saved boxes.
    BoxPlannerActions &boxPlanner() { return *m_boxPlanner; }
    const BoxPlannerActions &boxPlanner() const { return *m_boxPlanner; }
    // Backing up, restoring and clearing the collection; the verified-backup status.
    BackupActions &backup() { return *m_backup; }
    // The listening log and the Play Next order of the copies.
    ListeningActions &listening() { return *m_listening; }
    const ListeningActions &listening() const { return *m_listening; }
    // Applying an edition suggestion; comparing owned copies side by side.
    ComparisonActions &comparisons() { return *m_comparisons; }
    const ComparisonActions &comparisons() const { return *m_comparisons; }
    // Saving, renaming, updating and deleting smart collections, tagging
    // dropped copies into them, and their counts.
    SmartCollectionActions &smartCollectionActions() { return *m_smartCollectionActions; }
    const SmartCollectionActions &smartCollectionActions() const { return *m_smartCollectionActions; }
    // Preferred artist names and the sort name an artist's copies share.
    ArtistNameActions &artistNames() { return *m_artistNames; }
    // Collection health: the release lookups of a review and applying its fixes.
    HealthActions &health() { return *m_health; }
    // The Discogs import: its preview, the client of its downloads, the import.
    DiscogsImportActions &discogsImport() { return *m_discogsImport; }
    // The preview of this library, made on first use; its file lies beside the
    // library file ("<library file>.discogs-import.json").
    DiscogsImportReview &discogsImportReview();
    // The chosen entries as one undoable change "Import from Discogs", after a
    // forced automatic snapshot; `done` always gets this change's own outcome.
    void importDiscogs(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
        const QSet<QUuid> &reviewedMatches, const QHash<QUuid, QUuid> &links, Completion done);
    // Location, grades, storage status and tags of several chosen copies at once.
    BulkEditActions &bulkEdit() { return *m_bulkEdit; }
    // The drives holding an audio CD; started with the services (not in a preview).
    AudioCDMonitor &audioCD() { return *m_audioCD; }
    // The desktop search index of the collection, made on first use.
    SearchCollection &search();
    // The update feed check, the prompt and the verified install.
    UpdateActions &updates() { return *m_updates; }
    // Copies recovered from a cloud recovery point.
    CloudRecoveryActions &cloudRecovery() { return *m_cloudRecovery; }
    // Folder sync with other computers; made with the services, never resumed
    // by the app. Nothing without services.
    LibrarySynchronization *librarySync() { return m_librarySync.get(); }
    // Cloud sync; made with the services while a cloud server is configured.
    CloudSynchronization *cloudSync() { return m_cloudSync.get(); }

    // --- Change pipeline and history ---------------------------------------
    bool isPreparingRecordChange() const { return m_isPreparingRecordChange; }
    const CollectionSaveStatus &saveStatus() const { return m_saveStatus; }
    qint64 historyRevision() const { return m_historyRevision; }
    UndoManager &undoManager() { return *m_undoManager; }
    qsizetype undoSnapshotCount() const { return m_undoSnapshots.size(); }
    qsizetype redoSnapshotCount() const { return m_redoSnapshots.size(); }
    qsizetype pendingRecordEditCount() const { return m_pendingRecordEdits.size(); }

    // The core of every change; returns at once. Nothing happens while a change
    // is prepared (the entry points decide what the user sees then).
    void prepareRecordChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                             BeforeCommit beforeCommit, bool normalizeArtistNames, Transform transform,
                             std::function<void()> historyAction, Completion completion);
    void prepareRecordChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                             Completion completion);
    // Most features' entry: refused with an alert while a change runs; `done`
    // learns whether the change was committed.
    bool saveDocumentInBackground(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                                  bool normalizeArtistNames, BeforeCommit beforeCommit, Completion done);
    // saveDocumentInBackground() whose undo step joins the step on top of the
    // history when that came from a change with the same `joinKey` and nothing
    // was undone or changed since.
    bool saveJoinedDocumentInBackground(
        const LibraryDocument &document, const QString &actionName, const QString &joinKey, Completion done);
    void prepareTransformedRecordChange(const LibraryDocument &document, const QString &actionName,
                                        Transform transform);
    // Cancels the running change and its background preparation.
    void cancelRecordChange();

    // --- Record edits -------------------------------------------------------
    // Edits one copy through the pipeline; while a change runs the edit waits
    // and is replayed after it.
    void updateRecordInBackground(const QUuid &id, RecordEdit edit);
    // Edits one copy in the model at once and saves synchronously.
    void updateRecord(const QUuid &id, const RecordEdit &edit);
    // False when refused (busy, no ids, an unknown id); true when accepted.
    bool moveRecordsInBackground(const QSet<QUuid> &ids, RecordStorageStatus status);

    // --- Deletion -------------------------------------------------------------
    void deleteSelectedRecord();
    // Asks first; a stale set (an id no longer in the library) does nothing.
    void confirmDeleteRecords(const QSet<QUuid> &ids);
    void deleteRecordsInBackground(const QSet<QUuid> &ids);
    // Who asks before a deletion; message boxes when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer);

    // --- Synchronous save -----------------------------------------------------
    // Writes the library the model shows now and records it for undo; on failure
    // the model returns to the last recorded state. Refused when the file no
    // longer holds the last saved library.
    bool save(const QString &actionName, bool forceBackup);

    // --- Shared artist sort names -----------------------------------------------
    QList<RecordItem> matchingArtistRecords(const RecordItem &record) const;
    // The one override the other copies of the artist share, if exactly one.
    std::optional<QString> savedArtistSortName(const QString &artist, const std::optional<QUuid> &excluding) const;
    // The same over any list of copies; safe on any thread.
    static std::optional<QString> savedArtistSortName(
        const QList<RecordItem> &records, const QString &artist, const std::optional<QUuid> &excluding);

    // --- Sync hooks -------------------------------------------------------------
    // The library exactly as the file holds it; `done` is called later on the
    // main thread.
    void synchronizableLibraryInBackground(std::function<void(SyncLibraryResult)> done, std::stop_token stop = {});
    SyncLibraryResult synchronizableLibrary();
    // Replaces the library with one received from folder sync, keeping the phone
    // receipts of both sides, and forgets the undo history. `isCurrent` is asked
    // right before the commit; `done` learns whether the library was replaced.
    void applySyncBackup(const LibraryDocument &document, std::function<bool()> isCurrent,
                         std::function<void(bool)> done, std::stop_token stop = {});
    // After a received library was committed: forgets undo and redo, and selects
    // `selected` again when the library still holds it (else nothing).
    void forgetHistoryAfterSync(const std::optional<QUuid> &selected);

    // Replaces a damaged or missing library file through the store's recovery
    // (the earlier data kept in "Recovery"), publishes the library as the file
    // now holds it and forgets the undo history. Returns the recovery folder.
    StoreResult<QString> recoverLibrary(const LibraryDocument &document, const LibraryDocument &preserving,
        const std::optional<QByteArray> &expectedFile);

    // A non-empty `joinKey` equal to the top step's joins that step.
    void recordSavedChange(const QString &actionName, const QString &joinKey = {});
    void prepareHistoryChange(bool redo);

    // --- Selection ----------------------------------------------------------
    const std::optional<QUuid> &selectedWantedID() const { return m_selectedWantedID; }
    void setSelectedWantedID(const std::optional<QUuid> &id);

    // --- Messages -----------------------------------------------------------
    const QString &statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const QString &message);
    const std::optional<AlertMessage> &alert() const { return m_alert; }
    void setAlert(const std::optional<AlertMessage> &alert);
    // Clears the alert only while it is still `own` (same id): a window that has
    // shown its change's failure never erases a later, unrelated alert.
    void clearAlert(const AlertMessage &own);
    // Posts an alert that refuses an action and hands it back as its outcome.
    ChangeOutcome refuse(const QString &title, const QString &message);
    // After saveDocumentInBackground() refused at once: the alert that refusal
    // has just posted, as the change's outcome.
    ChangeOutcome refusedChange() const;

    // --- Scanner focus ------------------------------------------------------
    // A fresh value asks every main window to focus its scanner field.
    const QUuid &focusScannerNonce() const { return m_focusScannerNonce; }
    void setFocusScannerNonce(const QUuid &nonce);

    // --- Navigation from outside the windows ---------------------------------
    // A copy's "Record Details" window to open, or (without a copy) the
    // Listening workspace to show. Not cleared once served; each request has
    // a fresh id.
    const std::optional<SystemNavigation> &systemNavigation() const { return m_systemNavigation; }
    void setSystemNavigation(const std::optional<SystemNavigation> &navigation);

    // --- Settings -----------------------------------------------------------
    bool autoAddSingleMatch() const { return m_autoAddSingleMatch; }
    void setAutoAddSingleMatch(bool value);
    const QString &defaultLocation() const { return m_defaultLocation; }
    void setDefaultLocation(const QString &value);
    const QString &defaultPaidCurrency() const { return m_defaultPaidCurrency; }
    void setDefaultPaidCurrency(const QString &value);
    const QString &preferredReleaseCountry() const { return m_preferredReleaseCountry; }
    void setPreferredReleaseCountry(const QString &value);

    // --- Discogs token --------------------------------------------------------
    bool hasDiscogsToken() const { return m_hasDiscogsToken; }
    std::optional<QString> secRead(const QString &account);
    // secRead() without waiting for the keyring: `answer` runs later on the
    // main thread, unless `context` is gone by then.
    void secReadLater(const QString &account, QObject *context, std::function<void(std::optional<QString>)> answer);
    // A user-facing error text when the secret store refused the value.
    std::optional<QString> secWrite(const QString &value, const QString &account, const QString &itemName);
    void secDelete(const QString &account);
    void setDiscogsToken(const QString &token);
    static QString keychainWriteErrorDescription(const QString &itemName, int status);

    // --- Environment ----------------------------------------------------------
    bool servicesEnabled() const { return m_servicesEnabled; }
    const QString &supportFolder() const { return m_supportFolder; }
    const Clock &clock() const { return *m_clock; }
    // Runs the views' timed refreshes (moved by tests with the clock).
    Scheduler &scheduler() const { return *m_scheduler; }
    LibraryStore &store() { return *m_store; }
    RecordSaveWorker &recordSaveWorker();
    void releaseFreedMemoryWhenIdle();
    const std::optional<QString> &recoveryArchiveURL() const { return m_recoveryArchiveURL; }
    bool offersFirstImport() const;

    // Fails with the missing-collection text when the library file is gone
    // although the support folder shows a library existed.
    std::optional<QString> verifyLibraryPresence() const;
    // What a library opened without some of its images says.
    AlertMessage missingImagesAlert(qsizetype missing) const;

Q_SIGNALS:
    void changed(sleevebox::AppModel::Member member);
    // After every library change, once its completion has run.
    void recordChangeFinished(bool success);

private:
    void announce(Member member) { Q_EMIT changed(member); }
    void readSettings();
    void makeCoverCache(HttpTransport *session);
    void orderValuesInDisplayCurrency();
    void load();
    void publish(const LibraryDocument &document);
    void takeBaselines();
    void restoreUndoSnapshot(const QString &actionName);
    // Drops the first `count` snapshots of `snapshots` (all, or none) on a worker.
    static void releaseSnapshots(QList<std::pair<LibraryDocument, QString>> &snapshots, qsizetype count);
    // Nothing can be undone or redone any more.
    void forgetUndoHistory();
    void keepRecordSelectionValid(bool alsoWhenNoneSelected);
    void finishChange(ChangeOutcome outcome, const Completion &completion);
    // Posts the failure's alert (none when cancelled) and returns this change's own.
    AlertMessage failChange(const ChangeError &error);
    Confirmer &confirmer();
    void rollBackToLastSaved();
    void writeRecord(qsizetype index, const RecordItem &record);

    struct PreparedChange;
    struct RunningChange;
    // Runs `handler` with the stage's result on the main thread, from the event
    // loop, or at once when closing drives the change to its end.
    template <typename T, typename Handler>
    void continueOnMainThread(const std::shared_ptr<RunningChange> &running, QFuture<T> stage, Handler handler);
    void commitPreparedChange(const std::shared_ptr<RunningChange> &running, PreparedChange result, qint64 revision,
                              const LibraryDocument &baseline, const QString &actionName, BeforeCommit beforeCommit,
                              std::function<void()> historyAction, Completion completion);
    void publishCommittedChange(const LibraryDocument &document, const QString &actionName,
                                const std::function<void()> &historyAction, const Completion &completion);
    // A change of most copies is published once workers made what the window
    // shows of it (the list, the menus' spellings, the owned-copy index), so
    // the window changes once; any other change at once.
    void publishWhenPrepared(const std::shared_ptr<RunningChange> &running, const LibraryDocument &document,
                             const QString &actionName, std::function<void()> historyAction, Completion completion);
    // Drives the running change and the edits waiting for it to their end.
    void finishRunningChanges();

    // Environment
    SettingsStore *m_settings = nullptr;
    SettingsStore *m_batchDefaults = nullptr;
    SettingsStore *m_locationDefaults = nullptr;
    SecretStore *m_secrets = nullptr;
    const Clock *m_clock = nullptr;
    Scheduler *m_scheduler = nullptr;
    bool m_servicesEnabled = true;
    QString m_supportFolder;
    std::shared_ptr<LibraryStore> m_store;
    // One writer: held by the worker's preparation and by every write of the
    // library file on the main thread (commit, synchronous save), so the two
    // stores never touch the file, its snapshots or its blobs at the same time.
    // Declared before the worker so that it outlives the worker's last job.
    std::mutex m_libraryFileLock;
    RunWhenIdle *m_releaseWhenIdle = nullptr;
    std::unique_ptr<RecordSaveWorker> m_recordSaveWorker;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;

    // Library content: the published parts live in one document value, so the
    // assembled document shares their data.
    LibraryDocument m_document;
    LibraryDocument m_lastSaved;

    // Pipeline and history
    bool m_isPreparingRecordChange = false;
    CollectionSaveStatus m_saveStatus;
    qint64 m_historyRevision = 0;
    std::shared_ptr<RunningChange> m_recordChangeTask;
    QList<std::pair<QUuid, RecordEdit>> m_pendingRecordEdits;
    std::unique_ptr<UndoManager> m_undoManager;
    std::unique_ptr<CurrencyConversion> m_currencyConversion;
    QList<std::pair<LibraryDocument, QString>> m_undoSnapshots;
    QList<std::pair<LibraryDocument, QString>> m_redoSnapshots;
    QString m_undoJoinKey; // of the step on top of the history, when it may be joined

    std::unique_ptr<BrowseState> m_browse;
    std::unique_ptr<CollectionScrollMemory> m_collectionScrollMemory;
    QUuid m_recordDragSessionID = QUuid::createUuid();
    ScanQueueServices *m_scanQueueServices = nullptr; // a child of the model
    std::unique_ptr<RecordEditing> m_recordEditing;
    std::unique_ptr<PressingActions> m_pressing;
    std::unique_ptr<CoverActions> m_covers;
    std::unique_ptr<HttpTransport> m_ownCoverSession;
    std::unique_ptr<CoverArtCache> m_coverCache;
    std::unique_ptr<PhotoActions> m_photos;
    std::unique_ptr<SalesActions> m_salesActions;
    std::unique_ptr<LoanActions> m_loanActions;
    std::unique_ptr<BatchActions> m_batchActions;
    std::unique_ptr<WantlistActions> m_wantlistActions;
    std::unique_ptr<MusicDataActions> m_musicData;
    std::unique_ptr<ExportActions> m_exports;
    std::unique_ptr<ReportActions> m_reports;
    std::unique_ptr<FilePanels> m_filePanels;
    std::unique_ptr<ImportActions> m_imports;
    StorageActions *m_storageActions = nullptr; // a child of the model
    BoxPlannerActions *m_boxPlanner = nullptr; // a child of the model
    std::unique_ptr<BackupActions> m_backup;
    std::unique_ptr<ListeningActions> m_listening;
    std::unique_ptr<ComparisonActions> m_comparisons;
    std::unique_ptr<SmartCollectionActions> m_smartCollectionActions;
    ArtistNameActions *m_artistNames = nullptr; // a child of the model
    CloudRecoveryActions *m_cloudRecovery = nullptr; // a child of the model
    std::unique_ptr<HealthActions> m_health;
    std::unique_ptr<DiscogsImportActions> m_discogsImport;
    std::unique_ptr<BulkEditActions> m_bulkEdit;
    std::unique_ptr<AudioCDMonitor> m_audioCD;
    // The indexer goes before the client it calls.
    SearchIndexClient *m_searchIndex = nullptr;
    std::unique_ptr<SearchIndexClient> m_ownSearchIndex;
    std::unique_ptr<SearchCollection> m_search;
    std::unique_ptr<UpdateActions> m_updates;
    std::unique_ptr<LibrarySynchronization> m_librarySync;
    // Goes before the folder-sync controller it asks.
    std::unique_ptr<CloudSynchronization> m_cloudSync;

    // Selection
    std::optional<QUuid> m_selectedWantedID;
    ScanSession *m_scan = nullptr; // a child of the model

    // Messages
    QString m_statusMessage;
    std::optional<AlertMessage> m_alert;

    QUuid m_focusScannerNonce = QUuid::createUuid();
    std::optional<SystemNavigation> m_systemNavigation;

    // Settings
    bool m_autoAddSingleMatch = true;
    QString m_defaultLocation;
    QString m_defaultPaidCurrency;
    QString m_preferredReleaseCountry;

    bool m_hasDiscogsToken = false;
    std::optional<QString> m_recoveryArchiveURL;
};

} // namespace sleevebox
