#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace sleevebox {

class JsonValueReader;

// A record's web address kept as the text it is saved as. A parsed QUrl takes
// several times the room of its text on every copy, while most addresses are
// only saved and compared; readers parse it where they use it.
class WebAddress {
public:
    // No address.
    WebAddress() = default;
    explicit WebAddress(const std::optional<QUrl> &url);

    bool isPresent() const { return !m_text.isNull(); }
    // Parsed again on each call; equal to the address that was stored.
    std::optional<QUrl> url() const;
    // The address as the library file holds it (fully encoded).
    const QString &text() const { return m_text; }

    // A stored address must parse (JsonValueReader::toUrlText).
    static WebAddress decode(const JsonValueReader &value);

    friend bool operator==(const WebAddress &a, const WebAddress &b)
    {
        return a.isPresent() == b.isPresent() && a.m_text == b.m_text;
    }
    friend bool operator!=(const WebAddress &a, const WebAddress &b) { return !(a == b); }

private:
    // Null when absent; an address that writes as no text is present and empty.
    QString m_text;
};

} // namespace sleevebox
