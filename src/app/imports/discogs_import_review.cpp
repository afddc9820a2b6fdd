/*
 * Keeps the state of a Discogs import preview and runs the steps that fill it: downloading list
 * pages, verifying a saved preview against the account, and looking up edition details per
 * release. Each network step passes control to the next through callbacks, and a reply counts only
 * while its Run is current. Progress is written to a checkpoint file on a single worker thread,
 * and a download asks for its next page only after the last one is saved. restore must finish
 * before a run can start on a preview with a file. The choices made in the window and the results
 * of finishImport go through the same checkpoint.
 */
#include "app/imports/discogs_import_review.h"

#include "app/imports/discogs_import_actions.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/imports/discogs_import_plan.h"
#include "core/remote/discogs_client.h"
#include "core/store/atomic_file.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

const QString separator = u" \u00B7 "_s;

QString kindName(DiscogsImportKind kind)
{
    return kind == DiscogsImportKind::collection ? DiscogsImportReview::tr("Collection")
                                                 : DiscogsImportReview::tr("Wantlist");
}

// Release numbers of a page's entries in page order, those without one left out.
QList<qint64> releaseNumbers(const QList<DiscogsImportEntry> &entries)
{
    // verifyPage compares this list with the one in the page stamp, so the order matters as well
    // as the numbers.
    QList<qint64> numbers;
    numbers.reserve(entries.size());
    for (const DiscogsImportEntry &entry : entries) {
        if (entry.record.discogsReleaseID())
            numbers.append(*entry.record.discogsReleaseID());
    }
    return numbers;
}

// The ids of a page in page order; stored in its stamp and compared again by verifyPage, where a
// changed order counts as a changed list.
QList<QUuid> identities(const QList<DiscogsImportEntry> &entries)
{
    QList<QUuid> ids;
    ids.reserve(entries.size());
    for (const DiscogsImportEntry &entry : entries)
        ids.append(entry.id());
    return ids;
}

// A lookup failure after which the edition-detail run goes on with the next
// release: the service refused this one release, or it no longer exists.
bool lookupGoesOn(const RemoteError &error)
{
    // A result of false stops the whole run. For a service error that isn't an invalid response,
    // 404 and 410 go on, while a status such as 500 stops, because the next release would likely
    // meet the same trouble.
    switch (error.kind()) {
    case RemoteError::Kind::service: {
        const RemoteServiceError &service = *error.serviceError();
        if (service.kind() == RemoteServiceError::Kind::invalidResponse)
            return true;
        return service.isHttpStatus(404) || service.isHttpStatus(410);
    }
    case RemoteError::Kind::loading:
    case RemoteError::Kind::cancelled:
        return false;
    case RemoteError::Kind::decoding:
    case RemoteError::Kind::invalidData:
        return true;
    }
    return true;
}

} // namespace

// One download or edition-detail run. Its replies are dropped once it is no
// longer the review's current run (paused, closed or replaced).
struct DiscogsImportReview::Run {
    // Taken from m_generation when the run begins; isCurrent compares the two.
    quint64 generation = 0;
    DiscogsClient client;
    Cancellation cancel;
    bool download = true;
    bool retryOnly = false;
    // The library as it was when the download began. Edition-detail runs get an empty document, as
    // they don't read it.
    LibraryDocument existing;
    QSet<QUuid> knownIdentities;
    QSet<qint64> ownedReleases;
    QSet<qint64> wantedReleases;
    // The account as read by the verification under way.
    DiscogsImportContext verifiedContext;
    // The releases to look up, in ascending order; filled by lookUp.
    QList<qint64> releases;
    // Index into releases of the next lookup. It moves past a requested release only after that
    // result has been saved.
    qsizetype next = 0;
};

