/*
 * Writes the collection to a backup file and brings one back, with the slow work on background
 * threads and the decisions on the main one. A backup is gathered between two checks of the stored
 * library, then written and read back. A restore goes in steps: the file is read into a prepared
 * state, the user confirms, and the prepared state is applied once, either as an ordinary saved
 * change or, for a damaged library file, as a recovery. The document and history revision noted at
 * the start are compared again later, so a library that changed in between stops the work.
 */
#include "app/backup/backup_actions.h"

#include "app/backup/backup_save_panel.h"
#include "app/browser/browse_state.h"
#include "app/loans/loan_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "app/sync/library_synchronization.h"
#include "core/backup/verified_backup_write.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/covers/cover_art_cache.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/library/record_loan.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// recover() looks for this file in the support folder after disconnecting sync, and goes no
// further while it exists.
const QString kSyncStateFile = u"LibrarySync.json"_s;

FilePanels::Request backupToOpen(const QString &title, const QString &filter)
{
    FilePanels::Request request;
    request.kind = FilePanels::Kind::backup;
    request.title = title;
    request.filter = filter;
    return request;
}

// A background failure (out of memory) as the backup's own failure, so its
// text reaches the alert.
CollectionBackupFailure backgroundFailure(const QString &message)
{
    return CodingError(CodingError::Kind::dataCorrupted, QString(), message, message);
}

// For a change noticed when the read ends: nothing was prepared, so the user has to choose the
// file again.
QString changedDuringCheckText()
{
    return QObject::tr("The collection changed while the backup was being checked. Choose the backup again to "
                       "review it against the current collection.");
}

// For a change noticed after the user confirmed, when the prepared restore has already been used
// up.
QString changedBeforeApplyText()
{
    return QObject::tr("The current library no longer matches the collection you reviewed, or its file cannot be "
                       "verified. Nothing was restored.");
}

// What the background read of a restore hands back.
struct RestoreRead {
    // Set only when the whole read succeeded. When it is empty, cancelled, missingImages or error
    // tells why.
    std::optional<CollectionBackup> backup;
    // Empty when the library file needs no recovery; a value sends the restore through recover()
    // instead of restoreBackup().
    std::optional<LibraryStore::RecoveryState> recovery;
    QString error;
    // Set together with error. The main thread looks at it first, to offer a second read without
    // the images instead of a plain failure.
    std::optional<MissingImagesError> missingImages;
    bool cancelled = false;
};

// A verified write, and whether its failure came from the read-back.
struct WriteOutcome {
    // Starts as a failure, so an outcome that was not filled in cannot pass for a verified backup.
    Result<BackupVerification, CollectionBackupFailure> result = CollectionBackupError::Kind::Invalid;
    bool failedReadBack = false;
};

} // namespace

QString backupKindName(CollectionBackupFormat format)
{
    switch (format) {
    case CollectionBackupFormat::archive:
        return QObject::tr("Archive Backup");
    case CollectionBackupFormat::json:
        return QObject::tr("JSON Backup");
    case CollectionBackupFormat::csv:
        return QObject::tr("CSV Backup");
    case CollectionBackupFormat::markdown:
        return QObject::tr("Markdown Backup");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets compilers
    // that warn about unhandled enumerators point here when a format is added.
    return {};
}

// The panels and the status callbacks keep the model by reference, so the model must outlive this
// object. Both panels are stored as functions, and an empty one later counts as a cancelled
// choice.
BackupActions::BackupActions(AppModel &model, const QString &snapshotFolder, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_status(std::make_unique<CollectionBackupStatus>(snapshotFolder, model.supportFolder(), clock))
    , m_savePanel(
          [&model](CollectionBackupFormat format) { return model.filePanels().save(BackupSavePanel::request(format)); })
    , m_openPanel([&model] {
        return model.filePanels().open(backupToOpen(tr("Restore Collection"),
            tr("Backups (*.json *.csv *.md *.%1 *.%2)")
                .arg(LibraryStore::snapshotExtension, fileExtension(CollectionBackupFormat::archive))));
    })
{
    m_coverReader = cacheCoverReader();
    m_status->setOpenPanel([&model] {
        // Unlike the restore panel, this filter does not list the library's snapshot extension.
        return model.filePanels().open(backupToOpen(tr("Verify Backup"),
            tr("Backups (*.json *.csv *.md *.%1)").arg(fileExtension(CollectionBackupFormat::archive))));
    });
    m_status->setKnownLibrary([&model] {
        // Evaluated when the status asks, so the records and the encoding are those of that moment
        // and not of construction.
        return CollectionBackupStatus::KnownLibrary { model.records(), model.store().lastEncoding() };
    });
    if (m_model.servicesEnabled()) {
        // After every committed change; the first check starts with the library (checkAfterLoad).
        connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
            if (member == AppModel::Member::historyRevision)
                m_status->refresh(false);
        });
    }
}

