/*
 * Moves a folder-synced library over to cloud sync as a chain of steps, each started by the answer
 * to the one before: back up in memory, write and verify on disk, compare with the live library,
 * select cloud mode. A shared Attempt carries the data along the chain, and the file work runs on
 * a one-thread pool that answers on the main thread. Every failure after folder sync is held goes
 * through one exit that hands the library back. The order on disk matters: backup and receipt come
 * before the mode file, and the mode file before the old state file goes. The start-up check
 * relies on that order to complete a switch that stopped in between.
 */
#include "app/sync/cloud_sync_migration.h"
#include "app/sync/cloud_synchronization.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "app/sync/library_synchronization.h"
#include "core/backup/backup_verification.h"
#include "core/base/main_thread.h"
#include "core/base/worker_threads.h"
#include "core/library/library_sync_error.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"
#include "core/sync/library_sync_state.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString CloudSyncMigration::folderName = u"SyncMigration"_s;
const QString CloudSyncMigration::stateCopyName = u"LibrarySync.json"_s;
const QString CloudSyncMigration::backupFileName = u"Before-Cloud."_s + fileExtension(CollectionBackupFormat::archive);
const QString CloudSyncMigration::verifiedText
    = u"Pre-migration backup verified. Previous folder history is preserved."_s;
const QString CloudSyncMigration::preparingText = u"Preparing cloud migration"_s;

namespace {

// Atomic because steps 12 and 13 and the written hook are read on the pool thread, while the
// setters may be called from another one. Both hooks are process-wide and not tied to one
// migration object.
std::atomic<CloudSyncMigration::StepHook> g_stepHook { nullptr };
std::atomic<CloudSyncMigration::WrittenHook> g_writtenHook { nullptr };

void reached(int step)
{
    if (auto hook = g_stepHook.load())
        hook(step);
}

// The start of a run, the recheck in select and the start-up check all read through here, so the
// bytes they compare were read under the same size limit and with links followed.
FileResult<QByteArray> readState(const QString &path)
{
    return BoundedFile::read(path, LibrarySyncState::maximumFileBytes, BoundedFile::Links::Follow);
}

// The attempt folder changed last (the receipt is the last file an attempt
// writes); nothing when two share the newest time.
std::optional<QString> newestAttempt(const QString &migrations)
{
    const QFileInfoList folders = QDir(migrations).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    std::optional<QString> newest;
    QDateTime newestTime;
    bool tie = false;
    // One pass keeps the newest time and whether it is shared. With times 10:00, 10:05, 10:05 the
    // third folder sets the tie and the answer is nothing. A fourth at 10:07 would clear the tie
    // and win, because only a tie at the newest time makes the choice unclear. No folders at all
    // also gives nothing.
    for (const QFileInfo &folder : folders) {
        const QDateTime time = folder.fileTime(QFileDevice::FileModificationTime);
        if (!newest || time > newestTime) {
            newest = folder.absoluteFilePath();
            newestTime = time;
            tie = false;
        } else if (time == newestTime) {
            tie = true;
        }
    }
    return tie ? std::nullopt : newest;
}

} // namespace

// What one run carries between its steps.
struct CloudSyncMigration::Attempt {
    QByteArray state; // the state file's bytes at the start
    QString stateURL;
    Timestamp startedAt;
    QString subfolder;
    QString backupPath;
    // Empty until the in-memory backup has arrived. It stays here after the write job took its
    // copy, because compareLibrary still needs the document.
    std::optional<CollectionBackup> backup;
    std::function<void(const QString &)> selected;
    std::function<void(const std::optional<QString> &)> done;
};

