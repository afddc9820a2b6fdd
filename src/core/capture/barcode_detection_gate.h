#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// Turns a stream of single barcode reads into confirmed codes: a code counts
// only after `requiredHits` identical, well-formed reads (8, 12, 13 or 14
// numeric characters), each at most `maximumInterval` seconds after the one
// before. Reads no clock: every read carries its own time in seconds.
class BarcodeDetectionGate {
public:
    // Hits below 1 count as 1; a negative or NaN interval as 0.
    BarcodeDetectionGate(int requiredHits, double maximumInterval);

    // The confirmed code, trimmed, or nothing. A malformed read clears the series.
    std::optional<QString> observe(const QString &value, double at);
    // Empties the gate; the configuration stays.
    void reset();

    int requiredHits() const { return m_requiredHits; }
    double maximumInterval() const { return m_maximumInterval; }
    const QString &lastValue() const { return m_lastValue; }
    std::optional<double> lastSeen() const { return m_lastSeen; }
    int hitCount() const { return m_hitCount; }

    // 8, 12, 13 or 14 characters, every one numeric.
    static bool isWellFormed(QStringView code);

private:
    int m_requiredHits;
    double m_maximumInterval;
    QString m_lastValue;
    std::optional<double> m_lastSeen;
    int m_hitCount = 0;
};

// The gate for a camera that keeps running after a code was delivered: the
// delivered code is ignored while it stays in view, and becomes deliverable
// again once a frame without any code arrives `rearmInterval` seconds after
// the last read.
class ContinuousBarcodeDetectionGate {
public:
    ContinuousBarcodeDetectionGate(int requiredHits, double maximumInterval, double rearmInterval);

    // `value` absent: a frame in which no code was read.
    std::optional<QString> observe(const std::optional<QString> &value, double at);
    void reset();

    const BarcodeDetectionGate &detectionGate() const { return m_detectionGate; }
    double rearmInterval() const { return m_rearmInterval; }
    const QString &lastDelivered() const { return m_lastDelivered; }
    std::optional<double> lastSeen() const { return m_lastSeen; }

private:
    BarcodeDetectionGate m_detectionGate;
    double m_rearmInterval;
    QString m_lastDelivered;
    std::optional<double> m_lastSeen;
};

} // namespace sleevebox
