/*
 * Controls when cloud sync may run and when a pass is asked for, while the driver does the
 * syncing. The mode file decides whether cloud sync is selected, and it is read again before a
 * start, a refresh or a library write instead of being trusted from memory. Two flags gate the
 * work: m_busy keeps user operations from overlapping, and m_permitsWrites is set from a
 * successful start until a pause or disconnection. Local changes pass through a one-second wait
 * that also respects a save in progress. The driver's reports come back through one slot that
 * updates the status, the review and the write permission.
 */
#include "app/sync/cloud_synchronization.h"

#include "app/model/app_model.h"
#include "app/sync/cloud_library_adapter.h"
#include "app/sync/cloud_sync_migration.h"
#include "app/sync/library_synchronization.h"
#include "core/remote/scheduler.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/values/coding_error.h"
#include "platform/wake_notifier.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString CloudSynchronization::containerIdentifier = u"app.zq8.Sleevebox"_s;
const QString CloudSynchronization::modeFileName = u"CloudSyncMode.json"_s;
const QString CloudSynchronization::replicaFolderName = u"CloudReplica"_s;

namespace {

// The mode file holds one short JSON string; anything longer is not ours.
constexpr qint64 maximumModeFileBytes = 4096;

using Phase = PhoneCloudSyncStatus::Phase;

} // namespace

QString CloudSynchronization::errorText(Error error)
{
    switch (error) {
    case Error::folderConnected:
        return u"Disconnect multi-computer folder sync before connecting cloud sync. No collection has been replaced."_s;
    case Error::disconnected:
        return u"Cloud sync is disconnected. Your local collection is unchanged."_s;
    case Error::saveFailed:
        return u"The cloud changes could not be saved. Your previous collection and cloud history are retained."_s;
    }
    // Reached only with a value outside the enumerators, as each of those returns above.
    return QString();
}

QByteArray CloudSynchronization::modeFileContent()
{
    // QJsonDocument takes an array or an object at the top, so the string is wrapped in an array
    // first. The compact array is 21 bytes here, and mid(1, 19) keeps the 17 characters with their
    // two quotes. validateMode puts the brackets back before parsing.
    const QByteArray bytes = QJsonDocument(QJsonArray { containerIdentifier }).toJson(QJsonDocument::Compact);
    // The array's brackets are dropped: the file holds the bare string.
    return bytes.mid(1, bytes.size() - 2);
}

// The folder is stored with a trailing slash, because the file names are appended to it directly.
// The mode file's mere existence sets m_reserved; its content is judged later by validateMode, so
// a damaged file leads to an error text and not to a library that seems never to have been
// connected.
CloudSynchronization::CloudSynchronization(
    AppModel &model, const QString &folder, CloudSyncDriverFactory drivers, WakeNotifier *wake, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_folder(QDir(folder).absolutePath() + u'/')
    , m_drivers(std::move(drivers))
    , m_reserved(QFileInfo::exists(m_folder + modeFileName))
{
    // `seen` lives in the lambda and holds the last revision handled, so a repeated signal for the
    // same revision starts no second wait.
    QObject::connect(
        &model, &AppModel::changed, this, [this, seen = model.historyRevision()](AppModel::Member member) mutable {
            if (!m_model)
                return;
            if (member == AppModel::Member::isPreparingRecordChange) {
                changeUnderWay(m_model->isPreparingRecordChange());
                return;
            }
            if (member != AppModel::Member::historyRevision || m_model->historyRevision() == seen)
                return;
            seen = m_model->historyRevision();
            // A change whose wait began when it was accepted keeps that wait.
            if (!m_changeAccepted)
                localChanged();
        });
    // Queued, so no pass starts inside the notifier's own call.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(
            application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { applicationActivated(state == Qt::ApplicationActive); },
            Qt::QueuedConnection);
    }
    // The own notifier is made only when the caller passed none, and a passed one stays the
    // caller's.
    if (!wake) {
        m_ownWake = std::make_unique<LogindWakeNotifier>();
        wake = m_ownWake.get();
    }
    QObject::connect(
        wake, &WakeNotifier::woke, this, [this] { refresh(false); }, Qt::QueuedConnection);
}

