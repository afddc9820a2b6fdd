#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace sleevebox::MusicBrainzSearchParser {

// The releases of a MusicBrainz release search or disc-id answer as
// candidates, one per release in answer order. A release without a "barcode"
// key carries `fallbackBarcode`. An answer that does not have the expected
// shape fails whole.
RemoteResult<QList<LookupCandidate>> candidates(
    const QByteArray &body, const QString &fallbackBarcode, const RemoteEndpoints &endpoints);

// The year of a release date: its first four characters as a whole number.
std::optional<qint64> releaseYear(const std::optional<QString> &date);

} // namespace sleevebox::MusicBrainzSearchParser
