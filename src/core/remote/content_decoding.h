#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <variant>

namespace sleevebox {

// Undoes the content coding of a reply body ourselves rather than through
// Qt, which passes a truncated compressed stream on as a shorter body without
// an error. The transport asks for gzip and deflate only.
namespace ContentDecoding {

// What the transport sends as "Accept-Encoding".
inline constexpr QByteArrayView acceptedEncodings = "gzip, deflate";

enum class Failure {
    // Corrupt, truncated, followed by other data, or an unknown coding.
    undecodable,
    // The decoded body grew past the limit.
    tooLarge,
};

// `encoding` is the reply's "Content-Encoding" header (empty for none). The
// decoded body, or why there is none; never a part of a body.
std::variant<QByteArray, Failure> decode(QByteArrayView encoding, const QByteArray &body, qint64 limit);

} // namespace ContentDecoding

} // namespace sleevebox