DiscogsImportReview::DiscogsImportReview(const QString &path, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_path(path)
    , m_worker(std::make_unique<QThreadPool>())
{
    // With one thread, loading, writing and deleting the file can't overlap and run in the order
    // they were queued.
    m_worker->setMaxThreadCount(1);
    // Without a path there is no store: persistChoices then does nothing and checkpoint answers at
    // once with true.
    if (!path.isEmpty()) {
        m_store = std::make_shared<DiscogsImportCheckpointStore>(path);
        m_loaded = false;
    }
}

DiscogsImportReview::~DiscogsImportReview()
{
    // Cancels the requests of the run first, then waits for file work already handed to the
    // worker, so a write under way isn't cut off.
    if (m_run)
        m_run->cancel.cancel();
    m_worker->waitForDone();
}

DiscogsClient DiscogsImportReview::makeClient(AppModel &model) { return model.discogsImport().client(); }

// Collects what goes into the file. Errors, progress text, m_needsVerification and
// m_earlierReceipt stay out, being states of the session. The Qt containers are implicitly shared,
// so this copies little, and later edits detach from the copy the worker is encoding.
DiscogsImportCheckpoint DiscogsImportReview::snapshot() const
{
    DiscogsImportCheckpoint checkpoint;
    checkpoint.entries = m_entries;
    checkpoint.selected = m_selected;
    checkpoint.known = m_known;
    checkpoint.matches = m_matches;
    checkpoint.identifiers = m_identifiers;
    checkpoint.links = m_links;
    checkpoint.context = m_context;
    checkpoint.kinds = m_kinds;
    checkpoint.kindIndex = m_kindIndex;
    checkpoint.page = m_page;
    checkpoint.expectedTotal = m_expectedTotal;
    checkpoint.complete = m_complete;
    checkpoint.started = m_started;
    checkpoint.failures = m_failures;
    checkpoint.receipt = m_receipt;
    checkpoint.downloadedPages = m_downloadedPages;
    checkpoint.reviewMusic = m_reviewMusic;
    return checkpoint;
}

// The counterpart of snapshot: a field added to one must be added to the other, or it is lost on
// restore. It doesn't call announce; restore does that after it has also reconciled.
void DiscogsImportReview::adopt(const DiscogsImportCheckpoint &checkpoint)
{
    m_entries = checkpoint.entries;
    m_selected = checkpoint.selected;
    m_known = checkpoint.known;
    m_matches = checkpoint.matches;
    m_identifiers = checkpoint.identifiers;
    m_links = checkpoint.links;
    m_context = checkpoint.context;
    m_kinds = checkpoint.kinds;
    m_kindIndex = checkpoint.kindIndex;
    m_page = checkpoint.page;
    m_expectedTotal = checkpoint.expectedTotal;
    m_complete = checkpoint.complete;
    m_started = checkpoint.started;
    m_failures = checkpoint.failures;
    m_receipt = checkpoint.receipt;
    m_downloadedPages = checkpoint.downloadedPages;
    m_reviewMusic = checkpoint.reviewMusic;
}

// --- The window's edits -------------------------------------------------------------

void DiscogsImportReview::setSelected(const QSet<QUuid> &selected)
{
    // Like the other setters here, this changes memory only. The choice reaches the file with the
    // next persistChoices or checkpoint.
    m_selected = selected;
    announce();
}

void DiscogsImportReview::setEntrySelected(const QUuid &id, bool selected)
{
    if (selected)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    announce();
}

void DiscogsImportReview::setLinks(const QHash<QUuid, QUuid> &links)
{
    m_links = links;
    announce();
}

void DiscogsImportReview::setLink(const QUuid &entry, const std::optional<QUuid> &copy)
{
    if (copy)
        m_links.insert(entry, *copy);
    else
        m_links.remove(entry);
    announce();
}

bool DiscogsImportReview::setBarcode(const QUuid &entry, const QString &barcode)
{
    // Iterating without const detaches m_entries from copies that share it, so a snapshot being
    // written keeps the old barcode.
    for (DiscogsImportEntry &each : m_entries) {
        if (each.id() != entry)
            continue;
        each.record.setBarcodeOriginal(barcode);
        each.record.setBarcodeNormalized(barcode);
        announce();
        return true;
    }
    // False when no entry has that id, for example after the preview was reset.
    return false;
}

void DiscogsImportReview::setReviewMusic(bool reviewMusic)
{
    m_reviewMusic = reviewMusic;
    announce();
}

void DiscogsImportReview::dismissReceipt()
{
    // The receipt is set aside rather than dropped, because finishImport shows it again when the
    // next import changes nothing.
    m_earlierReceipt = std::exchange(m_receipt, std::nullopt);
    announce();
    persistChoices();
}

void DiscogsImportReview::setError(const std::optional<QString> &error)
{
    m_error = error;
    announce();
}

// --- File ------------------------------------------------------------------------------

void DiscogsImportReview::restore(const LibraryDocument &existing, Done done)
{
    // With nothing to load, or while the file is busy, the callback still runs, so a caller
    // waiting on it isn't left hanging.
    if (m_loaded || m_saving || !m_store) {
        if (done)
            done();
        return;
    }
    // m_saving without m_writing marks the file as busy with something other than a write. start,
    // discard and persistChoices all hold back meanwhile.
    m_saving = true;
    announce();
    QtConcurrent::run(m_worker.get(),
        [store = m_store] {
            // A write cut short by a crash leaves its temporary file behind.
            AtomicFile::removeStaleTemporaryFiles(store->path());
            return store->load();
        })
        .then(this, [this, existing, done](const Result<std::optional<DiscogsImportCheckpoint>, FileError> &read) {
            if (!read.ok()) {
                // This flag keeps persistChoices from overwriting a file that couldn't be read,
                // and m_saveError keeps runs from starting. A successful discard clears both.
                m_unreadableCheckpoint = true;
                m_saveError = tr("Saved import could not be read. Your collection is unchanged. ")
                    + read.error().message();
            } else if (read.value()) {
                adopt(*read.value());
                // A started preview may be out of date by now, so the next run must verify it
                // before it goes on.
                m_needsVerification = m_started;
                reconcile(existing);
                m_progress = m_started ? tr("Saved preview restored. Verify or resume when ready.") : QString();
            }
            m_saving = false;
            m_loaded = true;
            announce();
            if (done)
                done();
        });
}

// Brings the preview in line with the library. Entries whose identity the library holds become
// known, and a link is removed once the linked copy carries that entry's identity. A link to a
// copy that is gone or has another identity stays. Entries are never taken out of m_known here.
void DiscogsImportReview::reconcile(const LibraryDocument &document)
{
    const QSet<QUuid> identities = DiscogsImportPlan::knownIdentities(document);
    QHash<QUuid, std::optional<QUuid>> importIdentityOf;
    // The map over all records is needed only to check links, so it is skipped when there are
    // none.
    if (!m_links.isEmpty()) {
        for (const RecordItem &record : document.records())
            importIdentityOf.insert(record.id(), record.discogsImportIdentity());
    }
    for (const DiscogsImportEntry &entry : std::as_const(m_entries)) {
        if (!identities.contains(entry.id()))
            continue;
        m_known.insert(entry.id());
        const auto link = m_links.constFind(entry.id());
        if (link == m_links.constEnd())
            continue;
        const auto copy = importIdentityOf.constFind(*link);
        // Erasing here is fine for the loop, which walks m_entries and not m_links.
        if (copy != importIdentityOf.constEnd() && *copy == entry.id())
            m_links.erase(link);
    }
}

// Requests a write of the current state without waiting for it. Requests made during a write are
// merged: three edits while one write runs lead to one further write, holding all three.
void DiscogsImportReview::persistChoices()
{
    // While the file is being deleted, a write queued behind the deletion
    // would bring the discarded preview back.
    if (!m_loaded || m_unreadableCheckpoint || !m_store || (m_saving && !m_writing))
        return;
    m_dirty = true;
    if (m_writing)
        return;
    m_writing = true;
    m_saving = true;
    announce();
    writeNext();
}

void DiscogsImportReview::writeNext()
{
    // Cleared before the snapshot is taken, so a change requested after it sets the flag again and
    // is picked up by the next round.
    m_dirty = false;
    // The snapshot shares the preview's data; encoding and writing run on the worker.
    QtConcurrent::run(m_worker.get(), [store = m_store, state = snapshot()] { return store->save(state); })
        .then(this, [this](const Status<FileError> &failure) {
            if (failure) {
                // After a failure there is no automatic second attempt, even when m_dirty is set.
                // The message blocks new runs until a later write succeeds.
                m_saveError = tr("Import progress was not saved. Retry before closing. ") + failure->message();
            } else {
                m_saveError.reset();
                // m_writing stays true between rounds, so callers in m_waiting are answered only
                // once the newest requested state is on disk.
                if (m_dirty)
                    return writeNext();
            }
            m_writing = false;
            m_saving = false;
            announce();
            // The list is emptied before the answers run, and the flags are already cleared,
            // because an answer can start a new write and queue itself again.
            const QList<Answer> waiting = std::exchange(m_waiting, {});
            for (const Answer &answer : waiting)
                answer(!failure);
        });
}

// Answers whether the state was saved: after the write under way, or at once from the outcome of
// the last file operation.
void DiscogsImportReview::whenSaved(Answer done)
{
    if (m_writing)
        m_waiting.append(std::move(done));
    else
        done(!m_saveError);
}

void DiscogsImportReview::checkpoint(Answer done)
{
    persistChoices();
    whenSaved(std::move(done));
}

// Stops the run, then saves what there is. Verification is demanded again in case the same object
// is used further after closing.
void DiscogsImportReview::close(Answer done)
{
    pause();
    m_needsVerification = m_started;
    announce();
    // An unreadable file is left as it is, so there is nothing to save and closing needn't wait.
    if (m_unreadableCheckpoint)
        return done(true);
    checkpoint(std::move(done));
}

void DiscogsImportReview::discard(Done done)
{
    // Refused while a run or file operation is busy; the callback runs all the same and the
    // preview stays.
    if (m_running || m_saving) {
        if (done)
            done();
        return;
    }
    const auto emptied = [this, done] {
        reset();
        m_saveError.reset();
        m_unreadableCheckpoint = false;
        m_saving = false;
        announce();
        if (done)
            done();
    };
    if (!m_store)
        return emptied();
    // Set without m_writing, which makes persistChoices ignore requests until the deletion has
    // ended.
    m_saving = true;
    announce();
    QtConcurrent::run(m_worker.get(), [store = m_store] { return store->discard(); })
        .then(this, [this, done, emptied](const Status<FileError> &failure) {
            if (!failure)
                return emptied();
            // The preview in memory is kept when the file can't be removed, so the two still
            // belong together.
            m_saveError = tr("Saved import could not be removed. ") + failure->message();
            m_saving = false;
            announce();
            if (done)
                done();
        });
}

// Returns the preview to its unstarted state in memory, with pages counted from 1. m_reviewMusic
// and the file flags are left alone; discard handles the latter. Does nothing during a run, whose
// callbacks rely on this state.
void DiscogsImportReview::reset()
{
    if (m_running)
        return;
    m_entries.clear();
    m_selected.clear();
    m_known.clear();
    m_matches.clear();
    m_complete = false;
    m_started = false;
    m_error.reset();
    m_progress.clear();
    m_context.reset();
    m_kinds.clear();
    m_kindIndex = 0;
    m_page = 1;
    m_expectedTotal.reset();
    m_identifiers.clear();
    m_links.clear();
    m_failures.clear();
    m_receipt.reset();
    m_earlierReceipt.reset();
    m_needsVerification = false;
    m_downloadedPages.clear();
    announce();
}

void DiscogsImportReview::finishImport(const LibraryDocument &before, const LibraryDocument &after, Done done)
{
    QHash<qint64, QString> failures;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it)
        failures.insert(it.key(), it.value());
    QSet<qint64> checked;
    for (auto it = m_identifiers.cbegin(); it != m_identifiers.cend(); ++it)
        checked.insert(it.key());
    // Built before reconcile and before the selection shrinks, because it needs the entries and
    // the selection as they were imported.
    const DiscogsImportReceipt receipt(
        m_entries, m_selected, before, after, failures, checked, Timestamp::now(m_clock));
    const bool changedNothing = receipt.added == 0 && receipt.linked == 0 && receipt.updated == 0;
    // A repeated import that added, linked and updated nothing brings back the receipt set aside
    // by dismissReceipt, instead of replacing it with one that shows zeros.
    m_receipt = changedNothing && m_earlierReceipt ? *m_earlierReceipt : receipt;
    m_earlierReceipt.reset();
    reconcile(after);
    // What the library now holds is imported: pressing "Import Selected"
    // again would only count it as skipped.
    m_selected.subtract(m_known);
    announce();
    // The caller is told when the attempt to save has ended, whatever its result; a failure shows
    // in m_saveError.
    checkpoint([done](bool) {
        if (done)
            done();
    });
}

