#pragma once

#include "core/replica/phone_cloud_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// One recovery checkpoint: the snapshot head it names and when it was made.
// Built only through make(), so every point holds a valid head and a date at
// or after 1970-01-01 00:00 UTC.
class PhoneCloudRecoveryPoint {
public:
    // invalid for a head that is not 64 lower-case hexadecimal characters or a
    // date that is not finite or lies before 1970.
    static Result<PhoneCloudRecoveryPoint, PhoneCloudError> make(const QString &head, Timestamp createdAt);

    const QString &head() const { return m_head; }
    Timestamp createdAt() const { return m_createdAt; }

    friend bool operator==(const PhoneCloudRecoveryPoint &, const PhoneCloudRecoveryPoint &) = default;

private:
    PhoneCloudRecoveryPoint(QString head, Timestamp createdAt)
        : m_head(std::move(head))
        , m_createdAt(createdAt)
    { }
    QString m_head;
    Timestamp m_createdAt;
};

// One page of checkpoints as the server delivered them.
class PhoneCloudRecoveryPage {
public:
    static constexpr qsizetype maximumPoints = 50;
    static constexpr qsizetype maximumCursorBytes = 1'048'576;

    // invalid for more than 50 points, two points with one head, or a cursor
    // that is empty or longer than 1,048,576 bytes.
    static Result<PhoneCloudRecoveryPage, PhoneCloudError> make(
        const QList<PhoneCloudRecoveryPoint> &points, const std::optional<QByteArray> &cursor);
    // Whether a cursor may be sent or kept: 1 to 1,048,576 bytes.
    static bool validCursor(const QByteArray &cursor);

    const QList<PhoneCloudRecoveryPoint> &points() const { return m_points; }
    // Nothing on the last page.
    const std::optional<QByteArray> &cursor() const { return m_cursor; }

    friend bool operator==(const PhoneCloudRecoveryPage &, const PhoneCloudRecoveryPage &) = default;

private:
    PhoneCloudRecoveryPage(QList<PhoneCloudRecoveryPoint> points, std::optional<QByteArray> cursor)
        : m_points(std::move(points))
        , m_cursor(std::move(cursor))
    { }
    QList<PhoneCloudRecoveryPoint> m_points;
    std::optional<QByteArray> m_cursor;
};

} // namespace sleevebox