BackupActions::~BackupActions()
{
    // A running read holds copies of all it uses and may outlast this object; the stop request
    // only lets it end sooner.
    if (m_readStop)
        m_readStop->request_stop();
}

// The returned function captures this, so it must not be called once the object is gone;
// completeCollectionBackup checks its guard right before calling it.
BackupActions::CoverReader BackupActions::cacheCoverReader()
{
    return [this](const QList<QUrl> &urls, std::function<void(FileResult<Covers>)> done) {
        m_model.coverCache().backupData(urls, std::move(done));
    };
}

// Runs on a worker thread, so it uses only its arguments and no member. A missing image makes the
// read fail, and that failure leads prepareCollectionRestore to ask the user.
BackupActions::BackupResult BackupActions::readBackup(
    const QString &path, const QList<RecordItem> &known, std::stop_token stop)
{
    return CollectionBackup::read(path, SystemClock::instance(), stop, CollectionBackup::MissingImages::refuse, known);
}

// Has an answer only between a finished preparation and its use: once the prepared restore is
// applied or cancelled this is false. The confirmation text must therefore be built before
// applying.
bool BackupActions::restoreRequiresRecovery() const
{
    return m_prepared && m_prepared->recovery.has_value();
}

void BackupActions::setBackingUp(bool value)
{
    m_isBackingUp = value;
    Q_EMIT changed();
}

// Emits changed even when the value stays the same. cancelCollectionRestore needs that, since it
// has no other signal to tell that the prepared restore is gone.
void BackupActions::setPreparingRestore(bool value)
{
    m_isPreparingRestore = value;
    Q_EMIT changed();
}

// --- Backing up ------------------------------------------------------------------

void BackupActions::completeCollectionBackup(
    Timestamp at, CoverReader readCovers, std::function<void(BackupResult)> done)
{
    // The library is verified, its covers are read, and then it is verified again, so that the
    // document and covers in one backup belong together. Each step starts only from the answer of
    // the one before. If this object goes away in between, the chain ends without calling done.
    QPointer<BackupActions> self(this);
    m_model.synchronizableLibraryInBackground([self, at, readCovers, done](SyncLibraryResult verified) {
        if (!self)
            return;
        if (!verified)
            return done(CollectionBackupError::Kind::UnverifiedLibrary);
        // The document and its revision are noted together here; every later step is measured
        // against this pair.
        const LibraryDocument document = *verified;
        const qint64 revision = self->m_model.historyRevision();

        QList<QUrl> urls;
        // This backup has no covers and is thrown away after the loop; it serves only to list the
        // records whose cover links are wanted.
        for (const RecordItem &record : CollectionBackup(document, {}, at).allRecords()) {
            if (const std::optional<QUrl> url = record.coverArtURL())
                urls.append(*url);
        }
        readCovers(urls, [self, at, document, revision, done](FileResult<Covers> covers) {
            if (!self)
                return;
            if (!covers)
                return done(covers.error());
            AppModel &model = self->m_model;
            // Reading the covers can take a while, so an edit made meanwhile ends the backup here,
            // before the stored library is verified a second time.
            if (model.historyRevision() != revision || model.libraryDocument() != document)
                return done(CollectionBackupError::Kind::CollectionChanged);
            model.synchronizableLibraryInBackground(
                [self, at, document, revision, covers = *covers, done](SyncLibraryResult again) {
                    if (!self)
                        return;
                    // The open library matched just before, so a difference here lies in what was
                    // verified as stored, and it is reported as an unverified library and not as a
                    // changed collection.
                    if (!again || *again != document)
                        return done(CollectionBackupError::Kind::UnverifiedLibrary);
                    // Building and validating touch the whole library, so they run on the pool,
                    // with copies that later edits cannot alter.
                    QFuture<BackupResult> built = QtConcurrent::run([document, covers, at]() -> BackupResult {
                        CollectionBackup backup(document, covers, at);
                        if (auto invalid = backup.validate())
                            return *invalid;
                        return backup;
                    });
                    deliverToMainThread(
                        built, self.data(),
                        [self, document, revision, done](BackupResult backup) {
                            AppModel &model = self->m_model;
                            // The last check, for edits made while the backup was being built. A
                            // backup that failed skips it and keeps its own error.
                            if (backup && (model.historyRevision() != revision || model.libraryDocument() != document))
                                return done(CollectionBackupError::Kind::CollectionChanged);
                            done(std::move(backup));
                        },
                        [done](const QString &message) { done(backgroundFailure(message)); });
                });
        });
    });
}

