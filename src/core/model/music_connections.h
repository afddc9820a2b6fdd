#pragma once

#include "core/model/connected_record.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace sleevebox {

class RecordItem;

// The other copies of the collection that share an artist or label identity,
// an unverified name or a genre with a copy.
namespace MusicConnections {

// Every other copy with at least one reason, more reasons first, then by
// artist in localized standard order, then by id text.
QList<ConnectedRecord> records(const RecordItem &record, const QList<RecordItem> &in);

} // namespace MusicConnections

// The outside music store's web search.
namespace AppleMusicLinks {

// The store's search for the non-empty ones of artist and title; `region` is
// used lower-cased when it is two letters, "us" otherwise.
QUrl search(const QString &artist, const QString &title, const QString &region);

// The region of the current locale, "US" when it has none.
QString currentRegion();

} // namespace AppleMusicLinks

} // namespace sleevebox