CloudSyncMigration::CloudSyncMigration(
    AppModel &model, LibrarySynchronization &folderSync, QString folder, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_folderSync(&folderSync)
    , m_folder(std::move(folder))
{
    // With one thread the write job and the selection job cannot overlap, and the destructor has
    // at most one running job to wait for.
    m_pool.setMaxThreadCount(1);
    lowerThreadsOf(m_pool);
}

CloudSyncMigration::~CloudSyncMigration()
{
    // A write under way stops before the mode file; its answer is dropped.
    m_stop.request_stop();
    m_pool.waitForDone();
}

void CloudSyncMigration::setStepHook(StepHook hook)
{
    g_stepHook = hook;
}

void CloudSyncMigration::setWrittenHook(WrittenHook hook)
{
    g_writtenHook = hook;
}

void CloudSyncMigration::run(bool reserved, std::function<void(const QString &backupPath)> selected,
    std::function<void(const std::optional<QString> &failure)> done)
{
    // Checked before anything changes; a refusal leaves everything as it was
    // and is answered from the event loop like every other outcome.
    const auto refuse = [this, &done](const QString &failure) {
        QMetaObject::invokeMethod(
            this, [done, failure] { done(failure); }, Qt::QueuedConnection);
    };
    if (m_running || reserved || !m_model || !m_folderSync || m_model->isPreparingRecordChange())
        return refuse(CloudSynchronization::errorText(CloudSynchronization::Error::folderConnected));
    LibrarySynchronization &folderSync = *m_folderSync;
    // Without a state file there is nothing to copy now or to compare later, so a missing file is
    // refused in the same way as a busy folder sync.
    if (folderSync.busy() || !QFileInfo::exists(folderSync.stateURL()))
        return refuse(errorMessage(LibrarySyncError::waiting));
    // A small file, read here so that no pass can start between the checks
    // and the stop below.
    FileResult<QByteArray> state = readState(folderSync.stateURL());
    if (!state)
        return refuse(state.error().message());

    auto attempt = std::make_shared<Attempt>();
    attempt->state = *state;
    attempt->stateURL = folderSync.stateURL();
    // The callbacks are moved only after the last refusal, since refuse still reads `done` through
    // a reference.
    attempt->selected = std::move(selected);
    attempt->done = std::move(done);
    // From here on an error has to go through fail and not refuse: folder sync is held, and only
    // fail hands the library back to it.
    m_running = true;
    folderSync.holdForCloudMigration(preparingText);

    attempt->startedAt = Timestamp::now(m_model->clock());
    BackupActions &actions = m_model->backup();
    // The backup call is given no context object, so the callback itself has to check that this
    // object still exists.
    QPointer<CloudSyncMigration> self(this);
    actions.completeCollectionBackup(
        attempt->startedAt, actions.cacheCoverReader(), [self, attempt](BackupActions::BackupResult backup) {
            if (!self)
                return;
            if (!backup)
                return self->fail(attempt, backup.error().message());
            attempt->backup = std::move(*backup);
            reached(8);
            self->writeBackup(attempt);
        });
}

void CloudSyncMigration::writeBackup(const AttemptPtr &attempt)
{
    // A fresh UUID gives each attempt its own folder, so a retry does not overwrite the backup or
    // state copy of an earlier one.
    attempt->subfolder
        = QDir(m_folder).filePath(folderName + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    attempt->backupPath = QDir(attempt->subfolder).filePath(backupFileName);
    reached(9);

    using Written = Status<CollectionBackupFailure>;
    // The job captures copies and no `this`, so it shares neither the object nor the Attempt with
    // the main thread. The receipt is written last: a folder without one belongs to an attempt
    // that did not get through verification, and finishInterruptedSwitch refuses it.
    QFuture<Written> written = QtConcurrent::run(&m_pool,
        [subfolder = attempt->subfolder, path = attempt->backupPath, state = attempt->state, backup = *attempt->backup,
            at = attempt->startedAt, stop = m_stop.get_token()]() -> Written {
            if (FileStatus failed = Folder::makePath(subfolder))
                return *failed;
            // Writes the bytes read at the start of the run, not a new reading, so that the copy,
            // the recheck in select and the start-up check all refer to the same state.
            if (FileStatus failed
                = AtomicFile::write(QDir(subfolder).filePath(stateCopyName), state, AtomicFile::Access::Private))
                return *failed;
            if (auto failed = backup.write(path, CollectionBackupFormat::archive, stop))
                return failed;
            if (auto hook = g_writtenHook.load())
                hook(path);
            // A backup that reads back different is refused as invalid.
            auto receipt = BackupVerification::check(path, at, stop, SystemClock::instance(), &backup);
            if (!receipt)
                return receipt.error();
            // Lets the next start finish a switch cut off after its mode file.
            if (FileStatus failed = BackupVerification::writeReceipt(
                    QDir(subfolder).filePath(BackupVerification::receiptFileName), *receipt))
                return *failed;
            return std::nullopt;
        });
    deliverToMainThread(
        written, this,
        [this, attempt](Written failure) {
            if (failure)
                return fail(attempt, failure->message());
            reached(10);
            compareLibrary(attempt);
        },
        [this, attempt](const QString &failure) { fail(attempt, failure); });
}

void CloudSyncMigration::compareLibrary(const AttemptPtr &attempt)
{
    if (!m_model)
        return fail(attempt, FileError::cancelled().message());
    QPointer<CloudSyncMigration> self(this);
    m_model->synchronizableLibraryInBackground([self, attempt](SyncLibraryResult library) {
        if (!self)
            return;
        if (!library)
            return self->fail(attempt, library.error().message());
        // The backup was taken before the slower file work, so the library is read again and
        // compared with it. One record edited meanwhile makes the documents differ, and the
        // attempt ends before the mode file exists. Otherwise the verified backup would lack that
        // edit.
        if (*library != attempt->backup->document())
            return self->fail(
                attempt, CollectionBackupFailure(CollectionBackupError::Kind::CollectionChanged).message());
        reached(11);
        self->select(attempt);
    });
}

void CloudSyncMigration::select(const AttemptPtr &attempt)
{
    // The state file is read again and the mode file written in one piece of
    // background work, so nothing runs on this thread between the two.
    enum class Outcome { selected, stateChanged };
    using Selection = Result<Outcome, FileError>;
    if (!m_model)
        return fail(attempt, FileError::cancelled().message());
    QFuture<Selection> selection = QtConcurrent::run(&m_pool,
        [stateURL = attempt->stateURL, state = attempt->state,
            modeFile = QDir(m_folder).filePath(LibrarySynchronization::cloudModeFileName),
            stop = m_stop.get_token()]() -> Selection {
            FileResult<QByteArray> now = readState(stateURL);
            if (!now)
                return now.error();
            // Compared byte for byte: a rewrite of the state file with the same meaning still
            // counts as a change and ends the attempt.
            if (*now != state)
                return Outcome::stateChanged;
            reached(12);
            // The last point where a stop request has an effect. Once the write below has begun it
            // is carried through, and the destructor waits for it.
            if (stop.stop_requested())
                return FileError::cancelled();
            reached(13);
            if (FileStatus failed = AtomicFile::write(modeFile, CloudSynchronization::modeFileContent()))
                return *failed;
            return Outcome::selected;
        });
    deliverToMainThread(
        selection, this,
        [this, attempt](Selection result) {
            if (!result)
                return fail(attempt, result.error().message());
            if (*result == Outcome::stateChanged)
                return fail(attempt, CollectionBackupFailure(CollectionBackupError::Kind::CollectionChanged).message());
            // Cloud mode is now selected on disk. The failures below still resume folder sync and
            // report their text, but they do not remove the mode file.
            reached(14);
            if (attempt->selected)
                attempt->selected(attempt->backupPath);
            reached(15);
            if (!m_folderSync)
                return fail(attempt, CloudSynchronization::errorText(CloudSynchronization::Error::folderConnected));
            m_folderSync->disconnect();
            reached(16);
            // Disconnecting counts only when its result can be seen. QFileInfo::exists follows
            // links and is false for a link whose target is gone, so the link itself is tested
            // separately, and folder sync must no longer name a folder.
            if (QFileInfo::exists(attempt->stateURL) || QFileInfo(attempt->stateURL).isSymLink()
                || m_folderSync->folderURL())
                return fail(attempt, CloudSynchronization::errorText(CloudSynchronization::Error::folderConnected));
            reached(17);
            finish(attempt, std::nullopt);
        },
        [this, attempt](const QString &failure) { fail(attempt, failure); });
}

// Folder sync is resumed before the caller hears of the failure, so `done` already finds the
// library handed back.
void CloudSyncMigration::fail(const AttemptPtr &attempt, const QString &failure)
{
    // Once the mode file exists the controller finds it and stays stopped.
    if (m_folderSync)
        m_folderSync->resumeAfterCloudMigrationFailure();
    finish(attempt, failure);
}

void CloudSyncMigration::finish(const AttemptPtr &attempt, const std::optional<QString> &failure)
{
    // Cleared before the callback, so that a new run would not be refused because of this one.
    // Taking `done` out of the attempt keeps a second finish from calling it again.
    m_running = false;
    if (auto done = std::exchange(attempt->done, {}))
        done(failure);
}

// Works from files alone, since the run that wrote them is gone. Each doubt answers false and
// leaves the state file where it is: no mode file, no single newest attempt, a receipt that is
// missing, names another path or is no longer current, or a state file that cannot be read or has
// changed.
bool CloudSyncMigration::finishInterruptedSwitch(const QString &folder)
{
    const QDir support(folder);
    const QString stateURL = support.filePath(LibrarySynchronization::stateFileName);
    if (!QFileInfo::exists(support.filePath(LibrarySynchronization::cloudModeFileName)) || !QFileInfo::exists(stateURL))
        return false;
    const std::optional<QString> attempt = newestAttempt(support.filePath(folderName));
    if (!attempt)
        return false;
    const QString backupPath = QDir(*attempt).filePath(backupFileName);
    const std::optional<BackupVerification> receipt
        = BackupVerification::readReceipt(QDir(*attempt).filePath(BackupVerification::receiptFileName));
    // Cleaned paths are compared, so a doubled slash or a "./" does not matter, but a receipt for
    // a backup at another location is refused.
    if (!receipt || QDir::cleanPath(receipt->path) != QDir::cleanPath(backupPath) || !receipt->isCurrent())
        return false;
    const FileResult<QByteArray> copy = readState(QDir(*attempt).filePath(stateCopyName));
    const FileResult<QByteArray> state = readState(stateURL);
    // A difference means folder sync wrote its state after the attempt copied it, so the copy no
    // longer preserves what removal would delete.
    if (!copy || !state || *copy != *state)
        return false;
    // Also false when the removal itself fails. The state file then still exists, and
    // folderSyncHolds in the cloud controller keeps refusing to start.
    return QFile::remove(stateURL);
}

} // namespace sleevebox
