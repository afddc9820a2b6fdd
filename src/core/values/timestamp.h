#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <optional>

namespace sleevebox {

class Clock;

// A point in time as stored files hold it: the seconds (with fraction) since
// 2001-01-01T00:00:00Z, kept exactly as read so that a round trip through a
// file compares equal. QDateTime (millisecond precision) is only for display
// and calendar arithmetic.
class Timestamp {
public:
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double unixReferenceOffset = 978307200.0;

    // The reference date 2001-01-01T00:00:00Z.
    constexpr Timestamp() = default;
    constexpr explicit Timestamp(double secondsSinceReferenceDate)
        : m_seconds(secondsSinceReferenceDate)
    { }

    static Timestamp fromDateTime(const QDateTime &dateTime);
    static Timestamp fromUnixSeconds(double seconds);
    static Timestamp now(const Clock &clock);

    // The library date rule for text: "yyyy-MM-ddTHH:mm:ss" followed by "Z" or a
    // sign with four digits ("+0100"); no fraction, no colon in the zone.
    // Anything else, and a moment outside the years 1 to 9999 in UTC, gives nothing.
    static std::optional<Timestamp> fromIso8601(QStringView text);
    // An internet date-time as web services send it: the same, and also a zone
    // written with a colon ("-07:00"). Stored files keep the stricter rule above.
    static std::optional<Timestamp> fromInternetDateTime(QStringView text);

    // The dates a file or reply may hold: the years 1 to 9999 in UTC, which
    // every conversion (QDateTime, ISO 8601 text) can represent. Readers refuse
    // anything outside, so no later step converts an impossible date.
    static constexpr double earliestStoredSeconds = -63113904000.0; // 0001-01-01T00:00:00Z
    static constexpr double endOfStoredSeconds = 252423993600.0; // 10000-01-01T00:00:00Z, excluded

    constexpr double secondsSinceReferenceDate() const { return m_seconds; }
    double unixSeconds() const { return m_seconds + unixReferenceOffset; }
    bool isFinite() const;
    // Within the years 1 to 9999 (so also finite).
    constexpr bool isInStoredRange() const
    {
        return m_seconds >= earliestStoredSeconds && m_seconds < endOfStoredSeconds;
    }

    // UTC, rounded to the millisecond; invalid outside the stored range.
    QDateTime toDateTime() const;
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, fraction dropped; empty outside the stored range.
    QString toIso8601() const;

    // this minus other, in seconds.
    double secondsSince(Timestamp other) const { return m_seconds - other.m_seconds; }
    Timestamp addingSeconds(double seconds) const { return Timestamp(m_seconds + seconds); }

    friend constexpr bool operator==(Timestamp a, Timestamp b) = default;
    friend constexpr std::partial_ordering operator<=>(Timestamp a, Timestamp b) = default;

private:
    double m_seconds = 0.0;
};

size_t qHash(Timestamp value, size_t seed = 0);

} // namespace sleevebox