CloudSynchronization::~CloudSynchronization()
{
    // The scheduled call captures `this`, so it must not outlive the object.
    if (m_debounce && m_model)
        m_model->scheduler().cancel(*m_debounce);
    // The driver's last reports reach nothing; a pass waiting for the library
    // is answered before the driver stops.
    if (m_driver)
        QObject::disconnect(m_driver.get(), nullptr, this, nullptr);
    if (m_library)
        m_library->close();
    m_driver.reset();
}

void CloudSynchronization::resume()
{
    if (!m_reserved)
        return;
    // Queued, so resume returns to its caller before a driver is made or a status is reported.
    QMetaObject::invokeMethod(
        this, [this] { start(false); }, Qt::QueuedConnection);
}

bool CloudSynchronization::folderSyncHolds() const
{
    // Either sign is enough. After a switch cut off behind its mode file the state file is still
    // there, and cloud sync stays refused until that file is gone.
    if (QFileInfo::exists(m_folder + LibrarySynchronization::stateFileName))
        return true;
    LibrarySynchronization *folderSync = m_model ? m_model->librarySync() : nullptr;
    return folderSync && folderSync->folderURL().has_value();
}

std::optional<QString> CloudSynchronization::validateMode() const
{
    if (folderSyncHolds())
        return errorText(Error::folderConnected);
    if (!m_reserved)
        return errorText(Error::disconnected);
    const FileResult<QByteArray> bytes = BoundedFile::read(m_folder + modeFileName, maximumModeFileBytes);
    if (!bytes)
        return bytes.error().message();
    // One JSON string value; wrapping it lets the reader take a bare value.
    QJsonParseError parsed;
    // A good file becomes an array of one string. An empty file becomes [] with size 0, and
    // "a","b" becomes an array of size 2; both are refused, as is a bare number.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + *bytes + ']', &parsed);
    if (parsed.error != QJsonParseError::NoError || document.array().size() != 1
        || !document.array().first().isString())
        return CodingError(
            CodingError::Kind::typeMismatch, QString(), u"Expected to decode a string in \"%1\"."_s.arg(modeFileName))
            .message();
    if (document.array().first().toString() != containerIdentifier)
        return errorText(Error::disconnected);
    return std::nullopt;
}

// The mode is checked even when the driver already exists, so a caller that is not in recovery
// cannot get it after the mode file was removed or folder sync came back.
Result<CloudSyncDriver *, QString> CloudSynchronization::makeDriver(bool recoveryOnly)
{
    if (!recoveryOnly) {
        if (const std::optional<QString> refused = validateMode())
            return *refused;
    }
    if (m_driver)
        return m_driver.get();
    if (!m_model)
        return errorText(Error::disconnected);
    // The adapter gets a question to ask, not a fixed answer: each call looks at m_permitsWrites
    // and reads the mode file again. A pause therefore takes effect for a driver already running,
    // and a driver made only for recovery gets a no until start has succeeded.
    auto library = std::make_unique<CloudLibraryAdapter>(
        *m_model, [guard = QPointer(this)] { return guard && guard->m_permitsWrites && !guard->validateMode(); });
    auto made = m_drivers(*library, m_folder + replicaFolderName);
    if (!made)
        return made.error();
    // Both members are set only after the factory succeeded, so a refusal leaves nothing half made
    // and the next call tries again. Moving the pointer does not move the adapter, so the
    // reference given to the factory stays valid.
    m_library = std::move(library);
    m_driver = std::move(made).value();
    QObject::connect(m_driver.get(), &CloudSyncDriver::changed, this, &CloudSynchronization::driverChanged);
    return m_driver.get();
}

void CloudSynchronization::start(bool approve)
{
    if (m_busy)
        return;
    setBusy(true);
    const auto driver = makeDriver(false);
    if (!driver) {
        m_permitsWrites = false;
        failure(driver.error());
        setBusy(false);
        return;
    }
    // Set before the driver starts, because the adapter's question would otherwise be answered
    // with no. It also has to come first so that a pause reported during the start can clear it
    // again.
    m_permitsWrites = true;
    (*driver)->setForeground(QGuiApplication::applicationState() == Qt::ApplicationActive);
    (*driver)->start(approve, approve);
    // Busy covers only the call that starts the driver. How the pass goes arrives later through
    // driverChanged.
    setBusy(false);
}

