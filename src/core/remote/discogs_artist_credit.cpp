/*
 * Reads the artist credits of a Discogs release and turns them into one line of text.
 * displayName() picks a name for each credit and puts separator() between neighbours: "A" with
 * join ",", "B" with join "feat." and then "C" give "A, B feat. C".
 */
#include "core/remote/discogs_artist_credit.h"

#include "core/values/text.h"

#include <QRegularExpression>

#include <algorithm>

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
    // Takes " (2)" and " (12)" off the end but leaves " (1)", and also a "(2)" with no space
    // before it.
    static const QRegularExpression numericSuffix(QStringLiteral(" \\((?:[2-9]|[1-9][0-9]+)\\)$"));
    return Text::trimmed(name).remove(numericSuffix);
}

QString DiscogsArtistCredit::separator(const QString &join)
{
    if (join.isEmpty())
        return QStringLiteral(" & ");
    const QString word = Text::trimmed(join);
    // Marks that close a name in running text take no space before them.
    const bool punctuation = !word.isEmpty() && std::all_of(word.cbegin(), word.cend(), [](QChar c) {
        return c == u',' || c == u';' || c == u':' || c == u'.';
    });
    // "feat." has letters besides its dot, so it keeps a space on both sides.
    return punctuation ? QString(word + u' ') : QString(u' ' + join + u' ');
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
        // One nameless credit voids the whole text rather than leaving a gap.
        if (name.isEmpty())
            return std::nullopt;
        text += name;
        // The last credit's join has nothing to lead to.
        if (i == artists.size() - 1)
            break;
        text += DiscogsArtistCredit::separator(Text::trimmed(artist.join.value_or(QString())));
    }
    return text;
}

} // namespace sleevebox
