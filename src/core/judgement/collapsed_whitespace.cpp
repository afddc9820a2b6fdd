/*
 * Copies text one code point at a time, holding each run of white space back until a further
 * visible character proves it is not trailing.
 */
#include "core/judgement/collapsed_whitespace.h"

#include "core/values/text.h"

namespace sleevebox {

QString collapsedWhitespace(QStringView text)
{
    QString result;
    result.reserve(text.size());
    bool pendingSpace = false;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        char32_t c = text[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < text.size() && text[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[i++].unicode());
        if (Text::isWhitespaceOrNewline(c)) {
            // Stays false while nothing has been written, which drops leading white space; a run
            // at the end is never written.
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result.append(u' ');
            pendingSpace = false;
        }
        result.append(text.mid(start, i - start));
    }
    return result;
}

} // namespace sleevebox
