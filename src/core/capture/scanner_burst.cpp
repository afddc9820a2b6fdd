/*
 * Collects digit keys one at a time and hands back a barcode when Return or a line feed ends a
 * burst of accepted length.
 */
#include "core/capture/scanner_burst.h"

namespace sleevebox {

std::optional<QString> ScannerBurst::receive(const QString &characters, double time)
{
    // Runs before the key is examined, so it covers the ending key too: after a last digit at
    // 1.00, Return at 1.20 finds no digits left.
    if (m_lastTime && (time < *m_lastTime || time - *m_lastTime > maximumGap))
        reset();

    if (characters == u"\r" || characters == u"\n") {
        std::optional<QString> code;
        const qsizetype length = m_digits.size();
        // A 15th digit leaves m_digits at 14, an accepted length, so only m_overflow refuses that
        // burst.
        if (!m_overflow && (length == 8 || length == 12 || length == 13 || length == 14))
            code = m_digits;
        reset();
        return code;
    }
    if (characters.size() == 1 && characters.front() >= u'0' && characters.front() <= u'9') {
        m_lastTime = time;
        // Longer than any barcode: the whole burst is refused at its end.
        if (m_digits.size() >= maximumDigits)
            m_overflow = true;
        else
            m_digits.append(characters);
        return std::nullopt;
    }
    reset();
    return std::nullopt;
}

void ScannerBurst::reset()
{
    m_digits.clear();
    m_lastTime.reset();
    m_overflow = false;
}

} // namespace sleevebox
