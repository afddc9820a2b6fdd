/*
 * Keeps the local library in step with a shared folder of revisions by running one asynchronous
 * pass at a time. A pass reads the folder's revision graph, publishes local edits as a child of
 * the last adopted revision, merges when there are several heads, then applies the single
 * remaining head to the model. The steps are chained callbacks sharing one Pass object; file and
 * graph work goes to a one-thread pool, while state changes stay on the main thread. Before acting
 * on a late answer, steps compare the pass's token with m_generation, and some also check that the
 * library is unedited. The base revision saved in the state file links one pass to the next.
 */
#include "app/sync/library_synchronization.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/base/worker_threads.h"
#include "core/covers/cover_art_cache.h"
#include "core/library/library_sync_error.h"
#include "core/remote/scheduler.h"
#include "core/store/atomic_file.h"
#include "core/sync/library_sync_folder.h"
#include "core/sync/library_sync_read_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace sleevebox {

const QString LibrarySynchronization::stateFileName = QStringLiteral("LibrarySync.json");
const QString LibrarySynchronization::cloudModeFileName = QStringLiteral("CloudSyncMode.json");

namespace {
const QString kOff = QStringLiteral("Off");
const QString kPaused = QStringLiteral("Sync paused");
const QString kPending = QStringLiteral("Local edits pending");
const QString kChoose = QStringLiteral("Choose the library to use");
const QString kConflicting = QStringLiteral("Conflicting changes - review required");
const QString kUpToDate = QStringLiteral("Up to date with downloaded revisions");
// Ends in a space because the specific reason is appended to it.
const QString kResumeFailed = QStringLiteral("Sync could not resume. Reconnect the same folder. ");

// The typed lookup gives null when the failure is of another kind, so such failures count as no
// conflict and pause the sync instead of asking the user.
bool isConflict(const LibrarySyncFailure &failure)
{
    const LibrarySyncError *error = failure.as<LibrarySyncError>();
    return error && *error == LibrarySyncError::conflict;
}
} // namespace

// What one pass carries between its steps.
struct LibrarySynchronization::Pass {
    // Copy of m_generation at the start; once the two differ, the results of this pass must be
    // dropped.
    QUuid token;
    // The model's document when the pass began, kept only to detect edits made while the pass
    // runs.
    LibraryDocument starting;
    // The synchronizable form of the library, filled in by the first background read; this is what
    // gets compared with revisions and published.
    LibraryDocument local;
    LibrarySyncFolder folder;
    LibrarySyncGraph graph;
    // Contents of the base revision. Empty on a first connection, which makes publishLocalEdits()
    // treat the local library as unpublished.
    std::optional<LibraryDocument> baseLibrary;
    // The validated contents of the head being adopted. It stays here because its covers are
    // needed after the library itself has been applied.
    std::optional<CollectionBackup> head;
    Timestamp now;
    std::function<void()> done;
};

