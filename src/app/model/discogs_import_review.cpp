/*
 * Sets up a review object with a one-thread worker pool and, when given a path, a checkpoint
 * store. The review steps themselves keep no choices and fetch nothing: the setters have empty
 * bodies, and the steps that take a callback answer it at once. A caller waiting for an answer
 * therefore goes on without delay.
 */
#include "app/model/discogs_import_review.h"

#include "app/model/app_model.h"
#include "app/model/discogs_import_actions.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/remote/discogs_client.h"

#include <QThreadPool>

namespace sleevebox {

struct DiscogsImportReview::Run { };

DiscogsImportReview::DiscogsImportReview(const QString &path, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_path(path)
    , m_worker(std::make_unique<QThreadPool>())
{
    // One thread makes the pool's tasks run one after another, never side by side.
    m_worker->setMaxThreadCount(1);
    // Without a path there is no store, and m_loaded keeps its initial value.
    if (!path.isEmpty()) {
        m_store = std::make_shared<DiscogsImportCheckpointStore>(path);
        m_loaded = false;
    }
}

// Waits for running tasks, so none outlives the members it may use.
DiscogsImportReview::~DiscogsImportReview() { m_worker->waitForDone(); }

DiscogsClient DiscogsImportReview::makeClient(AppModel &model) { return model.discogsImport().client(); }

// Always an empty checkpoint, whatever was set before.
DiscogsImportCheckpoint DiscogsImportReview::snapshot() const { return {}; }
void DiscogsImportReview::setSelected(const QSet<QUuid> &) { }
void DiscogsImportReview::setEntrySelected(const QUuid &, bool) { }
void DiscogsImportReview::setLinks(const QHash<QUuid, QUuid> &) { }
void DiscogsImportReview::setLink(const QUuid &, const std::optional<QUuid> &) { }
void DiscogsImportReview::setReviewMusic(bool) { }
void DiscogsImportReview::dismissReceipt() { }
void DiscogsImportReview::setError(const std::optional<QString> &) { }
void DiscogsImportReview::restore(const LibraryDocument &, Done done) { if (done) done(); }
void DiscogsImportReview::persistChoices() { }
// Reports success before returning. The callback is not checked here, as it is for Done, so it
// must be callable.
void DiscogsImportReview::checkpoint(Answer done) { done(true); }
void DiscogsImportReview::close(Answer done) { done(true); }
void DiscogsImportReview::discard(Done done) { if (done) done(); }
void DiscogsImportReview::reset() { }
void DiscogsImportReview::finishImport(const LibraryDocument &, const LibraryDocument &, Done done) { if (done) done(); }
void DiscogsImportReview::start(const DiscogsClient &, const QList<DiscogsImportKind> &, const LibraryDocument &) { }
void DiscogsImportReview::fetchIdentifiers(const DiscogsClient &, bool) { }
void DiscogsImportReview::pause() { }

} // namespace sleevebox
