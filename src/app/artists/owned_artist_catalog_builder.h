#pragma once

#include "core/library/owned_artist_catalog.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sleevebox {

class AppModel;

// Builds the owned-artist catalogue of the app model's copies on the global
// thread pool, once per library revision; after a change of a few copies the
// accepted catalogue follows them instead, on the spot (only their artists
// are built again). A build whose revision or copies are
// no longer the model's is stopped and dropped, and the owner hears it is out
// of date (it starts again when its view is on screen); until a newer build is
// accepted the last accepted catalogue stays, so a view never blanks while a
// large library is rebuilt.
class OwnedArtistCatalogBuilder : public QObject {
    Q_OBJECT

public:
    using Build = std::function<QList<OwnedArtistGroup>(const QList<RecordItem> &, std::stop_token)>;

    // The most copies a change may touch (changed, or held by the artists it
    // touches) for the catalogue to follow it here rather than build anew.
    static constexpr qsizetype defaultFollowLimit = OwnedArtistCatalog::defaultFollowLimit;

    explicit OwnedArtistCatalogBuilder(AppModel &model, QObject *parent = nullptr);
    ~OwnedArtistCatalogBuilder() override;

    // Replaces OwnedArtistCatalog::build (tests hold a build at a gate).
    void setBuild(Build build) { m_build = std::move(build); }
    // Runs on the worker after each build: what a view measures of the
    // artists (the width of each name) is then ready with the catalogue.
    using Measure = std::function<QHash<QString, int>(const QList<OwnedArtistGroup> &)>;
    void setMeasure(Measure measure) { m_measure = std::move(measure); }
    // 0: every change is built anew (tests of the worker's road).
    void setFollowLimit(qsizetype limit) { m_followLimit = limit; }

    // Starts a build for the model's copies unless one for them runs or was accepted.
    void start();
    bool isBuilding() const { return bool(m_running); }
    // The accepted catalogue is of the model's copies as they are now.
    bool isCurrent() const;

    const QList<OwnedArtistGroup> &artists() const { return m_artists; }
    // The measure of the accepted catalogue; empty without one.
    const QHash<QString, int> &nameWidths() const { return m_nameWidths; }
    // The history revision of the accepted catalogue; none before the first.
    std::optional<qint64> revision() const { return m_revision; }

Q_SIGNALS:
    void accepted();
    void buildingChanged(bool building);
    // A build finished for copies the model no longer has and was dropped.
    void outdated();

private:
    struct Running;
    void stop();
    bool follow();

    AppModel &m_model;
    Build m_build;
    Measure m_measure;
    qsizetype m_followLimit = defaultFollowLimit;
    std::shared_ptr<Running> m_running;
    QList<RecordItem> m_acceptedRecords;
    QList<OwnedArtistGroup> m_artists;
    QHash<QString, int> m_nameWidths;
    std::optional<qint64> m_revision;
};

} // namespace sleevebox
