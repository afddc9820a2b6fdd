/*
 * Finds where bytes stop being well-formed UTF-8: the scan steps over ASCII itself and jumps each
 * longer sequence by the length its check returns.
 */
#include "core/values/utf8.h"

namespace sleevebox::Utf8 {

int sequenceLength(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    int length;
    uchar low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The lead narrows only the second byte: E0 9F BF would be U+07FF, which fits in two
        // bytes, so E0 needs A0 or more.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F; // no encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Comes before p[1] is read, so a cut-off sequence is not read past the end.
    if (end - p < length)
        return 0;
    if (p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return length;
}

qsizetype firstInvalidByte(QByteArrayView bytes)
{
    const auto *begin = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = begin + bytes.size();
    const uchar *p = begin;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequenceLength(p, end);
        // Adding a length of 0 would leave p in place and loop forever.
        if (length == 0)
            return p - begin;
        p += length;
    }
    return -1;
}

} // namespace sleevebox::Utf8