// Resumes only if asked to and a state file exists; otherwise the controller stays off without an
// error. m_state and m_folderURL are set together after every check has passed, so a failed resume
// leaves both empty and synchronize() does nothing.
LibrarySynchronization::LibrarySynchronization(AppModel &model, const QString &folder, bool resume, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_stateURL(QDir(folder).filePath(stateFileName))
    , m_readCache(std::make_shared<LibrarySyncReadCache>(readCacheBytes, model.clock()))
    , m_status(kOff)
{
    // One thread means that the jobs of this pool, which share the read cache, run one after
    // another in the order they were queued.
    m_pool.setMaxThreadCount(1);
    lowerThreadsOf(m_pool);
    if (!resume || !QFileInfo::exists(m_stateURL))
        return;
    if (QFileInfo::exists(QDir(folder).filePath(cloudModeFileName))) {
        m_error = QStringLiteral("Cloud sync is selected for this library. Folder sync has not resumed.");
        return;
    }
    QFile file(m_stateURL);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = kResumeFailed + file.errorString();
        return;
    }
    // Reads one byte past the limit, so an oversized file shows up as too long instead of being
    // cut to a size that looks acceptable.
    const auto decoded = LibrarySyncState::decode(file.read(LibrarySyncState::maximumFileBytes + 1));
    if (!decoded) {
        m_error = kResumeFailed + decoded.error();
        return;
    }
    if (decoded->version != 1) {
        m_error = kResumeFailed + errorMessage(LibrarySyncError::invalid);
        return;
    }
    // The bookmark is the folder's absolute path; a folder that is gone is
    // still arriving (a mount or a file-sync client not there yet).
    const QString path = QString::fromUtf8(decoded->bookmark);
    // Decoding replaces invalid UTF-8, so bytes that do not survive the round trip are rejected
    // here; otherwise the path could name a different folder from the one stored.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.toUtf8() != decoded->bookmark) {
        m_error = kResumeFailed + errorMessage(LibrarySyncError::invalid);
        return;
    }
    if (!QFileInfo(path).isDir()) {
        m_error = kResumeFailed + errorMessage(LibrarySyncError::waiting);
        return;
    }
    m_state = *decoded;
    m_automaticArchiving = decoded->automaticArchiving.value_or(false);
    m_folderURL = QDir::cleanPath(path);
    startPolling();
}

LibrarySynchronization::~LibrarySynchronization()
{
    // The scheduled callback holds a raw pointer to this object, so it has to be cancelled before
    // the object goes away.
    stopPolling();
    // Background work holds copies only; its answers are dropped with this object.
    m_pool.waitForDone();
}

QString LibrarySynchronization::deviceName()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Computer") : host;
}

void LibrarySynchronization::setStatus(const QString &status)
{
    m_status = status;
    Q_EMIT changed();
}

// --- Loop ---------------------------------------------------------------------------

void LibrarySynchronization::startPolling()
{
    // Cancels a waiting pass first, so two loops never run side by side. The new loop number also
    // disarms the callback of a pass still under way: if loop 3 is replaced by loop 4, the end of
    // loop 3's pass schedules nothing.
    stopPolling();
    const quint64 loop = m_nextLoop++;
    m_loop = loop;
    // The zero delay leaves the first pass to the scheduler, after the caller has returned; the
    // constructor relies on this, as nobody can be connected to changed() yet.
    if (m_model)
        m_scheduledPass = m_model->scheduler().schedule(std::chrono::milliseconds(0), [this, loop] { runLoop(loop); });
}

void LibrarySynchronization::stopPolling()
{
    if (m_scheduledPass && m_model)
        m_model->scheduler().cancel(*m_scheduledPass);
    m_scheduledPass.reset();
    // Zero is never handed out as a loop number, since m_nextLoop starts at 1, so it can stand for
    // no loop.
    m_loop = 0;
}

void LibrarySynchronization::runLoop(quint64 loop)
{
    // This callback has fired, so its handle is dropped before anything could try to cancel it.
    m_scheduledPass.reset();
    if (m_loop != loop || !m_model)
        return;
    QPointer<LibrarySynchronization> self(this);
    // synchronize() also calls back when it declines to run, for example because a pass is busy,
    // so the loop goes on and tries again one interval later.
    synchronize(Timestamp::now(m_model->clock()), [self, loop] {
        // The next pass waits from the end of this one.
        if (!self || self->m_loop != loop || !self->m_model)
            return;
        // Counting from the end of a pass keeps slow passes from piling up: one that takes 12 s
        // puts the next start 42 s after its own. The raw pointer holds because stopPolling()
        // cancels the handle in the destructor.
        self->m_scheduledPass
            = self->m_model->scheduler().schedule(passInterval, [raw = self.data(), loop] { raw->runLoop(loop); });
    });
}

// --- Connection ---------------------------------------------------------------------

