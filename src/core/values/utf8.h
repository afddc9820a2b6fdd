#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace sleevebox::Utf8 {

// The length of the well-formed UTF-8 sequence that starts at `p` (a lead
// byte of 0x80 or more), or 0 when it is not one: overlong forms, encoded
// surrogates, code points past U+10FFFF and cut-off sequences are refused.
int sequenceLength(const uchar *p, const uchar *end);

// The offset of the first byte that is not part of well-formed UTF-8, or -1.
qsizetype firstInvalidByte(QByteArrayView bytes);

// The UTF-8 form of one code point (not a surrogate) written at `out`, which
// has room for four bytes; returns the end of what was written.
inline char *write(char *out, char32_t c)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace sleevebox::Utf8