void CloudSynchronization::refresh(bool userInitiated)
{
    if (m_busy || !m_permitsWrites || !m_driver)
        return;
    // A refusal here shows as attention but leaves m_permitsWrites alone, so a later request
    // checks the mode anew.
    if (const std::optional<QString> refused = validateMode())
        return failure(*refused);
    m_driver->refresh(userInitiated);
}

void CloudSynchronization::applicationActivated(bool active)
{
    if (m_driver)
        m_driver->setForeground(active);
    if (active)
        refresh(false);
}

// Joins the one-second wait with the save. A change accepted at 0 ms and saved by 400 ms gets its
// pass at 1000 ms. If the save lasts until 1500 ms, the wait ends at 1000 ms, passAfterSave marks
// the pass as owed, and it is queued when the save ends at 1500 ms.
void CloudSynchronization::changeUnderWay(bool preparing)
{
    if (preparing) {
        // The wait runs beside the change's save, so a long save does not
        // hold the pass back by its own length.
        m_changeAccepted = true;
        // The new wait leads to a pass of its own, so one still owed from before is dropped and
        // not run twice.
        m_passOwed = false;
        localChanged();
        return;
    }
    m_changeAccepted = false;
    // The wait ended while the save ran: the pass starts now that the
    // change is committed (or failed), reading the library as saved; a
    // change accepted meanwhile waits its own second.
    if (std::exchange(m_passOwed, false))
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Looked at when the queued call runs: a wait started in between will bring its
                // own pass.
                if (!m_debounce)
                    passAfterSave();
            },
            Qt::QueuedConnection);
}

void CloudSynchronization::passAfterSave()
{
    if (m_model && m_model->isPreparingRecordChange()) {
        m_passOwed = true;
        return;
    }
    refresh(false);
}

void CloudSynchronization::localChanged()
{
    // Each change restarts the wait: changes at 0 and 600 ms lead to one wait ending at 1600 ms.
    // The old id is cleared even when nothing new is scheduled below.
    if (m_debounce && m_model)
        m_model->scheduler().cancel(*std::exchange(m_debounce, std::nullopt));
    // A change while not running is not remembered.
    if (!m_permitsWrites || !m_model)
        return;
    m_debounce = m_model->scheduler().schedule(localChangeDelay, [this] {
        // The id is spent once the call fires. Leaving it set would make changeUnderWay believe
        // that a wait is still running and skip the owed pass.
        m_debounce.reset();
        passAfterSave();
    });
}

void CloudSynchronization::driverChanged(
    const PhoneCloudSyncStatus &status, const std::optional<PhoneCloudReplica::ConflictReview> &review)
{
    setStatus(status);
    // A report without a review clears the old one only outside the syncing phase, so a review on
    // show does not vanish while a pass is under way.
    if (review)
        setReview(review);
    else if (status.phase != Phase::syncing)
        setReview(std::nullopt);
    // Attention does not withdraw the permission, so later changes and wakes can still ask for a
    // pass.
    if (status.phase == Phase::disconnected || status.phase == Phase::paused)
        m_permitsWrites = false;
}

void CloudSynchronization::pause(bool disconnect)
{
    if (m_busy)
        return;
    setBusy(true);
    // Withdrawn before the driver is asked to stop, so the adapter refuses library writes while
    // the pause is still under way. The owed pass and the running wait are dropped for the same
    // reason: neither may start a pass now.
    m_permitsWrites = false;
    m_passOwed = false;
    if (m_debounce && m_model)
        m_model->scheduler().cancel(*std::exchange(m_debounce, std::nullopt));
    const auto driver = makeDriver(false);
    if (!driver) {
        failure(driver.error());
        setBusy(false);
        return;
    }
    (*driver)->pause([this, guard = QPointer(this), disconnect] {
        if (!guard)
            return;
        // Reads the status that driverChanged stored, which works because the driver reports
        // before it runs this callback. If the driver ended in another phase, the mode file stays
        // and cloud sync remains selected.
        if (m_status.phase == Phase::paused && disconnect) {
            QFile mode(m_folder + modeFileName);
            // m_reserved follows the file: it is cleared only when the removal worked, so memory
            // and disk agree after a failure too.
            if (mode.remove()) {
                setReserved(false);
                setStatus(PhoneCloudSyncStatus(Phase::disconnected, std::nullopt));
                setReview(std::nullopt);
            } else {
                failure(mode.errorString());
            }
        }
        setBusy(false);
    });
}