void LibrarySynchronization::disconnect()
{
    // A running pass relies on m_state and m_folderURL staying set, so the request is refused
    // rather than queued.
    if (m_busy)
        return;
    // exists() follows links and reports false for a dangling one, so the link itself is tested as
    // well.
    if (QFileInfo::exists(m_stateURL) || QFileInfo(m_stateURL).isSymLink()) {
        QFile file(m_stateURL);
        if (!file.remove()) {
            m_error = file.errorString();
            Q_EMIT changed();
            return;
        }
    }
    // Memory is cleared only after the file is gone. If removal fails, the connection and its
    // polling stay as they were and only the error is reported.
    stopPolling();
    m_generation = QUuid::createUuid();
    m_readCache->reset();
    m_state.reset();
    m_automaticArchiving = false;
    m_archiveStatus.reset();
    m_folderURL.reset();
    m_choices.clear();
    m_historyRevisionCount = 0;
    m_historyBytes.reset();
    m_error.reset();
    m_statusBeforeMigration.reset();
    setStatus(kOff);
}

// m_busy is left alone: a pass still under way notices the new generation at its next check and
// ends itself there.
void LibrarySynchronization::holdForCloudMigration(const QString &status)
{
    stopPolling();
    m_generation = QUuid::createUuid();
    // Only the first call saves the status. With "Off" showing, a hold with one text and then
    // another still brings back "Off", not the first hold's text.
    if (!m_statusBeforeMigration)
        m_statusBeforeMigration = m_status;
    setStatus(status);
}

void LibrarySynchronization::resumeAfterCloudMigrationFailure()
{
    // A controller that never resumed has no pass to set its status again.
    if (auto before = std::exchange(m_statusBeforeMigration, std::nullopt))
        setStatus(*before);
    // Polling restarts only for a controller that had a folder, and not while the cloud mode file
    // is present, since each pass would just pause again.
    if (!m_state || !m_folderURL || QFileInfo::exists(QFileInfo(m_stateURL).dir().filePath(cloudModeFileName)))
        return;
    startPolling();
}

// A FileStatus that tests true carries an error, so callers treat a true result as a failed write.
// The folder is created first because it may not exist yet.
FileStatus LibrarySynchronization::persist(const LibrarySyncState &state)
{
    const QString folder = QFileInfo(m_stateURL).absolutePath();
    if (!QDir().mkpath(folder))
        return FileError::fromErrno(errno, folder);
    return AtomicFile::write(m_stateURL, state.encoded(), AtomicFile::Access::Private);
}

// --- Pass ---------------------------------------------------------------------------

template <typename T, typename Work>
void LibrarySynchronization::inBackground(const PassPtr &pass, Work work, Handler<T> next)
{
    // The work runs off the main thread, so it must capture copies and not touch members; only
    // `next` and the failure handler may use this object.
    QFuture<T> future = QtConcurrent::run(&m_pool, std::move(work));
    deliverToMainThread(future, this, std::move(next), [this, pass](const QString &message) { fail(pass, message); });
}

