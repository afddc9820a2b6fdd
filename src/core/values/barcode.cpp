/*
 * Extracts the number characters of a text and derives from them the codes to look up. Plain ASCII
 * takes a direct loop; other text is split into grapheme clusters. The candidates are built on the
 * extracted digits, so spaces and hyphens in the input do not matter.
 */
#include "core/values/barcode.h"

#include "core/values/text.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace sleevebox::Barcode {

namespace {

// The text must not be empty, since text[0] is read unchecked; an unpaired surrogate comes back as
// its own code unit.
char32_t firstCodePoint(QStringView text)
{
    if (text.size() >= 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

} // namespace

QString digits(QStringView text)
{
    QString result;
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        result.reserve(text.size());
        for (QChar c : text) {
            if (c >= u'0' && c <= u'9')
                result.append(c);
        }
        return result;
    }

    // A character is a user-perceived one (a digit with a combining keycap mark
    // is one character); it counts as a number when its first scalar does.
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    qsizetype start = 0;
    while (start < owned.size()) {
        qsizetype end = finder.toNextBoundary();
        // A negative boundary means the finder has no more, so the rest becomes the last cluster
        // and the loop ends.
        if (end < 0)
            end = owned.size();
        const QStringView cluster = QStringView(owned).mid(start, end - start);
        if (Text::isNumeric(firstCodePoint(cluster)))
            result.append(cluster);
        start = end;
    }
    return result;
}

QStringList normalizedCandidates(QStringView text)
{
    const QString codeDigits = digits(text);
    if (codeDigits.isEmpty())
        return {};
    const qsizetype count = Text::characterCount(codeDigits);
    if (count != 8 && count != 12 && count != 13 && count != 14)
        return { codeDigits };

    QStringList result { codeDigits };
    QString variant;
    // 012345678905 is followed by 0012345678905, and 0012345678905 by 012345678905, so either form
    // leads to the other. Codes of 8 or 14 digits get no variant.
    if (count == 12)
        variant = u'0' + codeDigits;
    else if (count == 13 && codeDigits.startsWith(u'0'))
        variant = codeDigits.mid(1);
    if (!variant.isEmpty() && !result.contains(variant))
        result.append(variant);
    return result;
}

} // namespace sleevebox::Barcode