void BackupActions::backupCollection(CollectionBackupFormat format)
{
    // A backup and a restore exclude each other. This return, a closed panel and a refused path
    // all come before the busy flag is set, so none of them emits backupFinished.
    if (m_isBackingUp || m_isPreparingRestore)
        return;
    std::optional<QString> path = m_savePanel ? m_savePanel(format) : std::nullopt;
    if (!path)
        return;
    // Restore and Verify Backup pick the kind by the extension alone.
    path = withFileExtension(*path, format);
    // Checked after the extension was settled, because that can change the name: the path tested
    // must be the one that is written.
    if (const auto refused = VerifiedBackupWrite::refusal(*path, m_model.store().fileURL(), m_model.supportFolder())) {
        m_model.setAlert(AlertMessage::make(tr("Choose a different backup file"), refusalMessage(*refused)));
        return;
    }
    setBackingUp(true);
    // Taken after the panel has closed, so the time the user spent choosing a file does not count.
    const Timestamp at = Timestamp::now(m_clock);
    completeCollectionBackup(at, m_coverReader, [this, path = *path, format](BackupResult backup) {
        if (!backup) {
            m_model.setAlert(AlertMessage::make(tr("Backup failed"), backup.error().message()));
            return finishBackup(false);
        }
        writeBackup(*backup, path, format);
    });
}

QString BackupActions::refusalMessage(VerifiedBackupWrite::Refusal refusal)
{
    return refusal == VerifiedBackupWrite::Refusal::libraryFile
        ? tr("A backup cannot replace the active collection file.")
        : tr("A backup cannot be saved among the collection's own files. Choose another folder.");
}

// The busy flag set by backupCollection stays on throughout, and each outcome must reach
// finishBackup, or later backups and restores would be refused.
void BackupActions::writeBackup(const CollectionBackup &backup, const QString &path, CollectionBackupFormat format)
{
    const Timestamp at = Timestamp::now(m_clock);
    // Everything but the clock is copied into the worker. The clock is held by reference and has
    // to outlive the write.
    QFuture<WriteOutcome> written = QtConcurrent::run([backup, path, format, at, &clock = m_clock] {
        // Leftovers in the target folder are cleared before the new write begins there.
        VerifiedBackupWrite::removeStaleFiles(QFileInfo(path).absolutePath(), at);
        WriteOutcome outcome;
        bool readingBack = false;
        outcome.result = VerifiedBackupWrite::write(backup, path, format, at, {}, clock, &readingBack);
        // Both conditions are needed: a success also passes through the read-back. A failure while
        // writing leaves readingBack false and is shown as a failed backup; one after the flag is
        // raised is shown as a backup that could not be verified.
        outcome.failedReadBack = !outcome.result && readingBack;
        return outcome;
    });
    // Counted now, so that the callback carries a number and not the whole backup with its covers.
    const qsizetype unavailable = backup.unavailableCoverCount();
    deliverToMainThread(
        written, this,
        [this, unavailable](WriteOutcome outcome) {
            if (!outcome.result) {
                const QString message = outcome.result.error().message();
                if (!outcome.failedReadBack) {
                    m_model.setAlert(AlertMessage::make(tr("Backup failed"), message));
                    return finishBackup(false);
                }
                // The failure is handed to the status first, because the alert below takes its
                // text from the status and falls back to a general sentence when there is none.
                m_status->failPortable(message);
                m_model.setAlert(AlertMessage::make(tr("Backup could not be verified"),
                    m_status->portableError().value_or(
                        tr("The saved file could not be read back. Keep your previous backup."))));
                return finishBackup(false);
            }
            // The status's answer is ignored: the file has already been written and read back, so
            // the backup counts as done either way. The busy flag stays set until this callback
            // runs.
            m_status->acceptPortable(*outcome.result, [this, unavailable](bool) {
                m_model.setStatusMessage(tr("Complete library backup saved and verified."));
                // Covers that were not cached do not make the backup fail. With 3 of them the
                // alert adds "3 remote covers were not cached", and backupFinished still reports
                // true.
                if (unavailable > 0)
                    m_model.setAlert(AlertMessage::make(tr("Backup saved"),
                        tr("All library data and available covers were saved. ") + QString::number(unavailable)
                            + tr(" remote covers were not cached; their links are included.")));
                finishBackup(true);
            });
        },
        [this](const QString &message) {
            m_model.setAlert(AlertMessage::make(tr("Backup failed"), message));
            finishBackup(false);
        });
}

