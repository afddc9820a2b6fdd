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

} // namespace sleevebox
