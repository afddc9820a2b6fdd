#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace sleevebox {

// Strict, padded standard base64 (RFC 4648): only the alphabet, "=" padding to
// a multiple of four and nothing else, no blanks or line breaks. Nothing for
// any other text.
std::optional<QByteArray> strictBase64(QByteArrayView text);
std::optional<QByteArray> strictBase64(QStringView text);

// The padded standard base64 text of `bytes` written at `out`, which has room
// for 4 characters per 3 bytes begun; returns the end of the text.
char *writeBase64(QByteArrayView bytes, char *out);

} // namespace sleevebox
