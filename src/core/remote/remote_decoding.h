#pragma once

#include "core/remote/remote_error.h"
#include "core/values/coding_error.h"
#include "core/values/json_reader.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox {

// A reply of `service` that did not decode, as the error the caller sees.
RemoteError replyDecodingError(const QString &service, const CodingError &error);
// Data of `service` that decoded but broke a stored limit.
RemoteError replyLimitError(const QString &service, const CodingError &error);

// The token tree of a reply, under the node budget the library files have:
// dense input such as "[0,0,...]" is refused instead of costing twelve times
// its size.
CodingResult<JsonTree> parseReplyTree(const QByteArray &body);

// Parses `body` and runs `decodeRoot` on its root value. A syntax error, or a
// CodingError thrown by the decoder, becomes the error of the result; nothing
// partial is returned.
template <class F>
auto decodeReply(const QByteArray &body, const QString &service, F &&decodeRoot)
    -> RemoteResult<std::invoke_result_t<F, const JsonValueReader &>>
{
    const auto tree = parseReplyTree(body);
    if (!tree)
        return replyDecodingError(service, tree.error());
    auto decoded = decodeJsonWith(tree.value(), std::forward<F>(decodeRoot));
    if (!decoded)
        return replyDecodingError(service, decoded.error());
    return std::move(decoded).value();
}

// A lenient integer: a JSON integer, or else a text of plain decimal digits;
// anything else gives nothing and never fails.
std::optional<qint64> lenientInteger(const std::optional<JsonValueReader> &value);

} // namespace sleevebox
