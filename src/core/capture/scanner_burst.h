#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// Recognises the key bursts of a hand-held barcode scanner that types like a
// keyboard: digits at most 0.08 s apart, ended by Return or a line feed, with
// 8, 12, 13 or 14 digits. A person typing is slower, so every key of theirs
// starts a new burst.
class ScannerBurst {
public:
    static constexpr double maximumGap = 0.08;
    static constexpr int maximumDigits = 14;

    // `characters` of one key press at `time` (seconds); a completed code or nothing.
    std::optional<QString> receive(const QString &characters, double time);
    void reset();

    const QString &digits() const { return m_digits; }
    std::optional<double> lastTime() const { return m_lastTime; }
    bool overflow() const { return m_overflow; }

private:
    QString m_digits;
    std::optional<double> m_lastTime;
    bool m_overflow = false;
};

} // namespace sleevebox