// --- Runs --------------------------------------------------------------------------------

bool DiscogsImportReview::isCurrent(const std::shared_ptr<Run> &run) const
{
    // Both tests are needed in turn: endRun clears m_run, and pause raises m_generation, so
    // replies that arrive later match neither.
    return run && run == m_run && run->generation == m_generation;
}

// Begins or resumes a download. The kinds passed in count only for a new preview; a resumed one
// keeps its saved kinds, since m_kindIndex points into that list.
void DiscogsImportReview::start(
    const DiscogsClient &client, const QList<DiscogsImportKind> &kinds, const LibraryDocument &existing)
{
    if (m_running || m_saving || !m_loaded || m_saveError)
        return;
    if (m_kinds.isEmpty())
        m_kinds = kinds;
    if (m_kinds.isEmpty())
        return;
    m_started = true;
    beginRun(client, true, false, existing);
}

// Looks up edition details, which needs a complete download. With retryOnly, just the releases in
// m_failures are asked for.
void DiscogsImportReview::fetchIdentifiers(const DiscogsClient &client, bool retryOnly)
{
    if (!m_complete || m_running || m_saving || !m_loaded || m_saveError)
        return;
    beginRun(client, false, retryOnly, {});
}

// Common start of both kinds of run. Edition details go straight to lookUp, after verification if
// it is due. A download first saves, then verifies a restored or interrupted preview, reconciles
// it with the library and saves again, and only then reads the account and goes on with the pages.
void DiscogsImportReview::beginRun(
    const DiscogsClient &client, bool download, bool retryOnly, const LibraryDocument &existing)
{
    // The values are matched to the fields of Run by position, so a field added there must be
    // added here in the same place.
    auto run = std::make_shared<Run>(Run { ++m_generation, client, Cancellation(), download, retryOnly, existing,
        {}, {}, {}, {}, {}, 0 });
    m_run = run;
    m_running = true;
    m_error.reset();
    announce();
    if (!download) {
        if (!m_needsVerification)
            return lookUp(run);
        return verify(run, [this, run] { lookUp(run); });
    }
    saveThen(run, [this, run] {
        if (!m_needsVerification)
            return readAccount(run);
        verify(run, [this, run] {
            reconcile(run->existing);
            announce();
            saveThen(run, [this, run] {
                // If all pages were already downloaded, verification was the whole task and no
                // page is requested.
                if (!m_complete)
                    return readAccount(run);
                m_progress = tr("Saved preview verified");
                endRun(run);
            });
        });
    });
}

