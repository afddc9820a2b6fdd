/*
 * Reads a box name from a link and holds it until it can be shown. Both link forms pass the same
 * text checks and strict URL parsing, then have their scheme, host, user, port and remaining parts
 * tested before name() decodes the single item. The web link carries that item in its fragment,
 * the program's own link in its query. BoxLinkNavigation runs a received URL through
 * nativeLocation() in receive(), and open() later moves the pending name to the presented one.
 */
#include "core/library/box_location_link.h"

#include "core/library/saved_box.h"
#include "core/library/storage_text.h"
#include "core/values/text.h"

#include <QStringDecoder>
#include <QUrlQuery>

namespace sleevebox::BoxLocationLink {

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Percent-decodes strictly: the bytes must be UTF-8.
std::optional<QString> decoded(const QString &encoded)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(encoded.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() is meaningful only after
    // it. "%FF" becomes the single byte FF, which is not UTF-8, and is refused.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QUrl> parsed(const QString &text)
{
    // The raw text is tested before QUrl sees it, so length and escapes are judged as received.
    if (!validURLText(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool hasNoUser(const QUrl &url)
{
    return url.userName(QUrl::FullyEncoded).isEmpty() && url.password(QUrl::FullyEncoded).isEmpty()
        && !url.authority(QUrl::FullyEncoded).contains(u'@');
}

} // namespace

bool validURLText(const QString &text)
{
    // The limit counts bytes, not characters: a letter such as "é" takes two.
    if (text.toUtf8().size() > maximumLinkBytes)
        return false;
    if (StorageText::containsControlCharacter(text))
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        // The length test comes first so that the two digits are not read past the end. "%4" at
        // the end of the text is refused, "%41" is accepted.
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
    }
    return true;
}

std::optional<QString> name(const QString &encoded)
{
    QString plain = encoded;
    // This has to happen before decoding. A real plus sign arrives as "%2B" and is still encoded
    // here, so it stays a plus.
    plain.replace(u'+', QStringLiteral("%20"));
    // Split as a query, with every item still encoded: decoding is ours.
    const QUrlQuery query(plain);
    // Because items stay encoded, a name containing "%26" is not split at its "&".
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    if (items.size() != 1)
        return std::nullopt;
    const std::optional<QString> key = decoded(items.first().first);
    if (!key || *key != u"location")
        return std::nullopt;
    // QUrlQuery gives no "=" and an empty value alike; an item needs its "=".
    const QStringList parts = plain.split(u'&');
    if (parts.size() != 1 || !parts.first().contains(u'='))
        return std::nullopt;
    const std::optional<QString> value = decoded(items.first().second);
    if (!value || Text::isBlank(*value) || Text::characterCount(*value) > SavedBox::maximumNameLength
        || StorageText::containsControlCharacter(*value))
        return std::nullopt;
    return value;
}

std::optional<QString> location(const QString &text)
{
    const std::optional<QUrl> url = parsed(text);
    if (!url)
        return std::nullopt;
    if (url->scheme().toLower() != u"https" || url->host().toLower() != SavedBox::mobileWebHost().toLower())
        return std::nullopt;
    // A port of -1 means that the link names none; 443 is the https default written out.
    if (!hasNoUser(*url) || (url->port() != -1 && url->port() != 443))
        return std::nullopt;
    const QString path = url->path(QUrl::FullyEncoded);
    // The name must be in the fragment, so a link with a query is refused even if its fragment is
    // good.
    if ((!path.isEmpty() && path != u"/") || url->hasQuery() || !url->hasFragment())
        return std::nullopt;
    return name(url->fragment(QUrl::FullyEncoded));
}

std::optional<QString> nativeLocation(const QString &text)
{
    if (std::optional<QString> mobile = location(text))
        return mobile;
    const std::optional<QUrl> url = parsed(text);
    if (!url)
        return std::nullopt;
    if (url->scheme().toLower() != u"sleevebox" || url->host().toLower() != u"box")
        return std::nullopt;
    // Here it is the reverse of the web link: a query is required, and a path, port or fragment is
    // refused.
    if (!url->path(QUrl::FullyEncoded).isEmpty() || !hasNoUser(*url) || url->port() != -1 || url->hasFragment()
        || !url->hasQuery())
        return std::nullopt;
    return name(url->query(QUrl::FullyEncoded));
}

} // namespace sleevebox::BoxLocationLink

namespace sleevebox {

// A link without a usable name returns false and leaves an earlier pending name in place.
bool BoxLinkNavigation::receive(const QUrl &url)
{
    std::optional<QString> name = BoxLocationLink::nativeLocation(url.toString(QUrl::FullyEncoded));
    if (!name)
        return false;
    pendingLocation = std::move(name);
    return true;
}

void BoxLinkNavigation::open(bool libraryLoaded)
{
    if (!libraryLoaded || presentedLocation || !pendingLocation)
        return;
    presentedLocation = std::move(pendingLocation);
    // A moved-from optional still holds a value. Without the reset, a later open() would present a
    // leftover string.
    pendingLocation.reset();
}

} // namespace sleevebox
