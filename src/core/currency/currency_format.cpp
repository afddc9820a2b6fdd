/*
 * Turns decimals and days into locale-styled text through ICU's C formatters. Both decimal
 * functions send the digits to ICU through one shared helper; they differ in how they set up the
 * formatter and in what a failure gives, plain digits with the code in one case and nothing in the
 * other. Each keeps its last formatter in a thread-local slot, so no lock is needed and no
 * formatter is shared between threads. The day function opens a new formatter on every call.
 */
#include "core/currency/currency_format.h"

#include <unicode/udat.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

namespace sleevebox::CurrencyFormat {

namespace {

// ICU handles must be released with their own close function, not with delete. unique_ptr skips
// the deleter for a null handle, so a failed open needs no cleanup.
struct NumberFormatCloser {
    void operator()(UNumberFormat *format) const { unum_close(format); }
};
using NumberFormat = std::unique_ptr<UNumberFormat, NumberFormatCloser>;

struct DateFormatCloser {
    void operator()(UDateFormat *format) const { udat_close(format); }
};

// QString and ICU both hold UTF-16, so only the pointer type changes. The pointer belongs to the
// string and is valid only while that string lives unchanged.
const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

std::optional<QString> formatDecimal(UNumberFormat *format, const Decimal &value)
{
    const QByteArray digits = value.toUtf8();
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = unum_formatDecimal(format, digits.constData(), int32_t(digits.size()), buffer,
        int32_t(std::size(buffer)), nullptr, &status);
    // ICU returns the length the whole text needs, even when it exceeds the buffer: 300 units are
    // refused here rather than cut short. Exactly 256 units fit but leave no room for a
    // terminator, so the string is built from the length.
    if (U_FAILURE(status) || length < 0 || length > int32_t(std::size(buffer)))
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

QByteArray localeId(const QLocale &locale)
{
    // "C" has no ICU counterpart; its conventions are those of en_US_POSIX.
    if (locale.language() == QLocale::C)
        return QByteArrayLiteral("en_US_POSIX");
    return locale.name().toUtf8();
}

} // namespace

QString amount(const Decimal &value, const QString &code, const QLocale &locale)
{
    // Opening a formatter costs many times the formatting (a list paints a
    // price per row): each thread keeps the last one it opened.
    struct Kept {
        QByteArray localeId;
        QString code;
        NumberFormat format;
    };
    thread_local Kept kept;
    if (!value.isNaN()) {
        const QByteArray id = localeId(locale);
        if (!kept.format || kept.localeId != id || kept.code != code) {
            // Dropping the old formatter first leaves the slot empty if opening fails, so the next
            // call tries again.
            kept.format.reset();
            UErrorCode status = U_ZERO_ERROR;
            NumberFormat format(unum_open(UNUM_CURRENCY, nullptr, 0, id.constData(), nullptr, &status));
            if (U_SUCCESS(status)) {
                unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, utf16(code), int32_t(code.size()), &status);
                unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
            }
            if (U_SUCCESS(status))
                kept = Kept { id, code, std::move(format) };
        }
        // Checked again because opening the formatter or setting its currency may have failed
        // above. That case, a NaN and a failed formatting all end in the plain text below.
        if (kept.format && kept.localeId == id && kept.code == code) {
            if (auto text = formatDecimal(kept.format.get(), value))
                return *text;
        }
    }
    return value.toString() + u' ' + code;
}

std::optional<QString> fixed(const Decimal &value, const char *localeId, int fractionDigits)
{
    if (value.isNaN())
        return std::nullopt;
    // Opening a formatter costs many times the formatting (a report formats
    // thousands of amounts): each thread keeps the last one it opened.
    struct Kept {
        std::string localeId;
        int fractionDigits = -1;
        NumberFormat format;
    };
    thread_local Kept kept;
    if (!kept.format || kept.localeId != localeId || kept.fractionDigits != fractionDigits) {
        kept.format.reset();
        UErrorCode status = U_ZERO_ERROR;
        NumberFormat format(unum_open(UNUM_DECIMAL, nullptr, 0, localeId, nullptr, &status));
        if (U_FAILURE(status))
            return std::nullopt;
        // Equal minimum and maximum fix the number of digits: with 2, the value 1234.5 is padded
        // with a zero, and 0.125 rounds half to even to 0.12.
        unum_setAttribute(format.get(), UNUM_MIN_FRACTION_DIGITS, fractionDigits);
        unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, fractionDigits);
        unum_setAttribute(format.get(), UNUM_ROUNDING_MODE, UNUM_ROUND_HALFEVEN);
        unum_setAttribute(format.get(), UNUM_GROUPING_USED, 1);
        kept = Kept { localeId, fractionDigits, std::move(format) };
    }
    return formatDecimal(kept.format.get(), value);
}

QString day(Timestamp date, const QLocale &locale)
{
    static const QString utc = QStringLiteral("UTC");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UDateFormat, DateFormatCloser> format(udat_open(
        UDAT_NONE, UDAT_MEDIUM, localeId(locale).constData(), utf16(utc), int32_t(utc.size()), nullptr, 0, &status));
    if (U_SUCCESS(status)) {
        UChar buffer[128];
        // ICU counts dates in milliseconds since 1970, so one day of 86,400 seconds is passed as
        // 86,400,000.
        const int32_t length = udat_format(
            format.get(), date.unixSeconds() * 1000.0, buffer, int32_t(std::size(buffer)), nullptr, &status);
        if (U_SUCCESS(status) && length >= 0 && length <= int32_t(std::size(buffer)))
            return QString(reinterpret_cast<const QChar *>(buffer), length);
    }
    // Without a usable ICU text the day is still shown, in the form 2024-01-05.
    return date.toDateTime().date().toString(Qt::ISODate);
}

} // namespace sleevebox::CurrencyFormat