void DiscogsImportReview::saveThen(const std::shared_ptr<Run> &run, std::function<void()> next)
{
    // A failed save ends the run without a message of its own: saveError tells.
    checkpoint([this, run, next = std::move(next)](bool saved) {
        // The run may have been paused while the file was being written.
        if (!isCurrent(run))
            return;
        if (!saved)
            return endRun(run);
        next();
    });
}

// Safe to call late: a run that has been replaced can't end its successor.
void DiscogsImportReview::endRun(const std::shared_ptr<Run> &run)
{
    if (!isCurrent(run))
        return;
    m_run.reset();
    m_running = false;
    announce();
}

void DiscogsImportReview::fail(
    const std::shared_ptr<Run> &run, const std::optional<RemoteError> &error, const QString &message)
{
    if (!isCurrent(run))
        return;
    // What Discogs holds may change before the run is resumed, so the pages already downloaded
    // must be checked again first.
    m_needsVerification = m_started;
    // Cancellation is reported as a pause in m_progress. Otherwise m_error gets the text of the
    // remote error, or the given message when there is no such error.
    if (run->cancel.isCancelled() || (error && error->isCancelled())) {
        m_progress = run->download ? tr("Paused") : tr("Edition details paused. Fetch again to resume.");
    } else {
        m_error = error ? error->message() : message;
    }
    endRun(run);
}

