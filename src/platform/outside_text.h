#pragma once

#include <QByteArray>
#include <QString>

namespace sleevebox {

// Texts from other programs and devices (D-Bus properties, CD-Text) are kept
// to at most 4 KiB of UTF-8, cut at a character boundary.
inline QString cappedOutsideText(const QString &text)
{
    constexpr qsizetype limit = 4096;
    if (text.size() * 3 <= limit)
        return text;
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return text;
    qsizetype end = limit;
    while (end > 0 && (uchar(bytes[end]) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

} // namespace sleevebox