// Starts a pass and sees it through the read of the folder; the later steps call each other. Each
// path that finishes a started pass goes through end(), which frees m_busy and runs `done`.
void LibrarySynchronization::synchronize(Timestamp now, std::function<void()> done)
{
    const auto finish = [&done] {
        if (done)
            done();
    };
    if (m_busy || !m_folderURL || !m_state || !m_model)
        return finish();
    // Tested on every pass, not just at startup, because the cloud mode file can appear while the
    // loop is running.
    if (QFileInfo::exists(QFileInfo(m_stateURL).dir().filePath(cloudModeFileName))) {
        m_error = QStringLiteral("Cloud sync is selected for this library. Disconnect it before using folder sync.");
        setStatus(kPaused);
        return finish();
    }
    // Set before changed() is emitted, so a listener that calls synchronize() or disconnect() in
    // response is turned away.
    m_busy = true;
    auto pass = std::make_shared<Pass>(Pass { m_generation, m_model->libraryDocument(), {},
        LibrarySyncFolder(*m_folderURL, maximumHistoryBytes), {}, {}, {}, now, std::move(done) });
    // A listener of changed() may delete this object, so it is looked at again through a guarded
    // pointer before going on.
    QPointer<LibrarySynchronization> self(this);
    Q_EMIT changed();
    if (!self || !m_model)
        return;
    m_model->synchronizableLibraryInBackground([self, pass](SyncLibraryResult local) {
        if (!self)
            return;
        if (!local)
            return self->fail(pass, local.error().message());
        pass->local = *local;
        self->readFolder(pass, [self, pass] {
            self->m_historyRevisionCount = pass->graph.revisions().size();
            self->m_historyBytes = pass->graph.storedBytes();
            Q_EMIT self->changed();
            if (!self->currentCheck(pass))
                return;
            const std::optional<QUuid> base = self->m_state->base;
            // The base is known from the state file but its revision is not in the folder yet.
            // Going on without it would leave nothing to tell local edits from remote ones, so the
            // pass fails as waiting and a later one tries again.
            if (base && !pass->graph.revisions().contains(*base))
                return self->fail(pass, errorMessage(LibrarySyncError::waiting));
            if (!base)
                return self->firstConnection(pass);
            // The base contents are loaded to answer one question: if they equal pass->local,
            // there are no local edits to publish.
            self->backup(pass->graph.revisions().value(*base), pass, [self, pass](CollectionBackup backup) {
                pass->baseLibrary = backup.document();
                self->publishLocalEdits(pass);
            });
        });
    });
}

// Replaces pass->graph as a whole. Called at the start of a pass and again after publishing, when
// the old graph lacks the new revision.
void LibrarySynchronization::readFolder(const PassPtr &pass, std::function<void()> next)
{
    using Read = Result<LibrarySyncGraph, LibrarySyncFailure>;
    inBackground<Read>(
        pass, [folder = pass->folder, cache = m_readCache] { return folder.read(cache.get()); },
        [this, pass, next](Read graph) {
            if (!graph)
                return fail(pass, graph.error().message());
            pass->graph = *graph;
            next();
        });
}

// Ends the pass without changing the library or the base. The error is cleared because waiting for
// a choice is not a failure.
void LibrarySynchronization::chooseBetweenHeads(const PassPtr &pass, const QString &status)
{
    m_choices = pass->graph.heads();
    m_error.reset();
    m_status = status;
    end(pass);
}

// Without a base there is no common ancestor to compare with. An empty folder gets the local
// library as its first revision, a single identical head is adopted silently, and anything else is
// left to the user so that neither side overwrites the other.
void LibrarySynchronization::firstConnection(const PassPtr &pass)
{
    const QList<LibrarySyncRevision> heads = pass->graph.heads();
    if (heads.isEmpty())
        return publishLocalEdits(pass);
    if (heads.size() > 1)
        return chooseBetweenHeads(pass, kChoose);
    const LibrarySyncRevision head = heads.constFirst();
    backup(head, pass, [this, pass, head](CollectionBackup backup) {
        if (backup.document() != pass->local)
            return chooseBetweenHeads(pass, kChoose);
        if (!currentCheck(pass))
            return;
        verifyAgain(pass, [this, pass, head](LibraryDocument) {
            if (!tokenCheck(pass))
                return;
            // The base is saved before going on, so the next pass takes the ordinary path instead
            // of a first connection.
            persistBase(pass, head.id, [this, pass] {
                // The adopted head equals the local library, so it is the base library.
                pass->baseLibrary = pass->local;
                publishLocalEdits(pass);
            });
        });
    });
}