void DiscogsImportReview::pause()
{
    // The local pointer keeps the Run alive, since ending it resets m_run.
    const std::shared_ptr<Run> run = m_run;
    if (!run)
        return;
    // Marks the run cancelled before the request in flight is aborted, so an
    // answer delivered by the abort ends it as paused.
    run->cancel.cancel();
    // If the abort already delivered an answer, the run has ended and this is skipped; otherwise
    // it is ended here.
    if (isCurrent(run))
        fail(run, RemoteError::cancelled(), {});
    ++m_generation;
}

// --- Download ------------------------------------------------------------------------

void DiscogsImportReview::readAccount(const std::shared_ptr<Run> &run)
{
    run->client.importContext(m_kinds.contains(DiscogsImportKind::collection), run->cancel,
        [this, run](RemoteResult<DiscogsImportContext> result) {
            if (!isCurrent(run))
                return;
            if (!result)
                return fail(run, result.error(), {});
            // Only the user name is compared here, ignoring case; verify also compares folders and
            // fields. Pages from two accounts must not be mixed in one preview.
            if (m_context && m_context->username.compare(result.value().username, Qt::CaseInsensitive) != 0)
                return fail(run, {}, tr("The Discogs account changed. Close this preview and start again."));
            m_context = result.value();
            const LibraryDocument &document = run->existing;
            // Gathers identities and release numbers once per run, so receivePage can sort entries
            // by set lookups instead of searching the library for each.
            run->knownIdentities = DiscogsImportPlan::knownIdentities(document);
            for (const RecordItem &record : document.records()) {
                if (record.discogsReleaseID())
                    run->ownedReleases.insert(*record.discogsReleaseID());
            }
            for (const WantedRelease &wanted : document.wantlist()) {
                if (wanted.release.discogsReleaseID())
                    run->wantedReleases.insert(*wanted.release.discogsReleaseID());
            }
            announce();
            fetchPage(run);
        });
}

