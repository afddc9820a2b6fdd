/*
 * Converts between a QUrl and the text that a WebAddress keeps.
 */
#include "core/model/web_address.h"

#include "core/values/json_reader.h"

namespace sleevebox {

WebAddress::WebAddress(const std::optional<QUrl> &url)
{
    if (!url)
        return;
    m_text = url->toString(QUrl::FullyEncoded);
    // Null text means no address, so a given url must never leave the text null.
    if (m_text.isNull())
        m_text = QStringLiteral("");
}

std::optional<QUrl> WebAddress::url() const
{
    if (!isPresent())
        return std::nullopt;
    return QUrl(m_text);
}

WebAddress WebAddress::decode(const JsonValueReader &value)
{
    WebAddress address;
    address.m_text = value.toUrlText();
    return address;
}

} // namespace sleevebox
