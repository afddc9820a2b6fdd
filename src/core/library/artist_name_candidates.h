#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <stop_token>

namespace sleevebox {

// The copies the artist name review offers beside its seeds: spellings of the
// seeds' credited artists, copies with the seeds' provider identities, and
// ticked copies; every copy when all artists are shown.
namespace ArtistNameCandidates {

struct Request {
    QString search; // as typed, not trimmed
    bool allArtists = false;
    QSet<QUuid> selected;

    friend bool operator==(const Request &, const Request &) = default;
};

// Candidates among `originals` that contain the search text, by effective
// artist sort name in the localized standard order, ties by id text. Pure;
// empty once `stop` is requested.
QList<RecordItem> filtered(
    const QList<RecordItem> &originals, const QSet<QUuid> &seedIDs, const Request &request, std::stop_token stop = {});

} // namespace ArtistNameCandidates

} // namespace sleevebox