// Requests the page at m_kindIndex and m_page. Together with receivePage it forms the download
// loop, which ends when m_kindIndex has passed the last kind.
void DiscogsImportReview::fetchPage(const std::shared_ptr<Run> &run)
{
    if (run->cancel.isCancelled())
        return fail(run, RemoteError::cancelled(), {});
    if (m_kindIndex >= m_kinds.size()) {
        m_complete = true;
        m_progress = tr("%1 items downloaded").arg(m_entries.size());
        persistChoices();
        return endRun(run);
    }
    const DiscogsImportKind kind = m_kinds.at(m_kindIndex);
    m_progress = m_context->username + separator + kindName(kind) + separator + tr("Page %1").arg(m_page);
    announce();
    run->client.importPage(*m_context, kind, m_page, run->cancel, [this, run](RemoteResult<DiscogsImportPage> result) {
        if (!isCurrent(run))
            return;
        if (run->cancel.isCancelled())
            return fail(run, RemoteError::cancelled(), {});
        if (!result)
            return fail(run, result.error(), {});
        receivePage(run, result.value());
    });
}

// Checks a page in full and only then takes it over, so a refused page leaves entries, choices and
// position unchanged.
void DiscogsImportReview::receivePage(const std::shared_ptr<Run> &run, const DiscogsImportPage &page)
{
    const DiscogsImportKind kind = m_kinds.at(m_kindIndex);
    // Empty on the first page of each list, so the total is compared from the second page on.
    if (m_expectedTotal && *m_expectedTotal != page.total) {
        return fail(run, {},
            tr("Your Discogs list changed during download. Close this preview and start a new import."));
    }
    // Holds the ids of both lists and grows with this page, so a repeat inside the page is refused
    // too.
    QSet<QUuid> seen;
    for (const DiscogsImportEntry &entry : std::as_const(m_entries))
        seen.insert(entry.id());
    for (const DiscogsImportEntry &entry : page.entries) {
        if (seen.contains(entry.id()))
            return fail(run, {}, tr("Discogs returned overlapping pages. Close this preview and start again."));
        seen.insert(entry.id());
    }
    // Using >= also covers an empty list reported with 0 pages: page 1 is then the last, and 0
    // entries match a total of 0.
    const bool lastPage = m_page >= page.pages;
    if (lastPage) {
        // Compared before anything is added, so a refused last page leaves the
        // preview as it was and a later resume asks for the same page again.
        qint64 count = page.entries.size();
        // Counts only entries of the current kind. With 200 collection entries stored and 50 on
        // the last page, the total must be 250, whatever the other list holds.
        for (const DiscogsImportEntry &entry : std::as_const(m_entries))
            count += entry.kind == kind ? 1 : 0;
        if (count != page.total)
            return fail(run, {}, tr("Discogs returned an incomplete list. Nothing has been imported."));
    }
    m_expectedTotal = page.total;
    for (const DiscogsImportEntry &entry : page.entries) {
        const std::optional<qint64> release = entry.record.discogsReleaseID();
        const QSet<qint64> &owned = kind == DiscogsImportKind::collection ? run->ownedReleases : run->wantedReleases;
        // The order decides: an entry already imported is known; one whose release number is
        // already in the matching part of the library is a match and isn't preselected; the rest
        // are selected.
        if (run->knownIdentities.contains(entry.id()))
            m_known.insert(entry.id());
        else if (release && owned.contains(*release))
            m_matches.insert(entry.id());
        else
            m_selected.insert(entry.id());
    }
    m_entries.append(page.entries);
    // The stamp records m_page, so it must be added before the position moves on. verifyPage later
    // compares Discogs against it.
    m_downloadedPages.append(
        DiscogsImportPageStamp { kind, m_page, page.total, identities(page.entries), releaseNumbers(page.entries) });
    if (!lastPage) {
        ++m_page;
    } else {
        // For example, after page 3 of 3 of the first kind, m_kindIndex goes from 0 to 1 and
        // m_page back to 1, and the new list sets its own total.
        ++m_kindIndex;
        m_page = 1;
        m_expectedTotal.reset();
    }
    announce();
    // The position saved is that of the next page, so resuming neither repeats nor skips one.
    saveThen(run, [this, run] { fetchPage(run); });
}

