#pragma once

#include "core/store/file_error.h"
#include "core/sync/library_sync_revision.h"
#include "core/sync/library_sync_state.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class AppModel;
class LibrarySyncFolder;
class LibrarySyncReadCache;

// Folder sync of the library with other computers through a shared folder of
// immutable revision files. Connected only by resuming from "LibrarySync.json"
// in the support folder; the app makes it without resuming, so there it only
// removes a state file left by an earlier version (disconnect()). A resumed
// controller runs a pass every 30 s on the model's scheduler and archives old
// history at most once an hour. Main thread only.
class LibrarySynchronization : public QObject {
    Q_OBJECT

public:
    static const QString stateFileName; // "LibrarySync.json"
    static const QString cloudModeFileName; // "CloudSyncMode.json"
    static constexpr std::chrono::milliseconds passInterval { 30'000 };
    static constexpr qint64 maximumHistoryBytes = 536'870'912;
    static constexpr qint64 readCacheBytes = 67'108'864;
    static constexpr double archiveCheckInterval = 3600.0;
    static constexpr qsizetype archiveKeepingRecent = 200;
    static constexpr double archiveMinimumAge = 604'800.0;

    // `folder` is the support folder. Never fails: problems end in error().
    LibrarySynchronization(AppModel &model, const QString &folder, bool resume, QObject *parent = nullptr);
    ~LibrarySynchronization() override;

    const std::optional<QString> &folderURL() const { return m_folderURL; }
    const QString &status() const { return m_status; }
    bool busy() const { return m_busy; }
    const QList<LibrarySyncRevision> &choices() const { return m_choices; }
    const std::optional<QString> &error() const { return m_error; }
    qsizetype historyRevisionCount() const { return m_historyRevisionCount; }
    std::optional<qint64> historyBytes() const { return m_historyBytes; }
    bool automaticArchiving() const { return m_automaticArchiving; }
    const std::optional<QString> &archiveStatus() const { return m_archiveStatus; }

    const QString &stateURL() const { return m_stateURL; }
    const std::optional<LibrarySyncState> &state() const { return m_state; }
    bool isPolling() const { return m_loop != 0; }

    // Removes the state file and forgets the folder; nothing while a pass runs.
    void disconnect();
    // Stops the loop for the switch to cloud sync and drops the results of a
    // pass or history check still under way, showing `status` meanwhile.
    void holdForCloudMigration(const QString &status);
    // Starts the loop again after a failed switch to cloud sync stopped it;
    // the status shown before the switch comes back.
    void resumeAfterCloudMigrationFailure();
    // Writes the state file atomically; does not change state().
    FileStatus persist(const LibrarySyncState &state);

    // One pass; `done` runs when it has ended (also when it did nothing).
    void synchronize(Timestamp now, std::function<void()> done = {});

    // The name a revision of this computer carries.
    static QString deviceName();

Q_SIGNALS:
    void changed();

private:
    struct Pass;
    using PassPtr = std::shared_ptr<Pass>;
    template <typename T> using Handler = std::function<void(T)>;

    void startPolling();
    void stopPolling();
    void runLoop(quint64 loop);
    void setStatus(const QString &status);

    // Pass steps.
    void readFolder(const PassPtr &pass, std::function<void()> next);
    void firstConnection(const PassPtr &pass);
    void publishLocalEdits(const PassPtr &pass);
    void mergeHeads(const PassPtr &pass);
    void adoptSingleHead(const PassPtr &pass);
    void finishSuccess(const PassPtr &pass);
    void persistBase(const PassPtr &pass, const QUuid &id, std::function<void()> next);
    void verifyAgain(const PassPtr &pass, std::function<void(LibraryDocument)> next);
    bool currentCheck(const PassPtr &pass);
    bool tokenCheck(const PassPtr &pass);
    void fail(const PassPtr &pass, const QString &description);
    void end(const PassPtr &pass);
    void chooseBetweenHeads(const PassPtr &pass, const QString &status);

    // Revisions and history.
    void backup(const LibrarySyncRevision &revision, const PassPtr &pass, Handler<CollectionBackup> next);
    void makeBackup(const LibraryDocument &document, const PassPtr &pass, Handler<CollectionBackup> next);
    void prepareRevision(const QList<QUuid> &parents, const CollectionBackup &backup, const PassPtr &pass,
        Handler<LibrarySyncRevision> next);
    void maintainHistory(
        const LibrarySyncFolder &folder, Timestamp now, const QUuid &token, std::function<void()> done);

    // Runs `work` on the pool and hands its result back on the main thread;
    // an exception of the work fails the pass.
    template <typename T, typename Work> void inBackground(const PassPtr &pass, Work work, Handler<T> next);

    QPointer<AppModel> m_model;
    QString m_stateURL;
    std::optional<LibrarySyncState> m_state;
    quint64 m_loop = 0; // the running loop, 0 for none
    quint64 m_nextLoop = 1;
    std::optional<quint64> m_scheduledPass;
    std::optional<QString> m_statusBeforeMigration;
    QUuid m_generation = QUuid::createUuid();
    std::shared_ptr<LibrarySyncReadCache> m_readCache;
    QThreadPool m_pool;

    std::optional<QString> m_folderURL;
    QString m_status;
    bool m_busy = false;
    QList<LibrarySyncRevision> m_choices;
    std::optional<QString> m_error;
    qsizetype m_historyRevisionCount = 0;
    std::optional<qint64> m_historyBytes;
    bool m_automaticArchiving = false;
    std::optional<QString> m_archiveStatus;
};

} // namespace sleevebox
