/*
 * Decides whether a text can serve as a storage name, refusing unsuitable text instead of altering
 * it.
 */
#include "core/library/storage_text.h"

#include "core/values/text.h"

#include <QChar>

namespace sleevebox::StorageText {

bool containsControlCharacter(QStringView text)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        char32_t c = text[i].unicode();
        // A pair is joined before its category is looked up: U+E0001 is a format character, but
        // its two halves alone count as surrogates and would pass.
        if (QChar::isHighSurrogate(c) && i + 1 < length && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

bool isCleanLevel(const QString &text, qsizetype maximumLength)
{
    return !text.isEmpty() && Text::trimmed(text) == text && Text::characterCount(text) <= maximumLength
        && !containsControlCharacter(text);
}

} // namespace sleevebox::StorageText
