#pragma once

#include "core/model/connected_record.h"

#include <QList>
#include <QString>

namespace sleevebox {

class RecordItem;

// The other copies of the collection that share an artist or label identity,
// an unverified name or a genre with a copy.
namespace MusicConnections {

// Every other copy with at least one reason, more reasons first, then by
// artist in localized standard order, then by id text.
QList<ConnectedRecord> records(const RecordItem &record, const QList<RecordItem> &in);

} // namespace MusicConnections

} // namespace sleevebox
