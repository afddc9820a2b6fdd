#include "core/lookup/barcode_check_digit.h"

#include "core/values/barcode.h"

#include <unicode/uchar.h>

#include <cmath>
#include <optional>

namespace sleevebox::Barcode {

namespace {

// The value of a digit-like character modulo 10, when it is a whole number.
// Only the last decimal place matters to the check, and numerals of other
// scripts can be large (a single character may stand for 10^12).
std::optional<int> wholeNumberLastDigit(char32_t c)
{
    const double value = u_getNumericValue(UChar32(c));
    if (value == U_NO_NUMERIC_VALUE || value < 0 || value != std::floor(value))
        return std::nullopt;
    return int(std::fmod(value, 10.0));
}

} // namespace

bool isValidGTIN(QStringView text)
{
    const QList<uint> code = digits(text).toUcs4();
    const qsizetype length = code.size();
    if (length != 8 && length != 12 && length != 13 && length != 14)
        return false;
    const double checkValue = u_getNumericValue(UChar32(code.last()));
    if (checkValue == U_NO_NUMERIC_VALUE || checkValue < 0 || checkValue != std::floor(checkValue))
        return false;

    int sum = 0;
    for (qsizetype position = 0; position < length - 1; ++position) {
        const char32_t c = code[length - 2 - position];
        if (const std::optional<int> digit = wholeNumberLastDigit(c))
            sum = (sum + *digit * (position % 2 == 0 ? 3 : 1)) % 10;
    }
    const int expected = (10 - sum) % 10;
    return checkValue == double(expected);
}

} // namespace sleevebox::Barcode