void LibrarySynchronization::publishLocalEdits(const PassPtr &pass)
{
    // Nothing to publish when the library still equals its base. An empty baseLibrary always leads
    // to publishing.
    if (pass->baseLibrary && *pass->baseLibrary == pass->local)
        return mergeHeads(pass);
    makeBackup(pass->local, pass, [this, pass](CollectionBackup localBackup) {
        if (!currentCheck(pass))
            return;
        // This read has to succeed, but its document is not used; edits made meanwhile are caught
        // by the comparison with pass->starting below.
        verifyAgain(pass, [this, pass, localBackup](LibraryDocument) {
            // The only parent is the base, even if the folder has moved on. With base A and a
            // remote child B, the local edits become C, also a child of A; the heads are then B
            // and C, which mergeHeads() joins.
            QList<QUuid> parents;
            if (m_state->base)
                parents.append(*m_state->base);
            prepareRevision(parents, localBackup, pass, [this, pass](LibrarySyncRevision revision) {
                // Last chance to stop before anything is written to the folder: an edit made since
                // the start would make the prepared revision stale.
                if (m_generation != pass->token || !m_model || m_model->libraryDocument() != pass->starting)
                    return fail(pass, errorMessage(LibrarySyncError::conflict));
                using Published = Status<LibrarySyncFailure>;
                inBackground<Published>(
                    pass,
                    [folder = pass->folder, cache = m_readCache, revision] {
                        return folder.publish(revision, false, cache.get());
                    },
                    [this, pass, id = revision.id](Published failure) {
                        if (failure)
                            return fail(pass, failure->message());
                        // Only the token is checked, not the library. The revision is already in
                        // the folder, so the base must move to it even if the user has edited
                        // since; otherwise the next pass would publish again from the old base and
                        // create a needless second head.
                        if (!tokenCheck(pass))
                            return;
                        // The folder is read again so that the heads include the revision just
                        // published and any that arrived in the meantime.
                        persistBase(pass, id, [this, pass] { readFolder(pass, [this, pass] { mergeHeads(pass); }); });
                    });
            });
        });
    });
}

// With two or more heads, tries an automatic merge on the pool, publishes its result if there is
// one, reads the folder again and hands over to adoptSingleHead(). Conflicts go to the user; other
// errors fail the pass.
void LibrarySynchronization::mergeHeads(const PassPtr &pass)
{
    if (!currentCheck(pass))
        return;
    if (pass->graph.heads().size() < 2)
        return adoptSingleHead(pass);
    // A conflict anywhere in the merge leaves the heads for the user to review.
    const LibrarySyncGraph before = pass->graph;
    const auto conflicted = [this, pass, before] {
        pass->graph = before;
        adoptSingleHead(pass);
    };
    using Merged = Result<std::optional<LibrarySyncRevision>, LibrarySyncFailure>;
    inBackground<Merged>(
        pass, [graph = pass->graph] { return graph.automaticMerge(); },
        [this, pass, conflicted](Merged merged) {
            if (!merged)
                return isConflict(merged.error()) ? conflicted() : fail(pass, merged.error().message());
            if (!currentCheck(pass))
                return;
            // The library must still be readable before the merged revision is published; the
            // document that comes back is not compared.
            m_model->synchronizableLibraryInBackground([this, pass, merged, conflicted](SyncLibraryResult again) {
                if (!again)
                    return fail(pass, again.error().message());
                if (!tokenCheck(pass))
                    return;
                const auto readAgain = [this, pass, conflicted] {
                    using Read = Result<LibrarySyncGraph, LibrarySyncFailure>;
                    inBackground<Read>(
                        pass, [folder = pass->folder, cache = m_readCache] { return folder.read(cache.get()); },
                        [this, pass, conflicted](Read graph) {
                            if (!graph)
                                return isConflict(graph.error()) ? conflicted() : fail(pass, graph.error().message());
                            pass->graph = *graph;
                            adoptSingleHead(pass);
                        });
                };
                // The merge can succeed without producing a revision; then there is nothing to
                // publish, and a fresh read decides which heads remain.
                if (!*merged)
                    return readAgain();
                using Published = Status<LibrarySyncFailure>;
                inBackground<Published>(
                    pass,
                    [folder = pass->folder, cache = m_readCache, revision = **merged] {
                        return folder.publish(revision, false, cache.get());
                    },
                    [this, pass, readAgain, conflicted](Published failure) {
                        if (failure)
                            return isConflict(*failure) ? conflicted() : fail(pass, failure->message());
                        readAgain();
                    });
            });
        });
}

