/*
 * Builds a web search link from artist, title and region, and derives a region from a locale. The
 * region result can go straight into search, which replaces unusable codes with "us".
 */
#include "core/lookup/apple_music_links.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace sleevebox {

QUrl AppleMusicLinks::search(const QString &artist, const QString &title, const QString &region)
{
    QStringList parts;
    for (const QString &part : { artist, title }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    // isLetter accepts letters of any script, so the limit of 128 is needed to keep the path
    // segment ASCII.
    const bool twoLetters = region.size() == 2 && region.at(0).isLetter() && region.at(1).isLetter()
        && region.at(0).unicode() < 128 && region.at(1).unicode() < 128;
    const QString path = twoLetters ? region.toLower() : u"us"_s;
    // Every byte but the unreserved ones is encoded, so "+" travels as "%2B"
    // and never reads as a space.
    const QByteArray term = QUrl::toPercentEncoding(parts.join(u' '));
    QUrl url(u"https://music.apple.com/"_s + path + u"/search"_s);
    // The term is already encoded, so "A+B" arrives as "A%2BB"; strict mode keeps the URL from
    // reinterpreting it.
    url.setQuery(u"term="_s + QString::fromLatin1(term), QUrl::StrictMode);
    return url;
}

QString AppleMusicLinks::region(const QLocale &locale)
{
    if (locale.territory() == QLocale::AnyTerritory)
        return u"US"_s;
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.isEmpty() ? u"US"_s : code;
}

} // namespace sleevebox
