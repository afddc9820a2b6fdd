#pragma once

#include "app/model/confirmer.h"
#include "core/backup/collection_backup.h"
#include "core/backup/collection_backup_status.h"
#include "core/backup/verified_backup_write.h"
#include "core/store/library_store.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sleevebox {

class AppModel;
class Clock;

// The name of a backup kind in menus and save panels ("JSON Backup").
QString backupKindName(CollectionBackupFormat format);

// Backing up, restoring and clearing the whole collection, and the
// verified-backup status. A back-up holds exactly the library that was on
// disk and open throughout; it is written beside the chosen file, read back,
// and only then put in its place. A restore is read and checked in the
// background, confirmed with the backup's counts, and applied once through
// the change pipeline (undoable), or, for a damaged or missing library file,
// through the store's recovery.
class BackupActions : public QObject {
    Q_OBJECT

public:
    using Covers = CollectionBackup::Covers;
    using BackupResult = Result<CollectionBackup, CollectionBackupFailure>;
    // Reads the cached bytes of cover addresses; answers on the main thread.
    using CoverReader = std::function<void(const QList<QUrl> &, std::function<void(FileResult<Covers>)>)>;
    // Where to save a backup of the kind; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(CollectionBackupFormat format)>;
    // Which backup to restore; nothing when the user cancels.
    using OpenPanel = std::function<std::optional<QString>()>;
    // Reads a backup file (off the main thread); its copies equal to `known`
    // (the library's) are those, so the read never holds a second library of them.
    using BackupReader
        = std::function<BackupResult(const QString &path, const QList<RecordItem> &known, std::stop_token stop)>;

    BackupActions(AppModel &model, const QString &snapshotFolder, const Clock &clock);
    ~BackupActions() override;

    CollectionBackupStatus &status() { return *m_status; }
    bool isBackingUp() const { return m_isBackingUp; }
    bool isPreparingRestore() const { return m_isPreparingRestore; }
    bool hasPreparedRestore() const { return m_prepared.has_value(); }
    bool restoreRequiresRecovery() const;

    // --- Backing up ---------------------------------------------------------
    // A validated backup of the library verified on disk and its cached covers;
    // fails when the file differs from the open library (unverifiedLibrary) or
    // a change was committed meanwhile (collectionChanged).
    void completeCollectionBackup(Timestamp at, CoverReader readCovers, std::function<void(BackupResult)> done);
    // Asks for a file and writes a verified backup there; the outcome goes to
    // the model's alert and status line. Nothing while a back-up or a restore
    // preparation runs.
    void backupCollection(CollectionBackupFormat format);

    // --- Restoring ----------------------------------------------------------
    void restoreCollection();
    // Reads and checks the file in the background; `done` gets the backup to
    // confirm, or nothing (refused, stale, cancelled, or failed with an alert).
    void prepareCollectionRestore(
        const QString &path, BackupReader read, std::function<void(std::optional<CollectionBackup>)> done);
    Confirmer::Request restoreConfirmation(const CollectionBackup &backup) const;
    // The offer to restore a library copy without the images it lacks.
    Confirmer::Request missingImagesConfirmation(const MissingImagesError &missing) const;
    void cancelCollectionRestore();
    // Applies the prepared restore at most once; `done` learns whether the
    // library was replaced.
    void applyPreparedCollectionRestore(std::function<void(bool)> done);
    // Replaces the library with the backup as the undoable "Restore Collection".
    void restoreBackup(const CollectionBackup &backup, std::function<void(bool)> done);

    // What the status line says after undoing or redoing the step `actionName`
    // when it is one of these actions', in place of "<name> saved.".
    std::optional<QString> historyStatusText(const QString &actionName, bool redo) const;

    // --- Clearing -----------------------------------------------------------
    // Whether clearing may be asked for: refused with the alert while copies
    // are on loan, silently when there is nothing to clear. Asked before the
    // user is asked to confirm.
    bool mayClearCollection();
    // Removes every owned copy as the undoable "Clear Collection"; refused while
    // copies are on loan. Wantlist, sales, loans and boxes stay.
    void clearCollection(std::function<void(bool)> done = {});

    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    void setOpenPanel(OpenPanel panel) { m_openPanel = std::move(panel); }
    void setCoverReader(CoverReader reader) { m_coverReader = std::move(reader); }
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

    // Why a backup cannot go to the chosen file, in words for the user.
    static QString refusalMessage(VerifiedBackupWrite::Refusal refusal);

    // The default readers.
    CoverReader cacheCoverReader();
    static BackupResult readBackup(const QString &path, const QList<RecordItem> &known, std::stop_token stop);
    static BackupResult readBackupLeavingOutMissingImages(
        const QString &path, const QList<RecordItem> &known, std::stop_token stop);

Q_SIGNALS:
    void changed();
    // A back-up action ended (verified, failed or refused after it started).
    void backupFinished(bool verified);
    // The restore flow started by restoreCollection() ended.
    void restoreFinished(bool restored);

private:
    struct Prepared {
        CollectionBackup backup;
        LibraryDocument original;
        qint64 revision = 0;
        std::optional<LibraryStore::RecoveryState> recovery; // set: the file was damaged or missing
    };
    struct Preparation;

    void setBackingUp(bool value);
    void setPreparingRestore(bool value);
    void finishBackup(bool verified);
    void writeBackup(const CollectionBackup &backup, const QString &path, CollectionBackupFormat format);
    void recover(const Prepared &prepared, std::function<void(bool)> done);
    void restoreCovers(const Covers &covers);
    Confirmer &confirmer();

    AppModel &m_model;
    const Clock &m_clock;
    std::unique_ptr<CollectionBackupStatus> m_status;
    bool m_isBackingUp = false;
    bool m_isPreparingRestore = false;
    std::optional<QUuid> m_preparationID;
    std::shared_ptr<std::stop_source> m_readStop;
    std::optional<Prepared> m_prepared;
    SavePanel m_savePanel;
    OpenPanel m_openPanel;
    CoverReader m_coverReader;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;
};

} // namespace sleevebox