void LibrarySynchronization::adoptSingleHead(const PassPtr &pass)
{
    if (!currentCheck(pass))
        return;
    m_historyRevisionCount = pass->graph.revisions().size();
    m_historyBytes = pass->graph.storedBytes();
    // More than one head can remain after a conflict, or when another computer published just
    // before the last read. The library is left untouched in that case.
    if (pass->graph.heads().size() != 1)
        return chooseBetweenHeads(pass, kConflicting);
    const LibrarySyncRevision head = pass->graph.heads().constFirst();
    backup(head, pass, [this, pass, id = head.id](CollectionBackup headLibrary) {
        if (!currentCheck(pass))
            return;
        pass->head = headLibrary;
        verifyAgain(pass, [this, pass, id](LibraryDocument latest) {
            // The base moves only after the library holds the head's contents. In the reverse
            // order, a failed apply would leave the old library beside a new base, and the next
            // pass would publish it as a local edit, undoing the remote changes.
            const auto adopted = [this, pass, id] {
                persistBase(pass, id, [this, pass] {
                    QPointer<LibrarySynchronization> self(this);
                    // Covers come last. If restoring them fails, the base has already moved, but
                    // the next pass finds the same head, skips the apply because the documents
                    // match, and restores the covers again.
                    m_model->coverCache().restoreBackupData(
                        pass->head->cachedCovers(), [self, pass](FileStatus failed) {
                            if (!self)
                                return;
                            if (failed)
                                return self->fail(pass, failed->message());
                            self->finishSuccess(pass);
                        });
                });
            };
            // Compared with the library as just read, not with pass->local, so an identical
            // library is not applied a second time.
            if (pass->head->document() == latest) {
                if (!tokenCheck(pass))
                    return;
                return adopted();
            }
            QPointer<LibrarySynchronization> self(this);
            const QUuid token = pass->token;
            // The predicate lets the model ask whether this pass is still wanted; it turns false
            // once the generation changes or this object is gone.
            m_model->applySyncBackup(
                pass->head->document(), [self, token] { return self && self->m_generation == token; },
                [self, pass, adopted](bool committed) {
                    if (!self)
                        return;
                    if (!committed)
                        return self->fail(pass, errorMessage(LibrarySyncError::invalid));
                    if (!self->tokenCheck(pass))
                        return;
                    adopted();
                });
        });
    });
}

void LibrarySynchronization::finishSuccess(const PassPtr &pass)
{
    m_choices.clear();
    m_historyRevisionCount = pass->graph.revisions().size();
    m_historyBytes = pass->graph.storedBytes();
    m_error.reset();
    setStatus(kUpToDate);
    QPointer<LibrarySynchronization> self(this);
    // m_busy stays set until history maintenance calls back. Trouble with archiving shows only in
    // m_archiveStatus; it does not turn a successful pass into a failed one.
    maintainHistory(pass->folder, pass->now, pass->token, [self, pass] {
        if (self)
            self->end(pass);
    });
}

// Writes a changed copy first and takes it over only when the write succeeded, so m_state never
// gets ahead of the file. m_state has a value here because synchronize() requires one and
// disconnect() is refused during a pass.
void LibrarySynchronization::persistBase(const PassPtr &pass, const QUuid &id, std::function<void()> next)
{
    LibrarySyncState changedState = *m_state;
    changedState.base = id;
    if (const FileStatus failure = persist(changedState))
        return fail(pass, failure->message());
    m_state = changedState;
    next();
}

