#include "core/query/artist_alphabet.h"

#include "core/values/text.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The first user-perceived character, with its combining marks.
QString firstCharacter(const QString &text)
{
    if (text.size() <= 1)
        return text;
    // Below the combining marks (U+0300) no character joins the one before it
    // but a line feed after a carriage return: the first character is the
    // grapheme, found without the finder's pass over the whole text.
    const char16_t lead = text.at(0).unicode();
    const char16_t next = text.at(1).unicode();
    if (lead < 0x300 && next < 0x300 && !(lead == u'\r' && next == u'\n'))
        return text.left(1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

std::weak_ordering compareParts(const QString &lhsName, const QString &lhsLetter, int lhsRank, const QString &rhsName,
    const QString &rhsLetter, int rhsRank)
{
    if (lhsLetter == rhsLetter)
        return Text::localizedCompare(lhsName, rhsName);
    if (lhsRank != rhsRank)
        return lhsRank <=> rhsRank;
    return Text::localizedCompare(lhsLetter, rhsLetter);
}

} // namespace

const QStringList &ArtistAlphabet::letters()
{
    static const QStringList alphabet = [] {
        QStringList result;
        for (const QChar letter : u"ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C6\u00D8\u00C5"_s)
            result.append(QString(letter));
        return result;
    }();
    return alphabet;
}

QString ArtistAlphabet::letter(const QString &name)
{
    // Composed first, so that "a" with a combining ring is the letter å.
    const QString first = firstCharacter(Text::trimmed(name).normalized(QString::NormalizationForm_C));
    if (first.isEmpty() || !Text::isUnicodeLetter(QStringView(first).toUcs4().value(0)))
        return catchAll();
    const QString upper = Text::uppercased(first);
    if (letters().contains(upper))
        return upper;
    const QString plain = firstCharacter(Text::folded(upper, Text::Fold::diacriticInsensitive, Text::posixLocale()));
    // Folding never empties a letter in practice; keep the letter if it did.
    return plain.isEmpty() ? firstCharacter(upper) : plain;
}

int ArtistAlphabet::rank(const QString &letter)
{
    if (letter == catchAll())
        return -1;
    const qsizetype position = letters().indexOf(letter);
    return position >= 0 ? int(position) : int(letters().size());
}

std::weak_ordering ArtistAlphabet::compare(const QString &lhs, const QString &rhs)
{
    const QString lhsLetter = letter(lhs);
    const QString rhsLetter = letter(rhs);
    return compareParts(lhs, lhsLetter, rank(lhsLetter), rhs, rhsLetter, rank(rhsLetter));
}

ArtistAlphabet::SortKey ArtistAlphabet::SortKey::make(const QString &name)
{
    SortKey key;
    key.name = name;
    key.letter = ArtistAlphabet::letter(name);
    key.rank = ArtistAlphabet::rank(key.letter);
    return key;
}

std::weak_ordering ArtistAlphabet::SortKey::compare(const SortKey &other) const
{
    return compareParts(name, letter, rank, other.name, other.letter, other.rank);
}

} // namespace sleevebox
