/*
 * Asks ICU for a currency's long name in a locale and filters out answers that are not real names,
 * so that a caller gets either a name or nothing.
 */
#include "core/values/currency_names.h"

#include <unicode/ucurr.h>

#include <algorithm>
#include <string>

namespace sleevebox::CurrencyNames {

std::optional<QString> localizedName(const QString &code, const QLocale &locale)
{
    // Only three plain letters reach ICU.
    if (code.size() != 3 || !std::all_of(code.cbegin(), code.cend(), [](QChar c) {
            return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        }))
        return std::nullopt;
    // ICU gets the upper-case form, so dkk and DKK lead to the same name.
    const std::u16string upper = code.toUpper().toStdU16String();
    const QByteArray localeId = locale.name().toLatin1();
    UBool isChoiceFormat = false;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    const UChar *name = ucurr_getName(reinterpret_cast<const UChar *>(upper.c_str()), localeId.constData(),
        UCURR_LONG_NAME, &isChoiceFormat, &length, &status);
    // ICU answers a code it cannot name with the code itself.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name || length <= 0)
        return std::nullopt;
    // The explicit length bounds the copy into a QString, so the result does not depend on ICU's
    // buffer.
    const QString result = QString::fromUtf16(reinterpret_cast<const char16_t *>(name), length);
    // Ignoring case matters here: for a lower-case input, ICU's echo is in upper case.
    if (result.compare(code, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return result;
}

} // namespace sleevebox::CurrencyNames
