#pragma once

#include "core/backup/backup_verification.h"
#include "core/backup/local_backup_verifier.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

// Whether a backup of the collection has been proven readable in this run:
// the newest local rollback snapshot (verified again on request, never
// stored) and the last portable backup that passed (kept in the receipt file
// "VerifiedBackup.json" in the support folder). Lives on the main thread; the
// checks run on worker threads.
class CollectionBackupStatus : public QObject {
    Q_OBJECT

public:
    // Lets the user pick a backup file to verify; nothing when cancelled.
    using OpenPanel = std::function<std::optional<QString>()>;

    // `folder` is the store's snapshot folder. Reads the receipt at once.
    CollectionBackupStatus(const QString &folder, const QString &supportFolder,
        const Clock &clock = SystemClock::instance(), QObject *parent = nullptr);
    ~CollectionBackupStatus() override;

    const std::optional<BackupVerification> &local() const { return m_local; }
    const std::optional<BackupVerification> &portable() const { return m_portable; }
    const std::optional<QString> &localError() const { return m_localError; }
    const std::optional<QString> &portableError() const { return m_portableError; }
    bool checkingLocal() const { return m_checkingLocal; }
    bool checkingPortable() const { return m_checkingPortable; }
    const QString &receiptPath() const { return m_receiptPath; }

    // Whether the portable receipt's file was deleted, replaced or rewritten
    // since it was verified, as last found by recheckPortableFile(). Touches
    // no file: a backup on a share that stopped answering never holds a redraw.
    bool portableIsStale() const { return m_portableStale; }
    // Looks at the portable receipt's file again on a worker; the answer comes
    // with changed() when it differs. Requests made meanwhile coalesce into one.
    void recheckPortableFile();
    bool checkingPortableFile() const { return m_checkingFile; }

    // Starts a check of the newest snapshot; while one runs, requests are
    // coalesced into one more check (forced when any of them was).
    void refresh(bool force);
    // Verifies a backup file; `done` learns whether it passed as a portable
    // backup. Answers false at once while another portable check runs.
    void checkPortable(const QString &path, std::function<void(bool)> done = {});
    // Stores and then publishes the receipt of a file verified elsewhere (the
    // back-up action's own read-back). The receipt file is written and synced
    // on a worker, so a slow disk never holds the window; `done` learns, once
    // published, whether the receipt could be saved.
    void acceptPortable(const BackupVerification &receipt, std::function<void(bool)> done = {});
    // Records a failed portable check made elsewhere.
    void failPortable(const QString &message);
    // Asks for a file and checks it; nothing while a portable check runs.
    void choosePortable();
    void setOpenPanel(OpenPanel panel) { m_openPanel = std::move(panel); }
    // The library in memory when a local check starts: the snapshot's equal
    // records share its records rather than take a library's size, and a
    // snapshot holding the bytes its file was written with reads as it.
    struct KnownLibrary {
        QList<RecordItem> records;
        std::optional<LibraryEncoding> written;
    };
    using KnownLibrarySource = std::function<KnownLibrary()>;
    void setKnownLibrary(KnownLibrarySource known) { m_knownLibrary = std::move(known); }
    // How a file's identity stamp is read off the main thread (tests stand in
    // for the file system).
    using StampReader = std::function<FileResult<FileStamp>(const QString &path)>;
    void setStampReader(StampReader reader) { m_stampReader = std::move(reader); }
    // How the receipt is written off the main thread (tests stand in for it).
    using ReceiptWriter = std::function<FileStatus(const QString &path, const BackupVerification &receipt)>;
    void setReceiptWriter(ReceiptWriter writer) { m_receiptWriter = std::move(writer); }

    // The summary on the status button.
    QString title() const;
    // Whether the button shows the warning symbol.
    bool showsWarning() const;

    // Waits for the running checks (tests, shutdown).
    void waitForChecks();
    // Waits for the look at the portable file (tests only).
    void waitForFileCheck();
    // How many local checks have run (tests of the coalescing).
    int localChecksStarted() const { return m_localChecksStarted; }

Q_SIGNALS:
    void changed();

private:
    // The local check has ended; a refresh asked meanwhile runs now.
    void finishLocalCheck();
    // Writes the receipt on the receipt's worker, then publishes it; `before`
    // runs first on the main thread, inside the same change.
    void storePortable(const BackupVerification &receipt, std::function<void()> before, std::function<void(bool)> done);
    std::optional<BackupVerification> m_local;
    std::optional<BackupVerification> m_portable;
    std::optional<QString> m_localError;
    std::optional<QString> m_portableError;
    bool m_checkingLocal = false;
    bool m_checkingPortable = false;

    const Clock &m_clock;
    QString m_folder;
    QString m_receiptPath;
    std::shared_ptr<LocalBackupVerifier> m_verifier;
    bool m_pendingRefresh = false;
    bool m_pendingForce = false;
    int m_localChecksStarted = 0;
    OpenPanel m_openPanel;
    KnownLibrarySource m_knownLibrary;
    StampReader m_stampReader;
    ReceiptWriter m_receiptWriter;
    bool m_portableStale = false;
    bool m_checkingFile = false;
    bool m_pendingFileCheck = false;
    // One thread: the verifier's checks run one at a time.
    QThreadPool m_localPool;
    QThreadPool m_portablePool;
    // One thread: receipts are written in the order they are accepted.
    QThreadPool m_receiptPool;
    // Let go of, not waited for, when the status goes while a look at a file
    // that stopped answering still runs: its answer then goes nowhere.
    QThreadPool *m_filePool = nullptr;
};

} // namespace sleevebox