void BackupActions::finishBackup(bool verified)
{
    // Cleared before the signal, so a listener that starts another backup or a restore at once is
    // not turned away by the busy check.
    setBackingUp(false);
    Q_EMIT backupFinished(verified);
}

// --- Restoring ---------------------------------------------------------------------

void BackupActions::restoreCollection()
{
    if (m_isPreparingRestore || m_isBackingUp)
        return;
    const std::optional<QString> path = m_openPanel ? m_openPanel() : std::nullopt;
    if (!path)
        return;
    // Preparing, confirming and applying are chained by callbacks. By the time this one runs with
    // a backup, the prepared state is set, and restoreConfirmation depends on it to choose between
    // restoring and recovering.
    prepareCollectionRestore(*path, readBackup, [this](std::optional<CollectionBackup> backup) {
        if (!backup)
            return Q_EMIT restoreFinished(false);
        if (!confirmer().confirm(restoreConfirmation(*backup))) {
            // Without this the declined restore would stay prepared and could still be applied.
            cancelCollectionRestore();
            return Q_EMIT restoreFinished(false);
        }
        // The covers are taken from the callback's own copy of the backup, since applying uses up
        // the prepared one.
        applyPreparedCollectionRestore([this, covers = backup->cachedCovers()](bool restored) {
            // Covers go into the cache only after the library itself was restored, so a refused or
            // failed restore leaves the cache alone. restoreFinished does not wait for them.
            if (restored && !covers.isEmpty())
                restoreCovers(covers);
            Q_EMIT restoreFinished(restored);
        });
    });
}

Confirmer &BackupActions::confirmer()
{
    // A confirmer that was set takes precedence; the message box one is created at the first
    // question and then kept.
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxConfirmer)
        m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>();
    return *m_messageBoxConfirmer;
}

// Agreeing here only starts a second read of the file. Replacing the library is still asked
// separately, through restoreConfirmation.
Confirmer::Request BackupActions::missingImagesConfirmation(const MissingImagesError &missing) const
{
    Confirmer::Request request;
    request.text = tr("Restore without the missing images?");
    request.informativeText = missing.message() + u"\n\n"_s
        + tr("Everything else in the library copy can be restored; these copies then have no such image.");
    request.confirmLabel = tr("Restore Without Them");
    request.cancelLabel = tr("Cancel");
    return request;
}

// The counterpart of readBackup for the second read, used once the user has agreed to do without
// the missing images.
BackupActions::BackupResult BackupActions::readBackupLeavingOutMissingImages(
    const QString &path, const QList<RecordItem> &known, std::stop_token stop)
{
    return CollectionBackup::read(path, SystemClock::instance(), stop, CollectionBackup::MissingImages::leaveOut, known);
}

