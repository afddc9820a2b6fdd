/*
 * Asks ICU for the display name of a region code and lists ICU's ISO country codes. Both name
 * lookups share nameInLocale(), which lets only plain codes through and turns each kind of ICU
 * non-answer into nullopt.
 */
#include "core/lookup/region_names.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <array>

namespace sleevebox::RegionNames {

namespace {

// Only plain codes reach ICU: any other text would be parsed as a locale id
// with variants or keywords and could name something else.
std::optional<QByteArray> regionCode(const QString &code)
{
    // isLetter() alone would accept letters of other scripts, so the bound 0x80 keeps this to
    // ASCII and toLatin1() below loses nothing.
    const bool letters = code.size() == 2
        && std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
    const bool digits
        = code.size() == 3 && std::all_of(code.cbegin(), code.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!letters && !digits)
        return std::nullopt;
    return code.toUpper().toLatin1();
}

std::optional<QString> nameInLocale(const QString &code, const QByteArray &localeId)
{
    const std::optional<QByteArray> region = regionCode(code);
    if (!region)
        return std::nullopt;
    // "de" becomes "und_DE", a locale id with undetermined language, so that ICU sees only a
    // region.
    const QByteArray subject = QByteArrayLiteral("und_") + *region;
    std::array<UChar, 256> buffer {};
    UErrorCode status = U_ZERO_ERROR;
    // A name too long for the buffer sets a failure status and so counts as no name. The text is
    // read by length, so it needs no terminating null.
    const int32_t length = uloc_getDisplayCountry(
        subject.constData(), localeId.constData(), buffer.data(), int32_t(buffer.size()), &status);
    // ICU answers an unknown region with the code itself.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    const QString result = QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), length);
    if (result.compare(QLatin1String(*region), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return result;
}

} // namespace

std::optional<QString> name(const QString &code, const QLocale &locale)
{
    return nameInLocale(code, locale.name().toLatin1());
}

std::optional<QString> englishName(const QString &code)
{
    return nameInLocale(code, QByteArrayLiteral("en_US"));
}

const QList<QString> &isoRegionCodes()
{
    static const QList<QString> codes = [] {
        QList<QString> result;
        // ICU's array ends with a null pointer, which stops the loop.
        for (const char *const *code = uloc_getISOCountries(); code && *code; ++code)
            result.append(QString::fromLatin1(*code));
        std::sort(result.begin(), result.end());
        return result;
    }();
    return codes;
}

} // namespace sleevebox::RegionNames