// --- Verification -----------------------------------------------------------------

void DiscogsImportReview::verify(const std::shared_ptr<Run> &run, std::function<void()> then)
{
    // Confirms that the saved preview still matches the account, then calls the continuation. Any
    // difference ends the run and leaves the choices in place.
    run->client.importContext(m_kinds.contains(DiscogsImportKind::collection), run->cancel,
        [this, run, then = std::move(then)](RemoteResult<DiscogsImportContext> result) {
            if (!isCurrent(run))
                return;
            if (!result)
                return fail(run, result.error(), {});
            // No account was read before the interruption, so no pages were stored either and
            // there is nothing to compare.
            if (!m_context) {
                m_context = result.value();
                m_needsVerification = false;
                announce();
                return then();
            }
            const DiscogsImportContext &now = result.value();
            if (m_context->username.compare(now.username, Qt::CaseInsensitive) != 0
                || m_context->folders != now.folders || m_context->fields != now.fields) {
                return fail(run, {},
                    tr("The Discogs account changed or its folders/fields changed. Start a new preview; the saved "
                       "choices have not been deleted."));
            }
            run->verifiedContext = now;
            verifyPage(run, 0, then);
        });
}

// Fetches the downloaded pages again one by one and compares them with their stamps. Nothing is
// taken from the new pages; they serve only as a check.
void DiscogsImportReview::verifyPage(const std::shared_ptr<Run> &run, qsizetype index, std::function<void()> then)
{
    if (run->cancel.isCancelled())
        return fail(run, RemoteError::cancelled(), {});
    if (index >= m_downloadedPages.size()) {
        // The new context and the cleared flag are set only after the last page matched. A check
        // paused halfway starts again from the first page.
        m_context = run->verifiedContext;
        m_needsVerification = false;
        announce();
        return then();
    }
    const DiscogsImportPageStamp stamp = m_downloadedPages.at(index);
    m_progress = tr("Checking ") + kindName(stamp.kind) + separator + tr("Page %1").arg(stamp.page);
    announce();
    run->client.importPage(run->verifiedContext, stamp.kind, stamp.page, run->cancel,
        [this, run, index, stamp, then = std::move(then)](RemoteResult<DiscogsImportPage> result) {
            if (!isCurrent(run))
                return;
            if (!result)
                return fail(run, result.error(), {});
            const DiscogsImportPage &page = result.value();
            if (page.total != stamp.total || identities(page.entries) != stamp.ids
                || releaseNumbers(page.entries) != stamp.releaseIDs) {
                return fail(run, {},
                    tr("The Discogs list changed. Start a new preview before continuing. Your saved choices and "
                       "collection are unchanged."));
            }
            verifyPage(run, index + 1, then);
        });
}

