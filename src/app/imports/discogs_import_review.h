#pragma once

#include "core/imports/discogs_import_checkpoint.h"
#include "core/imports/discogs_import_receipt.h"
#include "core/library/library_document.h"
#include "core/remote/cancellation.h"
#include "core/remote/discogs_import_values.h"
#include "core/remote/remote_error.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

class AppModel;
class Clock;
class DiscogsClient;
class DiscogsImportCheckpointStore;

// The Discogs import preview: the entries downloaded from the user's Discogs
// collection and wantlist, the user's choices, the download position and the
// edition details per release, kept in a checkpoint file beside the library so
// the preview survives closing the window and restarting. Lives on the main
// thread; the file is read and written on a worker of its own, one operation
// at a time, and saves are coalesced (at most one write outstanding, and any
// number of requests during it give exactly one more write of the newest
// state). Never changes the library.
class DiscogsImportReview : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;
    // Whether the newest state reached the file.
    using Answer = std::function<void(bool)>;

    // An empty `path` makes a preview without a file: nothing is kept on disk.
    DiscogsImportReview(const QString &path, const Clock &clock, QObject *parent = nullptr);
    ~DiscogsImportReview() override;

    // The client the window hands to start() and fetchIdentifiers(): the stored
    // Discogs token (read from the keyring here, never by the window), the
    // product's user agent, the process-wide Discogs limiter and the configured
    // service addresses.
    static DiscogsClient makeClient(AppModel &model);

    // --- Published state (changed() after every assignment) -------------------
    const QList<DiscogsImportEntry> &entries() const { return m_entries; }
    const QSet<QUuid> &selected() const { return m_selected; }
    const QSet<QUuid> &known() const { return m_known; }
    const QSet<QUuid> &matches() const { return m_matches; }
    bool running() const { return m_running; }
    bool complete() const { return m_complete; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &progress() const { return m_progress; }
    bool started() const { return m_started; }
    const QMap<qint64, DiscogsEditionIdentifiers> &identifiers() const { return m_identifiers; }
    const QHash<QUuid, QUuid> &links() const { return m_links; }
    const QMap<qint64, QString> &failures() const { return m_failures; }
    const std::optional<DiscogsImportReceipt> &receipt() const { return m_receipt; }
    bool reviewMusic() const { return m_reviewMusic; }
    bool saving() const { return m_saving; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    bool needsVerification() const { return m_needsVerification; }

    // Read by the quit guard and the window; not part of the observed state.
    bool unreadableCheckpoint() const { return m_unreadableCheckpoint; }
    bool hasStore() const { return m_store != nullptr; }
    const QString &path() const { return m_path; }
    const QList<DiscogsImportKind> &kinds() const { return m_kinds; }
    const std::optional<DiscogsImportContext> &context() const { return m_context; }
    qint64 kindIndex() const { return m_kindIndex; }
    qint64 page() const { return m_page; }
    const std::optional<qint64> &expectedTotal() const { return m_expectedTotal; }
    const QList<DiscogsImportPageStamp> &downloadedPages() const { return m_downloadedPages; }
    // The whole state as it would be written now.
    DiscogsImportCheckpoint snapshot() const;

    // --- The window's edits ------------------------------------------------------
    // Each assigns and announces; the window then calls persistChoices().
    void setSelected(const QSet<QUuid> &selected);
    void setEntrySelected(const QUuid &id, bool selected);
    void setLinks(const QHash<QUuid, QUuid> &links);
    // Links the entry to an existing copy, or drops its link with none.
    void setLink(const QUuid &entry, const std::optional<QUuid> &copy);
    // Sets both barcode fields of the entry's copy (empty: leave the copy's
    // own); false when the entry is no longer in the preview.
    bool setBarcode(const QUuid &entry, const QString &barcode);
    void setReviewMusic(bool reviewMusic);
    // "Return to Preview": clears the receipt (kept aside for an import that
    // changes nothing) and saves.
    void dismissReceipt();
    // The window's own failure line of an import it ran.
    void setError(const std::optional<QString> &error);

    // --- File -----------------------------------------------------------------------
    // Reads the file once and reconciles it with `existing`; `done` runs when
    // the read is over (also when it refused at once).
    void restore(const LibraryDocument &existing, Done done = {});
    // Asks for the current state to be written; returns at once.
    void persistChoices();
    // Writes the current state; `done` learns whether the newest state is in
    // the file (true without a file, false with an unreadable one).
    void checkpoint(Answer done);
    // Stops a running task and saves; the window closes only on true.
    void close(Answer done);
    // Deletes the file and empties the preview; refused (done at once) while
    // running or saving.
    void discard(Done done = {});
    // Empties the preview in memory; nothing while running.
    void reset();
    // Records the receipt of a committed import (or keeps the earlier one
    // when it changed nothing), takes the imported entries out of the
    // selection, reconciles with `after` and saves.
    void finishImport(const LibraryDocument &before, const LibraryDocument &after, Done done = {});

    // --- Download and edition details ---------------------------------------------
    // Downloads the lists (`kinds` only when the preview has none yet) page by
    // page, classifying against `existing`; verifies a saved or interrupted
    // preview first. Returns at once; refuses silently in the busy states.
    void start(const DiscogsClient &client, const QList<DiscogsImportKind> &kinds, const LibraryDocument &existing);
    // Looks up country and barcodes of every release of a complete preview
    // (with `retryOnly`, only the failed ones). Returns at once.
    void fetchIdentifiers(const DiscogsClient &client, bool retryOnly);
    // Cancels the running task; the preview then needs verification.
    void pause();

Q_SIGNALS:
    void changed();

private:
    struct Run;
    void announce() { Q_EMIT changed(); }
    void reconcile(const LibraryDocument &document);
    void adopt(const DiscogsImportCheckpoint &checkpoint);
    void writeNext();
    void whenSaved(Answer done);
    void beginRun(const DiscogsClient &client, bool download, bool retryOnly, const LibraryDocument &existing);
    // Saves, then goes on with `next` unless the run ended or the save failed.
    void saveThen(const std::shared_ptr<Run> &run, std::function<void()> next);
    // Download steps.
    void readAccount(const std::shared_ptr<Run> &run);
    void fetchPage(const std::shared_ptr<Run> &run);
    void receivePage(const std::shared_ptr<Run> &run, const DiscogsImportPage &page);
    // Verification steps; `then` runs when every saved page matched.
    void verify(const std::shared_ptr<Run> &run, std::function<void()> then);
    void verifyPage(const std::shared_ptr<Run> &run, qsizetype index, std::function<void()> then);
    // Edition-detail steps.
    void lookUp(const std::shared_ptr<Run> &run);
    void lookUpNext(const std::shared_ptr<Run> &run);
    bool isCurrent(const std::shared_ptr<Run> &run) const;
    void fail(const std::shared_ptr<Run> &run, const std::optional<RemoteError> &error, const QString &message);
    void endRun(const std::shared_ptr<Run> &run);

    const Clock &m_clock;
    QString m_path;
    std::shared_ptr<DiscogsImportCheckpointStore> m_store;
    std::unique_ptr<QThreadPool> m_worker;

    QList<DiscogsImportEntry> m_entries;
    QSet<QUuid> m_selected;
    QSet<QUuid> m_known;
    QSet<QUuid> m_matches;
    bool m_running = false;
    bool m_complete = false;
    std::optional<QString> m_error;
    QString m_progress;
    bool m_started = false;
    QMap<qint64, DiscogsEditionIdentifiers> m_identifiers;
    QHash<QUuid, QUuid> m_links;
    QMap<qint64, QString> m_failures;
    std::optional<DiscogsImportReceipt> m_receipt;
    // The receipt "Return to Preview" put aside, shown again after an import
    // that changed nothing.
    std::optional<DiscogsImportReceipt> m_earlierReceipt;
    bool m_reviewMusic = true;
    bool m_saving = false;
    bool m_loaded = true;
    std::optional<QString> m_saveError;
    bool m_needsVerification = false;

    bool m_writing = false; // the one save outstanding
    bool m_dirty = false;
    QList<Answer> m_waiting; // checkpoint() callers of the running save
    bool m_unreadableCheckpoint = false;
    QList<DiscogsImportPageStamp> m_downloadedPages;
    std::optional<DiscogsImportContext> m_context;
    QList<DiscogsImportKind> m_kinds;
    qint64 m_kindIndex = 0;
    qint64 m_page = 1;
    std::optional<qint64> m_expectedTotal;
    std::shared_ptr<Run> m_run;
    quint64 m_generation = 0;
};

} // namespace sleevebox
