#pragma once

#include "core/values/coding_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

namespace sleevebox {

// The dragged item of copies: the drag session of the run that made it and the
// copies in the order the list showed them.
struct RecordDragPayload {
    QUuid sessionID;
    QList<QUuid> recordIDs;

    // The one representation offered on a drag: the application identifier
    // followed by ".records", as a desktop MIME type.
    static const QString mimeType;
    // The largest payload read: the ids of 400,000 copies. Another program
    // may offer anything under the type.
    static constexpr qsizetype maximumBytes = 16 * 1024 * 1024;

    // {"recordIDs":[...],"sessionID":"..."}
    QByteArray toJson() const;
    // Both members required with their types; other members are ignored.
    // Bytes over maximumBytes are refused unread.
    static CodingResult<RecordDragPayload> fromJson(const QByteArray &bytes);

    friend bool operator==(const RecordDragPayload &, const RecordDragPayload &) = default;
};

} // namespace sleevebox