// Reads the library anew and passes on the result; it compares nothing itself, so callers must do
// their own token or document checks in `next`.
void LibrarySynchronization::verifyAgain(const PassPtr &pass, std::function<void(LibraryDocument)> next)
{
    if (!m_model)
        return fail(pass, errorMessage(LibrarySyncError::invalid));
    QPointer<LibrarySynchronization> self(this);
    m_model->synchronizableLibraryInBackground([self, pass, next](SyncLibraryResult again) {
        if (!self)
            return;
        if (!again)
            return self->fail(pass, again.error().message());
        next(*again);
    });
}

// The strict check: same generation and no edits since the start. On false the pass has already
// been ended, so the caller must just return. Edits are not an error here; a later pass starts
// from them.
bool LibrarySynchronization::currentCheck(const PassPtr &pass)
{
    if (m_generation == pass->token && m_model && m_model->libraryDocument() == pass->starting)
        return true;
    m_status = kPending;
    end(pass);
    return false;
}

// The weaker check, for points where something has already been published or applied, or is about
// to be recorded, and an edit alone must not stop the pass. It too ends the pass on false, but
// leaves the status as it is.
bool LibrarySynchronization::tokenCheck(const PassPtr &pass)
{
    if (m_generation == pass->token)
        return true;
    end(pass);
    return false;
}

// Pauses only this pass: end() runs the loop's callback, so a polling controller tries again after
// the usual interval.
void LibrarySynchronization::fail(const PassPtr &pass, const QString &description)
{
    m_error = description;
    m_status = kPaused;
    end(pass);
}

void LibrarySynchronization::end(const PassPtr &pass)
{
    // Cleared before the signal, so a listener can already disconnect or start a new pass.
    m_busy = false;
    Q_EMIT changed();
    // Taking the callback out of the pass first means it runs at most once, even if end() is
    // reached again for the same pass.
    if (auto done = std::exchange(pass->done, {}))
        done();
}

// --- Revisions and history --------------------------------------------------------

void LibrarySynchronization::backup(
    const LibrarySyncRevision &revision, const PassPtr &pass, Handler<CollectionBackup> next)
{
    using Backup = Result<CollectionBackup, CollectionBackupFailure>;
    // Validation happens on the pool, and a revision that does not pass it fails the pass before
    // its contents are compared or applied.
    inBackground<Backup>(
        pass, [revision] { return revision.validatedBackup(); },
        [this, pass, next](Backup backup) {
            if (!backup)
                return fail(pass, backup.error().message());
            next(*backup);
        });
}

void LibrarySynchronization::makeBackup(
    const LibraryDocument &document, const PassPtr &pass, Handler<CollectionBackup> next)
{
    if (!m_model)
        return fail(pass, errorMessage(LibrarySyncError::invalid));
    QPointer<LibrarySynchronization> self(this);
    BackupActions &actions = m_model->backup();
    actions.completeCollectionBackup(Timestamp::now(m_model->clock()), actions.cacheCoverReader(),
        [self, pass, document, next](BackupActions::BackupResult backup) {
            if (!self)
                return;
            if (!backup)
                return self->fail(pass, backup.error().message());
            // The backup is made from the model's library at that moment, not from `document`, so
            // an edit in between gives different contents. Publishing those would not match what
            // the pass compared with the base.
            if (backup->document() != document)
                return self->fail(pass, errorMessage(LibrarySyncError::conflict));
            next(*backup);
        });
}

void LibrarySynchronization::prepareRevision(
    const QList<QUuid> &parents, const CollectionBackup &backup, const PassPtr &pass, Handler<LibrarySyncRevision> next)
{
    using Prepared = Result<LibrarySyncRevision, CollectionBackupFailure>;
    const QString device = deviceName();
    // The time is taken here because the model's clock is reached through m_model, which the pool
    // must not touch. If the model is gone, the system's UTC time stands in.
    const Timestamp createdAt
        = m_model ? Timestamp::now(m_model->clock()) : Timestamp::fromDateTime(QDateTime::currentDateTimeUtc());
    inBackground<Prepared>(
        pass,
        [parents, backup, device, createdAt] {
            return LibrarySyncRevision::preparing(QUuid::createUuid(), parents, device, backup, createdAt);
        },
        [this, pass, next](Prepared revision) {
            if (!revision)
                return fail(pass, revision.error().message());
            next(*revision);
        });
}

