#include "core/values/strict_base64.h"

#include <QString>

namespace sleevebox {

namespace {

template <class Char> bool isStrictBase64(const Char *text, qsizetype size)
{
    if (size % 4 != 0)
        return false;
    qsizetype padding = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = text[i];
        const bool alphabet
            = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=')
            ++padding;
        else if (!alphabet || padding > 0)
            return false;
    }
    return padding <= 2;
}

} // namespace

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    if (!isStrictBase64(text.data(), text.size()))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(text.data(), text.size()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return std::move(decoded.decoded);
}

std::optional<QByteArray> strictBase64(QStringView text)
{
    if (!isStrictBase64(text.utf16(), text.size()))
        return std::nullopt;
    return strictBase64(QByteArrayView(text.toLatin1()));
}

} // namespace sleevebox
