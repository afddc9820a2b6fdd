#pragma once

#include "app/model/alert_message.h"
#include "app/scan/scan_services.h"
#include "core/lookup/entity_discography.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/music_metadata.h"
#include "core/remote/cancellation.h"
#include "core/remote/release_search.h"
#include "core/remote/remote_error.h"
#include "core/values/lookup_source.h"

#include <QObject>

#include <functional>
#include <memory>

namespace sleevebox {

class AppModel;
class BulkMusicReview;
struct BulkMusicEntry;
class Clock;
class MusicEntity;
class RecordItem;

// The record workspace's road to the music services and back: fetching the
// music data of a copy's linked edition, saving reviewed music data into the
// copy as one undoable change, and one page of a release search.
class MusicDataActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;
    static constexpr int searchPageSize = 50;

    MusicDataActions(AppModel &model, const Clock &clock, const ScanServices &services);
    ~MusicDataActions() override;

    // The data of the copy's linked edition at `source`; an error naming the
    // missing link when the copy has none there. Discogs gets the stored token
    // only while services are enabled.
    void loadMusicMetadata(const RecordItem &record, LookupSource source, const Cancellation &cancel,
        RemoteCallback<MusicMetadata> done);

    // `original` is the copy as the caller last saw it. Refused with an alert
    // when its music data or edition changed since, or the data breaks a limit;
    // silently (false) when the copy is gone. `done` is always called.
    void saveMusic(const MusicMetadata &music, const RecordItem &original, Done done);

    // The bulk music review of "MusicReview.json" in the support folder, made
    // on first use and kept for the life of the model.
    BulkMusicReview &musicReview();
    // Starts the review's run with loadMusicMetadata() as its loader; false when
    // the review refuses.
    bool startBulkMusicReview();
    // Writes the chosen fields of the ready entries as one undoable change
    // "Update Missing Music Data". Refused as a whole with an alert when any copy
    // is gone or changed since its snapshot; silently for an empty list or
    // repeated ids. A copy that already holds its entry's result (an apply whose
    // marking was lost) counts as applied.
    void applyBulkMusic(const QList<BulkMusicEntry> &entries, std::function<void(const ChangeOutcome &)> done);

    // One page (from 1) of 50 releases at one source; Discogs needs services
    // enabled and a stored token.
    void discoverReleases(const ReleaseSearch &search, LookupSource source, int page, const Cancellation &cancel,
        RemoteCallback<QList<LookupCandidate>> done);

    // One page of a linked artist's or label's discography at its provider
    // (Discogs, or else MusicBrainz), and one page of a Discogs master's
    // editions. Discogs gets the stored token only while services are
    // enabled; without one the requests go out unsigned.
    void discoverEntity(const MusicEntity &entity, qint64 cursor, const Cancellation &cancel,
        RemoteCallback<EntityDiscographyPage> done);
    void discoverEntityEditions(const EntityDiscographyEntry &master, qint64 cursor, const Cancellation &cancel,
        RemoteCallback<EntityDiscographyPage> done);
    // The releases holding the audio CD with this MusicBrainz disc id, as CDs.
    void lookupDisc(const QString &discID, const Cancellation &cancel, RemoteCallback<QList<LookupCandidate>> done);

private:
    std::optional<QString> discogsToken() const;

    AppModel &m_model;
    const Clock &m_clock;
    ScanServices m_services;
    RemoteEndpoints m_endpoints;
    std::unique_ptr<BulkMusicReview> m_musicReview;
};

} // namespace sleevebox