// Archives old revisions if archiving is on and the last check is long enough ago. Skipping and
// failing both still call `done`, because the pass cannot end without it.
void LibrarySynchronization::maintainHistory(
    const LibrarySyncFolder &folder, Timestamp now, const QUuid &token, std::function<void()> done)
{
    if (m_generation != token || !m_state || !m_state->automaticArchiving.value_or(false) || !m_choices.isEmpty()
        || !m_model || !std::isfinite(now.secondsSinceReferenceDate()))
        return done();
    const LibrarySyncState stateCopy = *m_state;
    if (stateCopy.lastArchiveCheck) {
        const double since = now.secondsSince(*stateCopy.lastArchiveCheck);
        // With a limit of 3600 s, a check made 1800 s ago is skipped and one made exactly 3600 s
        // ago is due. A negative difference, from a clock set back, also counts as due; otherwise
        // archiving could stall until the clock caught up.
        if (since >= 0 && since < archiveCheckInterval)
            return done();
    }
    QPointer<LibrarySynchronization> self(this);
    const auto failed = [self, token, done](const QString &description) {
        // An outdated run leaves the archive status alone but still calls `done`.
        if (self && self->m_generation == token) {
            self->m_archiveStatus = QStringLiteral("Archiving paused; will retry after an hour. ") + description;
            Q_EMIT self->changed();
        }
        done();
    };
    m_model->synchronizableLibraryInBackground(
        [self, folder, now, token, stateCopy, done, failed](SyncLibraryResult verified) {
            if (!self)
                return;
            if (!verified)
                return failed(verified.error().message());
            if (self->m_generation != token)
                return done();
            LibrarySyncState checked = stateCopy;
            // The time is saved before the work starts, so an archiving run that then fails is not
            // repeated on the next pass 30 s later, nor right after a restart.
            checked.lastArchiveCheck = now;
            if (const FileStatus failure = self->persist(checked))
                return failed(failure->message());
            self->m_state = checked;
            self->m_archiveStatus = QStringLiteral("Checking older revisions...");
            Q_EMIT self->changed();

            using Archived = Result<LibrarySyncArchiveResult, LibrarySyncFailure>;
            // Bypasses inBackground() because its failure handler would fail the whole pass; here
            // errors go to `failed`, which only sets the archive status.
            QFuture<Archived> archived = QtConcurrent::run(&self->m_pool, [folder, now, cache = self->m_readCache] {
                return folder.archiveHistory(archiveKeepingRecent, archiveMinimumAge, now, cache.get());
            });
            deliverToMainThread(
                archived, self.data(),
                [self, now, token, done, failed](Archived result) {
                    if (!result)
                        return failed(result.error().message());
                    if (self->m_generation != token)
                        return done();
                    self->m_historyBytes = result->bytesAfter;
                    const QLocale locale = QLocale::system();
                    if (result->archivedCount < 1) {
                        self->m_archiveStatus = QStringLiteral("Checked ")
                            + locale.toString(now.toDateTime().toLocalTime().time(), QLocale::ShortFormat)
                            + QStringLiteral(". No revisions needed archiving.");
                    } else {
                        // The saving is held at zero or more: going from 1000 to 1040 bytes is
                        // reported as 0 saved, not as a negative size.
                        self->m_archiveStatus = QStringLiteral("Archived ") + QString::number(result->archivedCount)
                            + QStringLiteral(" revisions; saved ")
                            + locale.formattedDataSize(std::max<qint64>(0, result->bytesBefore - result->bytesAfter))
                            + QStringLiteral(". All history retained.");
                    }
                    Q_EMIT self->changed();
                    done();
                },
                failed);
        });
}

} // namespace sleevebox
