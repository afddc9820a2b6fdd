#pragma once

#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_remote_head.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox {

// How the cloud collection is laid out on the server and the checked
// conversions between its rows and the replica's values. Every reader checks
// the whole value before any of it is used.
namespace PgCloudRecords {

inline constexpr QStringView collectionZone = u"SleeveboxCollection";
inline constexpr QStringView contentZone = u"SleeveboxContent";
inline constexpr QStringView recoveryZone = u"SleeveboxRecovery";
inline constexpr QStringView headName = u"head";
inline constexpr QStringView headType = u"SBCollectionHead";
// Restore points live in a zone of their own, which older readers of the
// collection zone never see: one row per head, named by the head's hash.
inline constexpr QStringView restoreZone = u"SleeveboxRestore";
inline constexpr QStringView restorePointType = u"SBRestorePoint";
// The application the server's collection belongs to: another one reads as
// another account.
inline constexpr QStringView applicationID = u"app.zq8.Sleevebox";
inline constexpr qint64 protocolVersion = 1;
inline constexpr qsizetype maximumFieldsBytes = 1'048'576;
inline constexpr qsizetype maximumCursorBytes = 1'048'576;

struct HeadValue {
    QString head;
    qint64 generation = 0;
};

// The head record's fields: {"generation":…,"protocolVersion":1,"snapshot":…}.
QByteArray headFields(const HeadValue &value);
// unsupported for another record type or protocol version; invalid for any
// other fault (not strict JSON, an invalid hash, a generation below 1).
PhoneCloudResult<HeadValue> validateHead(QStringView type, const QByteArray &fields);
// A restore point's fields have the head record's form: the snapshot the
// collection went back to and that snapshot's generation. The same checks,
// for the restore point's type.
PhoneCloudResult<HeadValue> validateRestorePoint(QStringView type, const QByteArray &fields);

// The head's server fields as the replica keeps them: the record's identity
// and the change tag it was read with.
QByteArray serverFields(qint64 changeTag);
// invalid unless the bytes are exactly what serverFields() writes.
PhoneCloudResult<qint64> changeTag(const QByteArray &serverFields);

// What saving an upload's head needs: the fields and the change tag the row
// must still hold (nothing for the collection's first head).
struct HeadSave {
    QByteArray fields;
    std::optional<qint64> expectedTag;
};
// invalid for an invalid head or generation; without server fields a
// generation other than 1 or a base head; with them generation 1, a missing or
// invalid base head, or server fields that are not ours.
PhoneCloudResult<HeadSave> headSave(const QString &head, qint64 generation, const std::optional<QString> &baseHead,
    const std::optional<QByteArray> &serverFields);
// The replica's head for a stored row.
PhoneCloudResult<PhoneCloudRemoteHead> receipt(QStringView type, const QByteArray &fields, qint64 changeTag);

// Where the next page of recovery points starts: after this point in the order
// (created_at DESC, head).
struct RecoveryCursor {
    double createdAt = 0;
    QString head;
    friend bool operator==(const RecoveryCursor &, const RecoveryCursor &) = default;
};
// {"createdAt":…,"head":…}
QByteArray encodeCursor(const RecoveryCursor &cursor);
// invalid for empty or oversized bytes, other keys, an invalid head or a date
// that is not finite or lies before 1970.
PhoneCloudResult<RecoveryCursor> decodeCursor(const QByteArray &bytes);

} // namespace PgCloudRecords

} // namespace sleevebox
