#include "core/remote/discogs_artist_credit.h"

#include "core/values/text.h"

#include <QRegularExpression>

namespace sleevebox {

DiscogsArtistCredit DiscogsArtistCredit::decode(const JsonObjectReader &in)
{
    return { in.required<QString>("name"), in.optional<QString>("anv"), in.optional<QString>("join") };
}

DiscogsReleaseArtistCredits DiscogsReleaseArtistCredits::decode(const JsonObjectReader &in)
{
    return { in.required<qint64>("id"), in.required<QList<DiscogsArtistCredit>>("artists") };
}

QString DiscogsArtistCredit::withoutNumericSuffix(const QString &name)
{
    static const QRegularExpression numericSuffix(QStringLiteral(" \\((?:[2-9]|[1-9][0-9]+)\\)$"));
    return Text::trimmed(name).remove(numericSuffix);
}

std::optional<QString> DiscogsReleaseArtistCredits::displayName() const
{
    if (artists.isEmpty())
        return std::nullopt;
    QString text;
    for (qsizetype i = 0; i < artists.size(); ++i) {
        const DiscogsArtistCredit &artist = artists[i];
        QString name = Text::trimmed(artist.anv.value_or(QString()));
        if (name.isEmpty())
            name = DiscogsArtistCredit::withoutNumericSuffix(artist.name);
        if (name.isEmpty())
            return std::nullopt;
        text += name;
        if (i == artists.size() - 1)
            break;
        const QString join = Text::trimmed(artist.join.value_or(QString()));
        if (join == u",")
            text += QStringLiteral(", ");
        else
            text += u' ' + (join.isEmpty() ? QStringLiteral("&") : join) + u' ';
    }
    return text;
}

} // namespace sleevebox
