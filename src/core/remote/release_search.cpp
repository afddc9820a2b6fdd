/*
 * Turns the typed terms of a release search into the form each of two services takes: one query
 * string for MusicBrainz, and a list of name and value items for Discogs. Both methods start from
 * the same fields and leave out a pair whose value is empty, so an unset field does not narrow the
 * search. The MusicBrainz values are escaped because they sit inside a query syntax, while the
 * Discogs values stay raw and still need percent-encoding when an address is built from them.
 */
#include "core/remote/release_search.h"

#include "core/values/text.h"

#include <QTextBoundaryFinder>

namespace sleevebox {

namespace {

// An empty word, given for no format and for other, makes the query leave out the format term.
QString musicBrainzWord(std::optional<MediaFormat> format)
{
    if (!format)
        return QString();
    switch (*format) {
    case MediaFormat::vinyl:
        return QStringLiteral("Vinyl");
    case MediaFormat::cd:
        return QStringLiteral("CD");
    case MediaFormat::sacd:
        return QStringLiteral("SACD");
    case MediaFormat::miniDisc:
        return QStringLiteral("MiniDisc");
    case MediaFormat::dvdAudio:
        return QStringLiteral("DVD-Audio");
    case MediaFormat::bluRayAudio:
        return QStringLiteral("Blu-ray");
    case MediaFormat::cassette:
        return QStringLiteral("Cassette");
    case MediaFormat::digital:
        return QStringLiteral("Digital Media");
    case MediaFormat::other:
        return QString();
    }
    return QString();
}

// Kept apart from musicBrainzWord because the spellings differ: miniDisc is "Minidisc" here and
// digital is "File".
QString discogsWord(std::optional<MediaFormat> format)
{
    if (!format)
        return QString();
    switch (*format) {
    case MediaFormat::vinyl:
        return QStringLiteral("Vinyl");
    case MediaFormat::cd:
        return QStringLiteral("CD");
    case MediaFormat::sacd:
        return QStringLiteral("SACD");
    case MediaFormat::miniDisc:
        return QStringLiteral("Minidisc");
    case MediaFormat::dvdAudio:
        return QStringLiteral("DVD-Audio");
    case MediaFormat::bluRayAudio:
        return QStringLiteral("Blu-ray");
    case MediaFormat::cassette:
        return QStringLiteral("Cassette");
    case MediaFormat::digital:
        return QStringLiteral("File");
    case MediaFormat::other:
        return QString();
    }
    return QString();
}

// The characters the search syntax gives a meaning; a user's text must not
// turn into operators.
bool isQuerySyntax(QStringView grapheme)
{
    static const QString special = QStringLiteral("+-!(){}[]^\"~*?:\\/&|");
    // A grapheme of several code units, such as a question mark with a combining accent, does not
    // count as syntax and stays unescaped.
    return grapheme.size() == 1 && special.contains(grapheme.front());
}

// Puts a backslash before each syntax character and copies the rest, so AC/DC becomes AC\/DC.
QString escaped(const QString &value)
{
    QString result;
    result.reserve(value.size() + 8);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype start = 0;
    // Each boundary closes the grapheme begun at start; -1 means the text is used up.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(value).mid(start, end - start);
        if (isQuerySyntax(grapheme))
            result += u'\\';
        result += grapheme;
        start = end;
    }
    return result;
}

} // namespace

// Inside the initializers the bare names mean the parameters, not the fields. The parameter order
// also differs from the field order, with label fourth here but declared first.
ReleaseSearch::ReleaseSearch(const QString &artist, const QString &title, const QString &catalogNumber,
    const QString &label, std::optional<MediaFormat> format)
    : label(Text::trimmed(label))
    , artist(Text::trimmed(artist))
    , title(Text::trimmed(title))
    , catalogNumber(Text::trimmed(catalogNumber))
    , format(format)
{ }

bool ReleaseSearch::isEmpty() const
{
    // Tests for blank rather than empty, because fields set directly have not been trimmed.
    return Text::isBlank(artist) && Text::isBlank(title) && Text::isBlank(catalogNumber) && Text::isBlank(label);
}

QString ReleaseSearch::musicBrainzQuery() const
{
    // The order here is the order of the terms: artist Can with format cd gives artist:"Can" AND
    // format:"CD".
    const QueryItems pairs = {
        { QStringLiteral("artist"), artist },
        { QStringLiteral("release"), title },
        { QStringLiteral("catno"), catalogNumber },
        { QStringLiteral("label"), label },
        { QStringLiteral("format"), musicBrainzWord(format) },
    };
    QStringList terms;
    for (const auto &[name, value] : pairs) {
        if (value.isEmpty())
            continue;
        // The wildcard works only outside quotes and unescaped, so vinyl bypasses the general
        // branch, which would look for the word Vinyl itself.
        if (name == u"format" && format == MediaFormat::vinyl)
            terms.append(QStringLiteral("format:*vinyl"));
        else
            terms.append(name + u":\"" + escaped(value) + u'"');
    }
    return terms.join(QStringLiteral(" AND "));
}

QueryItems ReleaseSearch::discogsQueryItems() const
{
    const QueryItems pairs = {
        { QStringLiteral("artist"), artist },
        { QStringLiteral("release_title"), title },
        { QStringLiteral("catno"), catalogNumber },
        { QStringLiteral("label"), label },
        { QStringLiteral("format"), discogsWord(format) },
    };
    QueryItems items;
    for (const auto &pair : pairs) {
        if (!pair.second.isEmpty())
            items.append(pair);
    }
    return items;
}

} // namespace sleevebox
