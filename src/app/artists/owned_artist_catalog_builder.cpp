/*
 * Keeps one accepted catalogue in step with the model's records. start() returns if the running
 * build or the accepted catalogue already matches, then tries to patch the catalogue through
 * follow(), and only then runs a full build on the thread pool. The result returns to this
 * object's thread, is checked against the model once more, and is either accepted or dropped with
 * outdated(). m_running marks the one build whose result still counts.
 */
#include "app/artists/owned_artist_catalog_builder.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

// The state a build was started for. Holding the records keeps their buffer shared, so a later
// write to the model's list detaches it and isSharedWith() turns false.
struct OwnedArtistCatalogBuilder::Running {
    std::stop_source stop;
    QList<RecordItem> records;
    qint64 revision = 0;
};

OwnedArtistCatalogBuilder::OwnedArtistCatalogBuilder(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_build([](const QList<RecordItem> &records, std::stop_token stop) {
        return OwnedArtistCatalog::build(records, std::move(stop));
    })
{ }

OwnedArtistCatalogBuilder::~OwnedArtistCatalogBuilder()
{
    stop();
}

// Does not wait for the worker, which keeps what it needs alive through its own captures. It emits
// nothing either; start() reports the building state.
void OwnedArtistCatalogBuilder::stop()
{
    if (m_running)
        m_running->stop.request_stop();
    m_running.reset();
}

// isSharedWith() compares buffers, not items, so this is cheap for any library size. Before the
// first acceptance m_revision is empty and equals no revision.
bool OwnedArtistCatalogBuilder::isCurrent() const
{
    return m_revision == m_model.historyRevision() && m_acceptedRecords.isSharedWith(m_model.records());
}

bool OwnedArtistCatalogBuilder::follow()
{
    if (!m_revision)
        return false;
    std::optional<QList<OwnedArtistGroup>> followed
        = OwnedArtistCatalog::follow(m_artists, m_acceptedRecords, m_model.records(), m_followLimit);
    if (!followed)
        return false;
    // The names of the artists built again are measured by the view's delegate.
    releaseOffMainThread(std::exchange(m_artists, std::move(*followed)));
    m_acceptedRecords = m_model.records();
    m_revision = m_model.historyRevision();
    Q_EMIT accepted();
    return true;
}

void OwnedArtistCatalogBuilder::start()
{
    const QList<RecordItem> &records = m_model.records();
    const qint64 revision = m_model.historyRevision();
    if (m_running && m_running->revision == revision && m_running->records.isSharedWith(records))
        return;
    if (!m_running && isCurrent())
        return;
    if (!m_running && follow())
        return;
    // Read before stop() clears m_running, so replacing a running build does not announce
    // buildingChanged(true) twice.
    const bool wasBuilding = isBuilding();
    stop();
    auto running = std::make_shared<Running>();
    running->records = records;
    running->revision = revision;
    m_running = running;
    if (!wasBuilding)
        Q_EMIT buildingChanged(true);
    // The worker gets value copies only; nothing it reads changes under it.
    using Built = std::pair<QList<OwnedArtistGroup>, QHash<QString, int>>;
    QtConcurrent::run(QThreadPool::globalInstance(),
        [build = m_build, measure = m_measure, records = running->records, token = running->stop.get_token()] {
            // The token is tested again after the build, to spare a stopped one the measuring.
            Built built { build(records, token), {} };
            if (measure && !token.stop_requested())
                built.second = measure(built.first);
            return built;
        })
        .then(this, [this, running](QFuture<Built> done) {
            // A newer start() has put another object in m_running, so a late result is recognised
            // by its pointer and ignored.
            if (running != m_running || running->stop.stop_requested() || done.resultCount() == 0)
                return;
            // Cleared before the signals, so their handlers see isBuilding() as false and may call
            // start() again.
            m_running.reset();
            // The catalogue of 50,000 copies is freed off the main thread.
            Built built = done.takeResult();
            QList<OwnedArtistGroup> artists = std::move(built.first);
            if (running->revision != m_model.historyRevision() || !running->records.isSharedWith(m_model.records())) {
                releaseOffMainThread(std::move(artists));
                releaseOffMainThread(std::move(built.second));
                Q_EMIT buildingChanged(false);
                Q_EMIT outdated();
                return;
            }
            // The catalogue, widths, revision and records are all replaced before the signals, so
            // a listener sees a matching set.
            releaseOffMainThread(std::exchange(m_artists, std::move(artists)));
            releaseOffMainThread(std::exchange(m_nameWidths, std::move(built.second)));
            m_revision = running->revision;
            m_acceptedRecords = running->records;
            Q_EMIT buildingChanged(false);
            Q_EMIT accepted();
        });
}

} // namespace sleevebox