// --- Edition details ---------------------------------------------------------------

void DiscogsImportReview::lookUp(const std::shared_ptr<Run> &run)
{
    // A receipt counts failed and unchecked lookups, and this run is about to change both.
    m_receipt.reset();
    m_earlierReceipt.reset();
    if (run->retryOnly) {
        run->releases = m_failures.keys();
    } else {
        // A set, so a release that occurs in several entries is requested once.
        QSet<qint64> numbers;
        for (const DiscogsImportEntry &entry : std::as_const(m_entries)) {
            if (entry.record.discogsReleaseID())
                numbers.insert(*entry.record.discogsReleaseID());
        }
        run->releases = QList<qint64>(numbers.cbegin(), numbers.cend());
    }
    // Neither the set nor the keys come in a dependable order; sorting gives resumed runs the same
    // sequence and a comparable progress count.
    std::sort(run->releases.begin(), run->releases.end());
    announce();
    lookUpNext(run);
}

void DiscogsImportReview::lookUpNext(const std::shared_ptr<Run> &run)
{
    const qsizetype count = run->releases.size();
    // Releases already known cost no request; a loop, not a chain of calls.
    while (run->next < count) {
        if (run->cancel.isCancelled())
            return fail(run, RemoteError::cancelled(), {});
        m_progress = tr("Edition details %1 of %2").arg(run->next + 1).arg(count);
        // Only successful lookups are skipped, so a full run also asks again for failed ones. With
        // releases 5, 9 and 12, of which 5 and 9 are known, the loop stops at 12 and shows 3 of 3.
        if (!m_identifiers.contains(run->releases.at(run->next))) {
            announce();
            break;
        }
        ++run->next;
    }
    if (run->next >= count) {
        m_progress = tr("Edition details checked") + separator + tr("%1 failed lookups").arg(m_failures.size());
        persistChoices();
        return endRun(run);
    }
    const qint64 release = run->releases.at(run->next);
    run->client.importIdentifiers(release, run->cancel,
        [this, run, release](RemoteResult<DiscogsEditionIdentifiers> result) {
            if (!isCurrent(run))
                return;
            if (run->cancel.isCancelled())
                return fail(run, RemoteError::cancelled(), {});
            std::optional<RemoteError> stop;
            if (result) {
                const DiscogsEditionIdentifiers &found = result.value();
                m_failures.remove(release);
                m_identifiers.insert(release, found);
                // Several entries can share the release, so the loop goes on after the first
                // match. Entries without a release number don't compare equal and are passed over.
                for (DiscogsImportEntry &entry : m_entries) {
                    if (entry.record.discogsReleaseID() != release)
                        continue;
                    entry.record.setCountry(found.country);
                    // Only a single barcode is taken over by itself. With none or several, the
                    // record keeps what it has, and a choice comes in through setBarcode.
                    if (found.barcodes.size() == 1) {
                        entry.record.setBarcodeOriginal(found.barcodes.first());
                        entry.record.setBarcodeNormalized(found.barcodes.first());
                    }
                }
            } else {
                m_failures.insert(release, result.error().message());
                // The stop is carried out after the save below, so the failure is in the file and
                // can be retried after a restart.
                if (!lookupGoesOn(result.error()))
                    stop = result.error();
            }
            announce();
            saveThen(run, [this, run, stop] {
                if (stop)
                    return fail(run, stop, {});
                // Advanced only after the save. The release of a stopped run isn't in
                // m_identifiers, so a later run asks for it again.
                ++run->next;
                lookUpNext(run);
            });
        });
}

} // namespace sleevebox
