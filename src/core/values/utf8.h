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

} // namespace sleevebox::Utf8
