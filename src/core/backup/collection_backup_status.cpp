/*
 * Runs the checks behind the backup status on worker pools and brings their answers back to the
 * main thread, where the status is updated. Three flows share changed(): the local snapshot check,
 * the portable backup check that ends in a stored receipt, and the light look at whether the
 * receipt's file is still the one verified. Each flow has its own busy flag. The local check and
 * the file look remember a request made while busy and run once more, whereas the portable check
 * refuses it. title() and showsWarning() derive the summary from the results.
 */
#include "core/backup/collection_backup_status.h"

#include "core/base/main_thread.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {
using LocalResult = Result<std::optional<BackupVerification>, CollectionBackupFailure>;
using PortableResult = Result<BackupVerification, CollectionBackupFailure>;
} // namespace

CollectionBackupStatus::CollectionBackupStatus(
    const QString &folder, const QString &supportFolder, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_folder(folder)
    , m_receiptPath(QDir(supportFolder).filePath(BackupVerification::receiptFileName))
    , m_verifier(std::make_shared<LocalBackupVerifier>(clock))
{
    m_localPool.setMaxThreadCount(1);
    m_portablePool.setMaxThreadCount(1);
    m_receiptPool.setMaxThreadCount(1);
    // On the heap so that the destructor can let go of it: a QThreadPool member would wait for its
    // running job when destroyed.
    m_filePool = new QThreadPool;
    m_filePool->setMaxThreadCount(1);
    m_stampReader = [](const QString &path) { return FileStamp::read(path); };
    m_receiptWriter = &BackupVerification::writeReceipt;
    m_portable = BackupVerification::readReceipt(m_receiptPath);
    // Needs m_portable and m_stampReader, so both are set above. A reader set later serves later
    // looks only, because each job takes its own copy.
    recheckPortableFile();
}

CollectionBackupStatus::~CollectionBackupStatus()
{
    waitForChecks();
    // Its job holds copies only, never this object.
    if (m_filePool->waitForDone(0))
        delete m_filePool;
}

void CollectionBackupStatus::waitForFileCheck()
{
    m_filePool->waitForDone();
}

// Leaves out m_filePool, whose read may hang on a share; waiting for it here would hold up the
// destructor too.
void CollectionBackupStatus::waitForChecks()
{
    m_localPool.waitForDone();
    m_portablePool.waitForDone();
    m_receiptPool.waitForDone();
}

void CollectionBackupStatus::recheckPortableFile()
{
    if (!m_portable) {
        m_portableStale = false;
        return;
    }
    if (m_checkingFile) {
        m_pendingFileCheck = true;
        return;
    }
    m_checkingFile = true;
    // The copy travels with the job, so the answer can be compared with whatever m_portable holds
    // by then.
    const BackupVerification receipt = *m_portable;
    QFuture<bool> check = QtConcurrent::run(m_filePool, [receipt, read = m_stampReader] {
        const auto now = read(receipt.path);
        return !receipt.isCurrent(now ? std::optional<FileStamp>(*now) : std::nullopt);
    });
    const auto finished = [this] {
        m_checkingFile = false;
        // Both flags are down before the call: with m_checkingFile still set it would only queue
        // itself again.
        if (m_pendingFileCheck) {
            m_pendingFileCheck = false;
            recheckPortableFile();
        }
    };
    deliverToMainThread(
        check, this,
        [this, receipt, finished](bool stale) {
            // A receipt replaced meanwhile was verified just now.
            if (m_portable == receipt && stale != m_portableStale) {
                m_portableStale = stale;
                Q_EMIT changed();
            }
            finished();
        },
        // A check that could not run leaves the last known state shown.
        [finished](const QString &) { finished(); });
}

void CollectionBackupStatus::refresh(bool force)
{
    recheckPortableFile();
    if (m_checkingLocal) {
        m_pendingRefresh = true;
        // The strongest request wins: refresh(false), refresh(true) and refresh(false) during one
        // check end in a single refresh(true).
        m_pendingForce = m_pendingForce || force;
        return;
    }
    m_checkingLocal = true;
    ++m_localChecksStarted;
    Q_EMIT changed();
    // The known library is asked for while the captures are built, on the calling thread. A
    // coalesced request therefore gets the library as it is when the follow-up check starts.
    QFuture<LocalResult> check = QtConcurrent::run(&m_localPool,
        [verifier = m_verifier, folder = m_folder, force, known = m_knownLibrary ? m_knownLibrary() : KnownLibrary()] {
            return verifier->latest(folder, force, {}, known.records, known.written);
        });
    // Dropped with the status object: its answer then goes nowhere.
    deliverToMainThread(
        check, this,
        [this](LocalResult result) {
            // A success may carry no verification, which clears m_local. A failure keeps the
            // earlier m_local, but title() looks at the error first.
            if (result) {
                m_local = *result;
                m_localError.reset();
            } else {
                m_localError = result.error().message();
            }
            finishLocalCheck();
        },
        [this](const QString &message) {
            m_localError = message;
            finishLocalCheck();
        });
}

void CollectionBackupStatus::finishLocalCheck()
{
    m_checkingLocal = false;
    Q_EMIT changed();
    if (m_pendingRefresh) {
        const bool force = m_pendingForce;
        m_pendingRefresh = false;
        m_pendingForce = false;
        refresh(force);
    }
}

// A failed check leaves the earlier receipt published. `done` gets true for a file that passed
// even if its receipt could not be saved, because the result of storePortable() is dropped here.
void CollectionBackupStatus::checkPortable(const QString &path, std::function<void(bool)> done)
{
    const auto answer = [done](bool ok) {
        if (done)
            done(ok);
    };
    if (m_checkingPortable)
        return answer(false);
    m_checkingPortable = true;
    Q_EMIT changed();
    const Timestamp now = Timestamp::now(m_clock);
    // The clock is captured by reference, so it must outlive the job; the destructor waits for
    // this pool.
    QFuture<PortableResult> check = QtConcurrent::run(
        &m_portablePool, [path, now, &clock = m_clock] { return BackupVerification::check(path, now, {}, clock); });
    deliverToMainThread(
        check, this,
        [this, answer](PortableResult result) {
            if (!result) {
                m_checkingPortable = false;
                m_portableError = result.error().message();
                Q_EMIT changed();
                return answer(false);
            }
            if (result->requiresSharedArtwork) {
                m_checkingPortable = false;
                m_portableError = CollectionBackupError(CollectionBackupError::Kind::Incomplete).message();
                Q_EMIT changed();
                return answer(false);
            }
            // Still checking until the receipt is kept: a second check stays refused.
            storePortable(*result, [this] { m_checkingPortable = false; }, [answer](bool) { answer(true); });
        },
        [this, answer](const QString &message) {
            m_checkingPortable = false;
            m_portableError = message;
            Q_EMIT changed();
            answer(false);
        });
}

void CollectionBackupStatus::acceptPortable(const BackupVerification &receipt, std::function<void(bool)> done)
{
    storePortable(receipt, {}, std::move(done));
}

// Both outcomes of the write go through `publish`: the receipt is published in memory even when
// saving it failed, and only the error text and the value given to `done` differ.
void CollectionBackupStatus::storePortable(
    const BackupVerification &receipt, std::function<void()> before, std::function<void(bool)> done)
{
    QFuture<FileStatus> written = QtConcurrent::run(&m_receiptPool,
        [write = m_receiptWriter, path = m_receiptPath, receipt] { return write(path, receipt); });
    const auto publish = [this, receipt, before, done](const std::optional<QString> &failure) {
        if (before)
            before();
        // Set before recheckPortableFile(), which copies it. A look still running for a different
        // receipt then no longer matches, and the look queued behind it covers the new file.
        m_portable = receipt;
        m_portableStale = false;
        m_portableError.reset();
        recheckPortableFile();
        if (failure)
            m_portableError
                = tr("The backup passed verification, but its verification history could not be saved. ") + *failure;
        Q_EMIT changed();
        if (done)
            done(!failure);
    };
    deliverToMainThread(
        written, this,
        [publish](FileStatus failed) {
            publish(failed ? std::optional<QString>(failed->message()) : std::nullopt);
        },
        [publish](const QString &message) { publish(message); });
}

void CollectionBackupStatus::failPortable(const QString &message)
{
    m_portableError = message;
    Q_EMIT changed();
}

void CollectionBackupStatus::choosePortable()
{
    if (m_checkingPortable || !m_openPanel)
        return;
    if (const std::optional<QString> path = m_openPanel())
        checkPortable(*path);
}

// The first match wins, so a running check hides an old error, and a failed portable check
// outweighs a verified local snapshot.
QString CollectionBackupStatus::title() const
{
    if (m_checkingLocal || m_checkingPortable)
        return tr("Checking backup");
    if (m_localError || m_portableError)
        return tr("Backup check failed");
    // A receipt whose file is gone or replaced proves nothing any more.
    if (portableIsStale())
        return tr("Backup no longer verified");
    if (m_local || m_portable)
        return tr("Backup last verified");
    return tr("No verified backup");
}

// Ignores running checks: an error from the last check keeps the warning up while title() already
// says that a check is running.
bool CollectionBackupStatus::showsWarning() const
{
    return m_localError || m_portableError || portableIsStale();
}

} // namespace sleevebox
