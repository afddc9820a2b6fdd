/*
 * Helpers for reading service replies: they parse a body within a node budget, word coding errors
 * as RemoteErrors, and read integers that may arrive as text.
 */
#include "core/remote/remote_decoding.h"

#include "core/values/text.h"

namespace sleevebox {

namespace {

// Builds "path: description underlying", leaving out the path or the underlying text when it is
// empty.
QString errorDetail(const CodingError &error)
{
    QString text = error.debugDescription();
    if (!error.underlyingDescription().isEmpty())
        text += u' ' + error.underlyingDescription();
    if (!error.codingPath().isEmpty())
        text = error.codingPath() + u": " + text;
    return text;
}

} // namespace

CodingResult<JsonTree> parseReplyTree(const QByteArray &body)
{
    return JsonTree::parse(body, JsonTree::nodeBudget(body.size()));
}

RemoteError replyDecodingError(const QString &service, const CodingError &error)
{
    return RemoteError::decoding(service, errorDetail(error));
}

RemoteError replyLimitError(const QString &service, const CodingError &error)
{
    return RemoteError::invalidData(
        service + u" returned data beyond the limits the library can store (" + errorDetail(error) + u").");
}

// Both 12 and "12" give 12. An absent value, a boolean, null, an array or an object gives nothing,
// so a caller cannot tell absent from unusable.
std::optional<qint64> lenientInteger(const std::optional<JsonValueReader> &value)
{
    if (!value)
        return std::nullopt;
    if (value->type() == JsonTree::Type::number)
        return value->wholeNumber();
    if (value->type() == JsonTree::Type::string)
        return Text::parseInt64(value->toString());
    return std::nullopt;
}

} // namespace sleevebox