void CloudSynchronization::connect(bool migratingFolder)
{
    if (m_busy)
        return;
    if (!migratingFolder)
        return finishConnect();
    LibrarySynchronization *folderSync = m_model ? m_model->librarySync() : nullptr;
    if (!folderSync)
        return failure(errorText(Error::folderConnected));
    setBusy(true);
    // Replaces the object of an earlier attempt. m_busy stays set until a run reports its end, so
    // none under way is destroyed here.
    m_migration = std::make_unique<CloudSyncMigration>(*m_model, *folderSync, m_folder);
    m_migration->run(
        m_reserved,
        [this](const QString &backupPath) {
            setReserved(true);
            m_migrationBackup = backupPath;
            Q_EMIT changed(Member::migrationBackup);
        },
        [this](const std::optional<QString> &failed) {
            // Must come before finishConnect, whose call to start would return at once while busy.
            setBusy(false);
            if (failed)
                return failure(*failed);
            setStatus(PhoneCloudSyncStatus(Phase::paused, CloudSyncMigration::verifiedText));
            finishConnect();
        });
}

void CloudSynchronization::finishConnect()
{
    // Checked again after a migration: folder sync may have come back meanwhile.
    if (folderSyncHolds())
        return failure(errorText(Error::folderConnected));
    // After a migration the mode file has been written and m_reserved set, so this part is for a
    // library that was not folder-synced. The flag is set only after the write succeeded.
    if (!m_reserved) {
        if (!QDir().mkpath(m_folder))
            return failure(FileError(FileError::Kind::System, m_folder).message());
        if (const FileStatus failed = AtomicFile::write(m_folder + modeFileName, modeFileContent()))
            return failure(failed->message());
        setReserved(true);
    }
    // The user asked for this connection, so the start counts as approved and user-initiated,
    // unlike the one from resume.
    start(true);
}

void CloudSynchronization::resolve(const PhoneCloudReplica::ConflictReview &review,
    const PhoneCloudReviewChoices &choices, std::function<void(bool)> done)
{
    if (m_busy || !m_permitsWrites || !m_driver)
        return done(false);
    setBusy(true);
    QFuture<bool> applied = m_driver->resolve(review, choices);
    // With `this` as context the handlers run on this object's thread, where busy and the signals
    // belong. Failure and cancellation have handlers of their own; without them busy would stay
    // set and block every later operation.
    applied
        .then(this,
            [this, done](bool result) {
                setBusy(false);
                done(result);
            })
        .onFailed(this,
            [this, done] {
                setBusy(false);
                done(false);
            })
        .onCanceled(this, [this, done] {
            setBusy(false);
            done(false);
        });
}

void CloudSynchronization::failure(const QString &message)
{
    setStatus(PhoneCloudSyncStatus(Phase::attention, message));
}

void CloudSynchronization::setStatus(const PhoneCloudSyncStatus &status)
{
    // As in the setters below, the field is stored before the signal, so a listener that reads it
    // back gets the new value. The signal is sent even when the value is the same.
    m_status = status;
    Q_EMIT changed(Member::status);
}

void CloudSynchronization::setReview(const std::optional<PhoneCloudReplica::ConflictReview> &review)
{
    m_review = review;
    Q_EMIT changed(Member::review);
}

void CloudSynchronization::setReserved(bool reserved)
{
    m_reserved = reserved;
    Q_EMIT changed(Member::reserved);
}

void CloudSynchronization::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT changed(Member::busy);
}

} // namespace sleevebox