void BackupActions::restoreCovers(const Covers &covers)
{
    QPointer<BackupActions> self(this);
    // A failure here is only reported: the library has been committed by now and is not rolled
    // back.
    m_model.coverCache().restoreBackupData(covers, [self](FileStatus failed) {
        if (self && failed)
            self->m_model.setAlert(AlertMessage::make(tr("Cover cache could not be restored"),
                tr("The library was restored. Some cached cover images could not be saved; the backup still "
                   "contains them. ")
                    + failed->message()));
    });
}

void BackupActions::prepareCollectionRestore(
    const QString &path, BackupReader read, std::function<void(std::optional<CollectionBackup>)> done)
{
    // Answers with nothing, and without an alert, while other work runs; the running preparation
    // is left untouched.
    if (m_isPreparingRestore || m_isBackingUp)
        return done(std::nullopt);
    const QUuid id = QUuid::createUuid();
    const LibraryDocument original = m_model.libraryDocument();
    const qint64 revision = m_model.historyRevision();
    // Names this preparation. Its answer is compared with the current id, so one that was
    // cancelled or replaced can be told apart.
    m_preparationID = id;
    // An earlier result is dropped before the new read starts; if this read fails, the old backup
    // must not remain ready to apply.
    m_prepared.reset();
    if (m_readStop)
        m_readStop->request_stop();
    // Shared by the member, through which a cancel or the destructor reaches it, and the callback,
    // which must still see the stop request after the member was reset.
    auto stop = std::make_shared<std::stop_source>();
    m_readStop = stop;
    setPreparingRestore(true);

    // A store of its own on the same file, only to read its state. It shares
    // what the model's store decoded, so the file's bytes, when they are the
    // library's, are not decoded into a second library held beside the backup.
    auto ownStore = std::make_shared<LibraryStore>(m_model.store().fileURL());
    ownStore->shareDecodedCache(m_model.store());
    QFuture<RestoreRead> reading = QtConcurrent::run([ownStore, path, read, original, token = stop->get_token()] {
        RestoreRead outcome;
        LibraryStore &store = *ownStore;
        // The recovery state is read before and after the backup. A failure means that the state
        // could not be determined, while a success holding no value means that no recovery is
        // needed.
        auto before = store.recoveryState();
        if (!before) {
            outcome.error = before.error().message();
            return outcome;
        }
        if (token.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        auto backup = read(path, original.records(), token);
        if (!backup) {
            outcome.error = backup.error().message();
            // The error text is kept as well, but the main thread tests missingImages before it
            // tests for a missing backup.
            if (const auto *missing = backup.error().as<MissingImagesError>())
                outcome.missingImages = *missing;
            return outcome;
        }
        if (token.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        auto after = store.recoveryState();
        if (!after) {
            outcome.error = after.error().message();
            return outcome;
        }
        // Also catches a file that began or ceased to need recovery during the read. The
        // confirmation and the path taken later both rest on this state, so it must not have
        // moved.
        if (*after != *before) {
            outcome.error = LibraryStoreError::recoveryChanged().message();
            return outcome;
        }
        // Copies and lists equal to the library's take over its data: the
        // restore is applied only to this library (checked before it is), and
        // everything that follows a change then follows only the copies that differ.
        outcome.backup = CollectionBackup(
            backup->document().sharingEqualParts(original), backup->cachedCovers(), backup->createdAt());
        outcome.recovery = *before;
        return outcome;
    });
    deliverToMainThread(
        reading, this,
        [this, id, path, original, revision, stop, done](RestoreRead outcome) {
            const bool current = m_preparationID == id && !stop->get_token().stop_requested();
            // Only the current preparation may clear the flag and the stop source; a late answer
            // of an older one would otherwise end the busy state of a newer read.
            if (m_preparationID == id) {
                m_readStop.reset();
                setPreparingRestore(false);
            }
            // A cancelled read ends quietly, as the user asked for it.
            if (!current || outcome.cancelled)
                return done(std::nullopt);
            // A library copy whose images are not all beside it: the user
            // learns which, and may take the rest.
            if (outcome.missingImages) {
                if (!confirmer().confirm(missingImagesConfirmation(*outcome.missingImages)))
                    return done(std::nullopt);
                // Starts over with a new id and a fresh copy of the library to compare with. It is
                // not refused by its own busy check only because the flag was cleared above.
                return prepareCollectionRestore(path, readBackupLeavingOutMissingImages, done);
            }
            if (!outcome.backup) {
                m_model.setAlert(AlertMessage::make(tr("Collection could not be restored"), outcome.error));
                return done(std::nullopt);
            }
            // The worker matched the backup against the library as it was at the start, and the
            // user is to confirm against what is open now, so the two must still be the same.
            if (m_model.libraryDocument() != original || m_model.historyRevision() != revision) {
                m_model.setAlert(AlertMessage::make(tr("Collection changed"), changedDuringCheckText()));
                return done(std::nullopt);
            }
            // Stored before done is called, because the callback may ask restoreRequiresRecovery
            // or apply the restore right away.
            m_prepared = Prepared { *outcome.backup, original, revision, outcome.recovery };
            Q_EMIT changed();
            done(outcome.backup);
        },
        [this, id, done](const QString &message) {
            // A worker that failed after being cancelled or replaced must not raise an alert or
            // touch the newer state.
            if (m_preparationID != id)
                return done(std::nullopt);
            m_readStop.reset();
            setPreparingRestore(false);
            m_model.setAlert(AlertMessage::make(tr("Collection could not be restored"), message));
            done(std::nullopt);
        });
}

Confirmer::Request BackupActions::restoreConfirmation(const CollectionBackup &backup) const
{
    const LibraryDocument &document = backup.document();
    // Ends in a bare number that the texts below complete. With 120 records, 8 wanted, 3 sales and
    // 1 loan it reads "120 owned records, 8 wanted, 3 sales and 1", followed by " loan entries".
    const QString counts = QString::number(document.records().size()) + tr(" owned records, ")
        + QString::number(document.wantlist().size()) + tr(" wanted, ") + QString::number(document.sales().size())
        + tr(" sales and ") + QString::number(document.loans().size());
    Confirmer::Request request;
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    if (restoreRequiresRecovery()) {
        request.text = tr("Recover the collection from this backup?");
        request.informativeText = tr("Recover ") + counts
            + tr(" loan entries, including Smart Collections and private fields.") + u"\n\n"_s
            + tr("The damaged file (if present) and the currently open collection will be saved in a separate "
                 "Recovery folder before replacement. Multi-computer Sync will be disconnected. Previous Undo history "
                 "will be cleared; use the saved recovery files to recover earlier data.");
        request.confirmLabel = tr("Recover");
    } else {
        request.text = tr("Replace the current collection?");
        request.informativeText = tr("Restore ") + counts
            + tr(" loan entries. Smart Collections and private fields are included. Sleevebox will back up the "
                 "current library first.")
            + u"\n\n"_s
            + tr("If Multi-computer Sync is connected, this replacement will also sync to your other computers. Cancel "
                 "and disconnect sync first to restore only on this computer.");
        request.confirmLabel = tr("Restore");
    }
    return request;
}

void BackupActions::cancelCollectionRestore()
{
    // Clearing the id makes the answer of a running read outdated: it then calls its done with
    // nothing, and leaves the flag and the prepared state alone.
    m_preparationID.reset();
    if (m_readStop) {
        m_readStop->request_stop();
        m_readStop.reset();
    }
    m_prepared.reset();
    setPreparingRestore(false);
}

void BackupActions::applyPreparedCollectionRestore(std::function<void(bool)> done)
{
    if (!m_prepared)
        return done(false);
    // Moved out and cleared before any check, so one preparation can be applied at most once. A
    // refusal uses it up too, and a second call answers false.
    const Prepared prepared = std::move(*m_prepared);
    m_prepared.reset();
    Q_EMIT changed();
    const auto refuse = [this, done] {
        m_model.setAlert(AlertMessage::make(tr("Collection changed"), changedBeforeApplyText()));
        done(false);
    };
    // A quick comparison in memory, ahead of the slower one with the stored file. A record change
    // still being prepared also refuses, since it would be based on the library about to be
    // replaced.
    if (m_model.libraryDocument() != prepared.original || m_model.historyRevision() != prepared.revision
        || m_model.isPreparingRecordChange())
        return refuse();
    // Recovery branches off before the stored library is verified, and recover() compares the
    // file's recovery state instead.
    if (prepared.recovery)
        return recover(prepared, done);

    // The file is compared on the save worker, so a large library never
    // freezes the window; then the backup goes through the change pipeline.
    QPointer<BackupActions> self(this);
    m_model.synchronizableLibraryInBackground([self, prepared, done, refuse](SyncLibraryResult stored) {
        if (!self)
            return;
        AppModel &model = self->m_model;
        // Both sides are tested again after the wait: the stored library must equal the one the
        // user reviewed, and the open one must not have moved meanwhile.
        if (!stored || *stored != prepared.original || model.libraryDocument() != prepared.original
            || model.historyRevision() != prepared.revision)
            return refuse();
        self->restoreBackup(prepared.backup, done);
    });
}

namespace {

void revealWhenShown(BrowseState &browse, const QUuid &recordID)
{
    if (browse.isShownListReady())
        return browse.setCollectionNavigation(SystemNavigation::toRecord(recordID));
    // Serves as the context of the connection, so that this one wait can be ended alone. As a
    // child of the browse state it also goes away with it if the list never becomes ready.
    auto *waiting = new QObject(&browse);
    QObject::connect(&browse, &BrowseState::changed, waiting, [&browse, waiting, recordID] {
        if (!browse.isShownListReady())
            return;
        waiting->deleteLater();
        // Cut before navigating: deleteLater takes effect only back in the event loop, and another
        // changed signal caused by the navigation would run this code again.
        QObject::disconnect(&browse, nullptr, waiting, nullptr);
        browse.setCollectionNavigation(SystemNavigation::toRecord(recordID));
    });
}

} // namespace

void BackupActions::restoreBackup(const CollectionBackup &backup, std::function<void(bool)> done)
{
    // The receipts of the open library are merged with those of the backup, so replacing the
    // document does not lose the present ones. A conflict stops the restore before anything is
    // saved.
    const auto receipts
        = MobileMutationReceipt::unite({ m_model.mobileReceipts(), backup.document().mobileReceipts() });
    if (!receipts) {
        m_model.setAlert(AlertMessage::make(tr("Mobile history conflict"), errorMessage(receipts.error())));
        return done(false);
    }
    LibraryDocument document = backup.document();
    document.setMobileReceipts(*receipts);
    // The restored first copy is selected as the records are published, so the
    // inspector shows it once instead of the old selection's copy first.
    if (!document.records().isEmpty())
        m_model.browse().selectWhenPublished(document.records().first().id());
    QPointer<BackupActions> self(this);
    const bool started = m_model.saveDocumentInBackground(
        document, tr("Restore Collection"), true, false, {}, [self, done](bool committed) {
            if (!self || !committed)
                return done(false);
            AppModel &model = self->m_model;
            const std::optional<QUuid> first
                = model.records().isEmpty() ? std::nullopt : std::optional<QUuid>(model.records().first().id());
            // The first copy is read from the published library; an empty one leaves no selection
            // and nothing to reveal.
            model.browse().returnToCollectionSelecting(first);
            // The copy just selected is scrolled into view in the restored
            // list, which a large library gets from the pool.
            if (first)
                revealWhenShown(model.browse(), *first);
            model.setStatusMessage(tr("Restored ") + QString::number(model.records().size()) + tr(" records."));
            done(true);
        });
    // A save that could not be started is answered here, so that the caller is not left waiting.
    if (!started)
        done(false);
}

void BackupActions::recover(const Prepared &prepared, std::function<void(bool)> done)
{
    const auto fail = [this, done](const QString &description) {
        m_model.setAlert(AlertMessage::make(tr("Collection could not be recovered"),
            tr("No recovery was committed. Keep any files in the Recovery folder. Sync may have been "
               "disconnected. ")
                + description));
        done(false);
    };
    // Every check that can still fail comes before sync is touched.
    auto state = m_model.store().recoveryState();
    if (!state)
        return fail(state.error().message());
    // An empty state means that the file no longer needs recovery, which is as much a change as a
    // different state: the user agreed to replace the file as it was found during preparation.
    if (!*state || **state != *prepared.recovery)
        return fail(LibraryStoreError::recoveryChanged().message());
    const auto receipts
        = MobileMutationReceipt::unite({ m_model.mobileReceipts(), prepared.backup.document().mobileReceipts() });
    if (!receipts)
        return fail(errorMessage(receipts.error()));
    LibraryDocument document = prepared.backup.document();
    document.setMobileReceipts(*receipts);

    // Folder sync is disconnected right before the store replaces the file;
    // a folder or its state file still there means the disconnect was refused
    // or failed.
    LibrarySynchronization *sync = m_model.librarySync();
    if (sync)
        sync->disconnect();
    // The folder tells whether sync is still connected in memory, the file whether its state is
    // still on disk. The file is tested even when there is no sync object.
    if ((sync && sync->folderURL()) || QFileInfo::exists(QDir(m_model.supportFolder()).filePath(kSyncStateFile))) {
        // Uses its own alert and not fail(), whose text warns that sync may have been
        // disconnected; here the disconnect is what did not succeed.
        m_model.setAlert(AlertMessage::make(tr("Disconnect sync before recovery"),
            tr("Multi-computer Sync could not be disconnected. Nothing was recovered. Resolve the sync error in "
               "Settings, then choose the backup again.")));
        return done(false);
    }
    // The reviewed library is passed along with the recovered one. Of the returned folder only
    // success or failure matters here.
    auto folder = m_model.recoverLibrary(document, prepared.original, prepared.recovery->original);
    if (!folder)
        return fail(folder.error().message());

    // The smart collection shown belonged to the replaced library, so it is left before the first
    // recovered copy is selected.
    m_model.browse().selectSmartCollection(std::nullopt);
    m_model.browse().setSelectedRecordID(
        m_model.records().isEmpty() ? std::nullopt : std::optional<QUuid>(m_model.records().first().id()));
    m_model.setStatusMessage(
        tr("Recovered ") + QString::number(m_model.records().size()) + tr(" records. Sync is disconnected."));
    m_model.setAlert(AlertMessage::make(tr("Collection recovered"),
        tr("Earlier data was preserved in Recovery. Use Show Recovery Files in Settings to inspect it. Sync stays "
           "disconnected until you reconnect it explicitly.")));
    done(true);
}

std::optional<QString> BackupActions::historyStatusText(const QString &actionName, bool redo) const
{
    // Recognizes the action by its translated name, which must stay the same text that
    // restoreBackup gives to the save. Any other action yields nothing.
    if (actionName != tr("Restore Collection"))
        return std::nullopt;
    return redo ? tr("Redid Restore Collection: the restored collection is back.")
                : tr("Undid Restore Collection: the collection from before the restore is back.");
}

// --- Clearing ----------------------------------------------------------------------

bool BackupActions::mayClearCollection()
{
    // Loans are tested first and explained in an alert; an empty collection gives false without
    // one, as there is nothing to clear.
    if (m_model.loanActions().activeLoanCount() > 0) {
        m_model.setAlert(AlertMessage::make(
            tr("Copies are on loan"), tr("Mark loaned copies as returned before clearing the collection.")));
        return false;
    }
    return !m_model.records().isEmpty();
}

void BackupActions::clearCollection(std::function<void(bool)> done)
{
    // The caller may pass an empty function, so every answer goes through this wrapper.
    const auto answer = [done](bool ok) {
        if (done)
            done(ok);
    };
    if (!mayClearCollection())
        return answer(false);
    LibraryDocument document = m_model.libraryDocument();
    // Only the owned records are emptied in the copy; the wantlist, sales and everything else in
    // the document are saved as they were.
    document.setRecords({});
    QPointer<BackupActions> self(this);
    const bool started = m_model.saveDocumentInBackground(
        document, tr("Clear Collection"), true, false, {}, [self, answer](bool committed) {
            // The selection is dropped only after the commit, so a failed save leaves the selected
            // copy in place.
            if (self && committed)
                self->m_model.browse().setSelectedRecordID(std::nullopt);
            answer(self && committed);
        });
    if (!started)
        answer(false);
}

} // namespace sleevebox
