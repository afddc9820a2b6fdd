/*
 * Checks the values of a checkpoint or a page before constructing it, so that an object from
 * either make() keeps the limits its class states.
 */
#include "core/replica/phone_cloud_recovery_point.h"

#include "core/replica/phone_cloud_snapshot.h"

#include <QSet>

#include <cmath>

namespace sleevebox {

Result<PhoneCloudRecoveryPoint, PhoneCloudError> PhoneCloudRecoveryPoint::make(const QString &head, Timestamp createdAt)
{
    const double unixSeconds = createdAt.unixSeconds();
    // NaN and positive infinity both pass a plain "less than 0" test, so finiteness is asked for
    // separately.
    if (!PhoneCloudSnapshot::validHash(head) || !std::isfinite(createdAt.secondsSinceReferenceDate())
        || !std::isfinite(unixSeconds) || unixSeconds < 0)
        return PhoneCloudError::invalid;
    return PhoneCloudRecoveryPoint(head, createdAt);
}

bool PhoneCloudRecoveryPage::validCursor(const QByteArray &cursor)
{
    return !cursor.isEmpty() && cursor.size() <= maximumCursorBytes;
}

Result<PhoneCloudRecoveryPage, PhoneCloudError> PhoneCloudRecoveryPage::make(
    const QList<PhoneCloudRecoveryPoint> &points, const std::optional<QByteArray> &cursor)
{
    if (points.size() > maximumPoints || (cursor && !validCursor(*cursor)))
        return PhoneCloudError::invalid;
    QSet<QString> heads;
    for (const PhoneCloudRecoveryPoint &point : points) {
        // One repeated head refuses the whole page; the duplicate is not dropped silently.
        if (heads.contains(point.head()))
            return PhoneCloudError::invalid;
        heads.insert(point.head());
    }
    return PhoneCloudRecoveryPage(points, cursor);
}

} // namespace sleevebox
