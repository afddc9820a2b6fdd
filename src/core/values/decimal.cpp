/*
 * Implements decimal arithmetic on a sign, a mantissa below 10^38 and a power-of-ten exponent,
 * with NaN as the result that cannot be represented. Operations first form an exact value, in 128
 * bits where it fits and in Wide where it does not; rounded then cuts it to 38 digits and
 * normalized brings it to its stored form. Division is the exception: it passes on a flag for the
 * remainder. Equality and hashing compare the stored parts directly, so results have to leave
 * through normalized or reuse parts that already did.
 */
#include "core/values/decimal.h"

#include <QHashFunctions>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace sleevebox {

namespace {

using U128 = Decimal::Mantissa;

// Fills 10^0 to 10^38. The multiplication after the last entry goes past 128 bits and wraps, but
// its result is not stored.
constexpr std::array<U128, 39> makePowersOfTen()
{
    std::array<U128, 39> powers {};
    U128 value = 1;
    for (auto &power : powers) {
        power = value;
        value *= 10;
    }
    return powers;
}

constexpr std::array<U128, 39> powerOfTen = makePowersOfTen();
// 10^38 is also below 2^127, which leaves room to add two mantissas or double a remainder within
// 128 bits.
constexpr U128 mantissaLimit = powerOfTen[38]; // mantissas stay below 10^38

// Zero counts as one digit, and anything from 10^38 up as 39. For 999 the count rises past 10 and
// 100, stops before 1000 and gives 3.
int digitCount(U128 value)
{
    int digits = 1;
    while (digits < 39 && value >= powerOfTen[digits])
        ++digits;
    return digits;
}

// An unsigned integer of up to 1280 bits for the intermediate results of
// aligning, multiplying and dividing before they are rounded to 38 digits.
struct Wide {
    static constexpr int capacity = 40;
    // The lowest 32 bits come first. Limbs at and above size must be zero, because add and
    // multiply read them as such, and the limb below size must not be zero, because compare
    // decides by size first.
    std::array<quint32, capacity> limbs {};
    int size = 0;

    static Wide from(U128 value)
    {
        Wide wide;
        while (value != 0) {
            wide.limbs[wide.size++] = quint32(value);
            value >>= 32;
        }
        return wide;
    }

    bool isZero() const { return size == 0; }
    bool isOdd() const { return size > 0 && (limbs[0] & 1) != 0; }

    void trim()
    {
        while (size > 0 && limbs[size - 1] == 0)
            --size;
    }

    void multiplySmall(quint32 factor)
    {
        quint64 carry = 0;
        for (int i = 0; i < size; ++i) {
            // A full limb times a full factor plus a full carry is (2^32 - 1) * 2^32, which still
            // fits in 64 bits.
            const quint64 product = quint64(limbs[i]) * factor + carry;
            limbs[i] = quint32(product);
            carry = product >> 32;
        }
        if (carry != 0 && size < capacity)
            limbs[size++] = quint32(carry);
    }

    void multiplyByPowerOfTen(int exponent)
    {
        // 10^9 is the largest power of ten that fits in 32 bits. An exponent of 20 becomes two
        // factors of 10^9 and one of 100.
        while (exponent >= 9) {
            multiplySmall(1000000000u);
            exponent -= 9;
        }
        if (exponent > 0)
            multiplySmall(quint32(powerOfTen[exponent]));
    }

    quint32 divideSmall(quint32 divisor)
    {
        quint64 remainder = 0;
        for (int i = size - 1; i >= 0; --i) {
            // Works from the top limb down. The remainder is smaller than the divisor, so each
            // quotient limb fits in 32 bits. Dividing by 10 this way returns the lowest decimal
            // digit.
            const quint64 current = (remainder << 32) | limbs[i];
            limbs[i] = quint32(current / divisor);
            remainder = current % divisor;
        }
        trim();
        return quint32(remainder);
    }

    int compare(const Wide &other) const
    {
        if (size != other.size)
            return size < other.size ? -1 : 1;
        for (int i = size - 1; i >= 0; --i) {
            if (limbs[i] != other.limbs[i])
                return limbs[i] < other.limbs[i] ? -1 : 1;
        }
        return 0;
    }

    void add(const Wide &other)
    {
        quint64 carry = 0;
        const int count = std::max(size, other.size);
        for (int i = 0; i < count; ++i) {
            const quint64 sum = quint64(limbs[i]) + (i < other.size ? other.limbs[i] : 0) + carry;
            limbs[i] = quint32(sum);
            carry = sum >> 32;
        }
        size = count;
        if (carry != 0 && size < capacity)
            limbs[size++] = quint32(carry);
    }

    // Requires *this >= other.
    void subtract(const Wide &other)
    {
        qint64 borrow = 0;
        for (int i = 0; i < size; ++i) {
            qint64 difference = qint64(limbs[i]) - (i < other.size ? other.limbs[i] : 0) - borrow;
            // A negative difference borrows 2^32 from the next limb up. Since the value is at
            // least as large as other, no borrow is left after the top limb.
            borrow = difference < 0 ? 1 : 0;
            if (difference < 0)
                difference += qint64(1) << 32;
            limbs[i] = quint32(difference);
        }
        trim();
    }

    static Wide multiply(const Wide &a, const Wide &b)
    {
        Wide product;
        for (int i = 0; i < a.size; ++i) {
            quint64 carry = 0;
            for (int j = 0; j < b.size; ++j) {
                // The largest possible sum, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so
                // it does not overflow.
                const quint64 current = quint64(a.limbs[i]) * b.limbs[j] + product.limbs[i + j] + carry;
                product.limbs[i + j] = quint32(current);
                carry = current >> 32;
            }
            product.limbs[i + b.size] = quint32(carry);
        }
        product.size = a.size + b.size;
        product.trim();
        return product;
    }

    // Long division by a divisor below 2^127; returns the remainder.
    U128 divide(U128 divisor)
    {
        Wide quotient;
        U128 remainder = 0;
        for (int bit = size * 32 - 1; bit >= 0; --bit) {
            // Brings down one bit at a time. Before the shift the remainder is below the divisor,
            // so doubling it stays below 2^128; this is where the limit on the divisor comes from.
            remainder = (remainder << 1) | ((limbs[bit / 32] >> (bit % 32)) & 1);
            if (remainder >= divisor) {
                remainder -= divisor;
                quotient.limbs[bit / 32] |= 1u << (bit % 32);
            }
        }
        quotient.size = size;
        quotient.trim();
        *this = quotient;
        return remainder;
    }

    bool fits() const { return compare(from(mantissaLimit)) < 0; }

    U128 toU128() const
    {
        // Reads only the lowest four limbs, so a larger value has to be reduced until fits() holds
        // first.
        U128 value = 0;
        for (int i = std::min(size, 4) - 1; i >= 0; --i)
            value = (value << 32) | limbs[i];
        return value;
    }
};

// Whether dropping a digit sequence rounds the kept part up.
bool roundsUp(int droppedDigit, bool droppedRest, bool keptIsOdd, Decimal::Rounding mode)
{
    if (mode == Decimal::Rounding::halfAwayFromZero)
        return droppedDigit >= 5;
    // On an exact half the kept digit decides: 2.5 stays 2 and 3.5 becomes 4. With 2.51 something
    // follows the 5, so it becomes 3.
    return droppedDigit > 5 || (droppedDigit == 5 && (droppedRest || keptIsOdd));
}

} // namespace

// Assembly of values from exact intermediate results; a friend of Decimal.
class DecimalMath {
public:
    // Stores the parts unchecked and narrows the exponent to 16 bits, so the caller must pass
    // parts that are already normalised.
    static Decimal raw(U128 mantissa, int exponent, bool negative)
    {
        Decimal value;
        value.m_mantissa = mantissa;
        value.m_exponent = qint16(exponent);
        value.m_negative = negative;
        return value;
    }

    // From an exact mantissa below 10^38: strips trailing zeros and brings the
    // exponent into range, or gives NaN on overflow or underflow.
    static Decimal normalized(U128 mantissa, int exponent, bool negative)
    {
        if (mantissa == 0)
            return Decimal();
        // Gives equal values equal parts: 1200 with exponent 0 becomes 12 with exponent 2, the
        // same as a value entered as 12 hundreds.
        while (mantissa % 10 == 0 && exponent < Decimal::maximumExponent) {
            mantissa /= 10;
            ++exponent;
        }
        while (exponent > Decimal::maximumExponent && mantissa * 10 < mantissaLimit) {
            mantissa *= 10;
            --exponent;
        }
        if (exponent > Decimal::maximumExponent)
            return Decimal::nan();
        if (exponent < Decimal::minimumExponent) {
            const int drop = Decimal::minimumExponent - exponent;
            if (drop > 38)
                return Decimal::nan(); // underflow
            // Splits off the first dropped digit from those after it. For 1275 with two digits to
            // drop, rest is 5, digit is 7 and kept is 12, which rounds up to 13.
            const U128 rest = mantissa % powerOfTen[drop - 1];
            U128 kept = mantissa / powerOfTen[drop - 1];
            const int digit = int(kept % 10);
            kept /= 10;
            if (roundsUp(digit, rest != 0, (kept & 1) != 0, Decimal::Rounding::halfEven))
                ++kept;
            if (kept == 0)
                return Decimal::nan(); // underflow: a non-zero value would read as zero
            // The exponent is now in range, so the second pass only strips zeros left by a carry:
            // 1995 without its last two digits becomes 20 and then 2.
            return normalized(kept, Decimal::minimumExponent, negative);
        }
        return raw(mantissa, exponent, negative);
    }

    // From an exact wide result (plus a flag for non-zero digits below it):
    // rounds half to even to 38 digits.
    static Decimal rounded(Wide value, int exponent, bool negative, bool sticky)
    {
        if (value.isZero())
            return Decimal();
        int droppedDigit = 0;
        bool droppedRest = sticky;
        while (!value.fits()) {
            // The previous digit must join the rest before it is replaced. Dropping the ending 52
            // takes the 2 first, then the 5 with a non-zero rest, which is more than half.
            droppedRest = droppedRest || droppedDigit != 0;
            droppedDigit = int(value.divideSmall(10));
            ++exponent;
        }
        U128 mantissa = value.toU128();
        if (roundsUp(droppedDigit, droppedRest, (mantissa & 1) != 0, Decimal::Rounding::halfEven))
            ++mantissa;
        // Rounding up 38 nines gives 10^38, one digit too many; dividing by ten is exact and
        // restores the limit.
        if (mantissa == mantissaLimit) {
            mantissa /= 10;
            ++exponent;
        }
        if (exponent > 100000 || exponent < -100000)
            return Decimal::nan();
        return normalized(mantissa, exponent, negative);
    }

    static Decimal add(const Decimal &a, const Decimal &b, bool negateB)
    {
        if (a.m_nan || b.m_nan)
            return Decimal::nan();
        const bool negativeB = negateB ? !b.m_negative : b.m_negative;
        if (b.m_mantissa == 0)
            return a;
        // Here b is already normalised and at most its sign changes, so its parts are reused
        // without another pass.
        if (a.m_mantissa == 0)
            return raw(b.m_mantissa, b.m_exponent, negativeB);

        // Both operands are brought to the smaller exponent. For 1.5 + 0.25, that is 15 with
        // exponent -1 and 25 with exponent -2, a is shifted by one to 150 and the sum is 175 with
        // exponent -2.
        const int exponent = std::min<int>(a.m_exponent, b.m_exponent);
        const int shiftA = a.m_exponent - exponent;
        const int shiftB = b.m_exponent - exponent;
        // Common case: aligned mantissas still fit in 128 bits.
        if (digitCount(a.m_mantissa) + shiftA <= 38 && digitCount(b.m_mantissa) + shiftB <= 38) {
            const U128 alignedA = a.m_mantissa * powerOfTen[shiftA];
            const U128 alignedB = b.m_mantissa * powerOfTen[shiftB];
            if (a.m_negative == negativeB) {
                const U128 sum = alignedA + alignedB; // below 2 * 10^38 < 2^128
                if (sum < mantissaLimit)
                    return normalized(sum, exponent, a.m_negative);
                return rounded(Wide::from(sum), exponent, a.m_negative, false);
            }
            // Opposite equal amounts give the plain zero without a sign, which equality relies on
            // because it compares signs.
            if (alignedA == alignedB)
                return Decimal();
            // The smaller amount is taken from the larger, as the type is unsigned, and the result
            // has the sign of the larger.
            return alignedA > alignedB ? normalized(alignedA - alignedB, exponent, a.m_negative)
                                       : normalized(alignedB - alignedA, exponent, negativeB);
        }

        // The operands lie too far apart for 128 bits, so they are aligned in full width; digits
        // are dropped only afterwards, once, in rounded.
        Wide wideA = Wide::from(a.m_mantissa);
        wideA.multiplyByPowerOfTen(shiftA);
        Wide wideB = Wide::from(b.m_mantissa);
        wideB.multiplyByPowerOfTen(shiftB);
        if (a.m_negative == negativeB) {
            wideA.add(wideB);
            return rounded(wideA, exponent, a.m_negative, false);
        }
        const int order = wideA.compare(wideB);
        if (order == 0)
            return Decimal();
        if (order > 0) {
            wideA.subtract(wideB);
            return rounded(wideA, exponent, a.m_negative, false);
        }
        wideB.subtract(wideA);
        return rounded(wideB, exponent, negativeB, false);
    }

    static Decimal multiply(const Decimal &a, const Decimal &b)
    {
        if (a.m_nan || b.m_nan)
            return Decimal::nan();
        if (a.m_mantissa == 0 || b.m_mantissa == 0)
            return Decimal();
        const bool negative = a.m_negative != b.m_negative;
        const int exponent = a.m_exponent + b.m_exponent;
        constexpr U128 limit64 = U128(1) << 64;
        // Two factors below 2^64 have a product below 2^128, so it can be formed directly and then
        // tested against the mantissa limit.
        if (a.m_mantissa < limit64 && b.m_mantissa < limit64) {
            const U128 product = a.m_mantissa * b.m_mantissa;
            if (product < mantissaLimit)
                return normalized(product, exponent, negative);
        }
        return rounded(Wide::multiply(Wide::from(a.m_mantissa), Wide::from(b.m_mantissa)), exponent, negative, false);
    }

    static Decimal divide(const Decimal &a, const Decimal &b)
    {
        // The zero divisor is tested before the zero dividend, so 0 / 0 is NaN too.
        if (a.m_nan || b.m_nan || b.m_mantissa == 0)
            return Decimal::nan();
        if (a.m_mantissa == 0)
            return Decimal();
        // Scale the dividend so the quotient has at least 39 digits: the digit
        // beyond the 38 kept ones, plus the remainder, decide the rounding.
        const int scale = 40 + digitCount(b.m_mantissa) - digitCount(a.m_mantissa);
        // For 1 / 3 the scale is 40: 10^40 / 3 gives 40 threes and remainder 1. Rounding drops two
        // of them, leaving 38 threes with exponent -38.
        Wide dividend = Wide::from(a.m_mantissa);
        dividend.multiplyByPowerOfTen(scale);
        const U128 remainder = dividend.divide(b.m_mantissa);
        // A remainder means non-zero digits follow the quotient, so a dropped 5 is then more than
        // half and rounds up even when the kept digit is even.
        return rounded(dividend, a.m_exponent - b.m_exponent - scale, a.m_negative != b.m_negative, remainder != 0);
    }

    // -1, 0 or 1 by absolute value; both finite.
    static int compareMagnitude(const Decimal &a, const Decimal &b)
    {
        if (a.m_mantissa == 0 || b.m_mantissa == 0) {
            if (a.m_mantissa == b.m_mantissa)
                return 0;
            return a.m_mantissa == 0 ? -1 : 1;
        }
        const int digitsA = digitCount(a.m_mantissa);
        const int digitsB = digitCount(b.m_mantissa);
        // Digits plus exponent give the place of the leading digit, which settles most
        // comparisons: 2.5 gives 1 and 130 gives 3.
        const int magnitudeA = digitsA + a.m_exponent;
        const int magnitudeB = digitsB + b.m_exponent;
        if (magnitudeA != magnitudeB)
            return magnitudeA < magnitudeB ? -1 : 1;
        // With equal places the shorter mantissa is padded with zeros: 2.5 against 2.47 compares
        // 250 with 247. Neither side grows beyond the longer one's digits.
        const U128 scaledA = digitsA < digitsB ? a.m_mantissa * powerOfTen[digitsB - digitsA] : a.m_mantissa;
        const U128 scaledB = digitsB < digitsA ? b.m_mantissa * powerOfTen[digitsA - digitsB] : b.m_mantissa;
        return scaledA == scaledB ? 0 : (scaledA < scaledB ? -1 : 1);
    }

    // Digits of a number text: plain ([+-]digits[.digits]) or a JSON number.
    template <class Char> static std::optional<Decimal> parse(const Char *text, qsizetype length, bool json)
    {
        qsizetype position = 0;
        bool negative = false;
        if (position < length && (text[position] == Char('-') || (!json && text[position] == Char('+')))) {
            negative = text[position] == Char('-');
            ++position;
        }
        const auto isDigit
            = [&](qsizetype at) { return at < length && text[at] >= Char('0') && text[at] <= Char('9'); };

        U128 mantissa = 0;
        int significant = 0;
        int exponent = 0;
        // -1 means that no digit was dropped, so the rounding step further down is skipped.
        int droppedDigit = -1;
        bool droppedRest = false;
        const auto take = [&](int digit, bool fraction) {
            if (significant < Decimal::maximumDigits) {
                mantissa = mantissa * 10 + U128(digit);
                // Leading zeros do not use up significant digits but still move the exponent after
                // the point: 0.05 ends as 5 with exponent -2.
                if (mantissa != 0)
                    ++significant;
                if (fraction)
                    --exponent;
            } else {
                // Once the mantissa is full, the first extra digit is kept for rounding and later
                // ones only as zero or not. An integer digit left out raises the exponent, since
                // the number is ten times larger for it; a fraction digit changes nothing.
                if (droppedDigit < 0)
                    droppedDigit = digit;
                else if (digit != 0)
                    droppedRest = true;
                if (!fraction)
                    ++exponent;
            }
        };

        const qsizetype integerStart = position;
        while (isDigit(position))
            take(int(text[position++] - Char('0')), false);
        const qsizetype integerDigits = position - integerStart;
        // JSON forbids a missing integer part and a leading zero as in 01. Plain text may have
        // both, so .5 and 5. are read there.
        if (json && (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == Char('0'))))
            return std::nullopt;

        qsizetype fractionDigits = 0;
        if (position < length && text[position] == Char('.')) {
            ++position;
            const qsizetype fractionStart = position;
            while (isDigit(position))
                take(int(text[position++] - Char('0')), true);
            fractionDigits = position - fractionStart;
            if (json && fractionDigits == 0)
                return std::nullopt;
        }
        if (integerDigits + fractionDigits == 0)
            return std::nullopt;

        if (json && position < length && (text[position] == Char('e') || text[position] == Char('E'))) {
            ++position;
            bool exponentNegative = false;
            if (position < length && (text[position] == Char('+') || text[position] == Char('-'))) {
                exponentNegative = text[position] == Char('-');
                ++position;
            }
            if (!isDigit(position))
                return std::nullopt;
            int written = 0;
            while (isDigit(position)) {
                // The cap keeps the int from overflowing however many digits follow. An input like
                // 1e99999999999 stops at 1000000 and is refused by the range check below.
                written = std::min(written * 10 + int(text[position++] - Char('0')), 1000000);
            }
            exponent += exponentNegative ? -written : written;
        }
        // The whole text must be used up, so trailing spaces or letters make it fail.
        if (position != length)
            return std::nullopt;

        // Zero is returned before the exponent is checked, so 0e999999999 is valid, and -0 loses
        // its sign.
        if (mantissa == 0)
            return Decimal();
        if (droppedDigit >= 0
            && roundsUp(droppedDigit, droppedRest, (mantissa & 1) != 0, Decimal::Rounding::halfEven)) {
            ++mantissa;
            if (mantissa == mantissaLimit) {
                mantissa /= 10;
                ++exponent;
            }
        }
        if (exponent > 100000 || exponent < -100000)
            return std::nullopt;
        Decimal result = normalized(mantissa, exponent, negative);
        if (result.isNaN())
            return std::nullopt; // beyond the exponent range
        return result;
    }
};

Decimal::Decimal(qint64 value)
{
    // Adding 1 before negating keeps the smallest qint64 in range: -2^63 becomes 2^63 - 1, and the
    // missing 1 is added in the unsigned type.
    const U128 magnitude = value < 0 ? U128(-(value + 1)) + 1 : U128(value);
    *this = DecimalMath::normalized(magnitude, 0, value < 0);
}

Decimal Decimal::nan()
{
    Decimal value;
    value.m_nan = true;
    return value;
}

Decimal Decimal::fromParts(Mantissa mantissa, int exponent, bool negative)
{
    // Zero stays zero at any exponent. Other mantissas may have more than 38 digits, so they go
    // through rounded.
    if (exponent > 100000 || exponent < -100000)
        return mantissa == 0 ? Decimal() : nan();
    return DecimalMath::rounded(Wide::from(mantissa), exponent, negative, false);
}

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    return DecimalMath::parse(text.utf16(), text.size(), false);
}

std::optional<Decimal> Decimal::fromJsonNumber(QByteArrayView text)
{
    return DecimalMath::parse(text.data(), text.size(), true);
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value))
        return nan();
    char buffer[64];
    // Writes the shortest text that reads back as the same double, so 0.1 becomes exactly 0.1 and
    // not its longer binary value. Large or small values may come with an exponent, which the JSON
    // parser accepts.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return fromJsonNumber(QByteArrayView(buffer, result.ptr - buffer)).value_or(nan());
}

QByteArray Decimal::toUtf8() const
{
    if (m_nan)
        return QByteArrayLiteral("NaN");
    char digits[40];
    int count = 0;
    U128 rest = m_mantissa;
    // Digits are collected lowest first and written out in reverse; the loop runs at least once,
    // so zero gives one 0.
    do {
        digits[count++] = char('0' + int(rest % 10));
        rest /= 10;
    } while (rest != 0);

    QByteArray text;
    text.reserve(count + std::abs(m_exponent) + 3);
    if (m_negative && m_mantissa != 0)
        text.append('-');
    // For 175 with exponent -2 it is 1, giving 1.75. For 5 with exponent -3 it is -2, giving two
    // zeros after the point, 0.005. No exponent is written, so 12 with exponent 2 becomes 1200.
    const int pointPosition = count + m_exponent; // digits before the point
    if (m_exponent >= 0) {
        for (int i = count - 1; i >= 0; --i)
            text.append(digits[i]);
        if (m_mantissa != 0)
            text.append(QByteArray(m_exponent, '0'));
    } else if (pointPosition <= 0) {
        text.append("0.");
        text.append(QByteArray(-pointPosition, '0'));
        for (int i = count - 1; i >= 0; --i)
            text.append(digits[i]);
    } else {
        for (int i = count - 1; i >= 0; --i) {
            text.append(digits[i]);
            if (i == count - pointPosition)
                text.append('.');
        }
    }
    return text;
}

QString Decimal::toString() const
{
    return QString::fromLatin1(toUtf8());
}

double Decimal::toDouble() const
{
    if (m_nan)
        return std::numeric_limits<double>::quiet_NaN();
    const QByteArray text = toUtf8();
    double value = 0;
    const auto result = std::from_chars(text.constData(), text.constData() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return m_negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return value;
}

std::optional<qint64> Decimal::toInt64() const
{
    if (m_nan || m_exponent < 0)
        return std::nullopt; // normalised: a negative exponent means a fraction
    // 10^19 is already beyond the largest qint64, about 9.22 * 10^18.
    if (m_exponent > 18)
        return std::nullopt;
    const U128 magnitude = m_mantissa * powerOfTen[m_exponent];
    const U128 limit = U128(std::numeric_limits<qint64>::max()) + (m_negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    // 2^63 has no positive qint64, so the smallest value is returned directly rather than by
    // negating.
    if (m_negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

Decimal Decimal::operator-() const
{
    // Zero is returned unchanged so that it does not acquire a sign and stop being equal to the
    // plain zero.
    if (m_nan || m_mantissa == 0)
        return *this;
    Decimal negated = *this;
    negated.m_negative = !m_negative;
    return negated;
}

Decimal Decimal::abs() const
{
    Decimal result = *this;
    result.m_negative = false;
    return result;
}

Decimal operator+(const Decimal &a, const Decimal &b)
{
    return DecimalMath::add(a, b, false);
}

Decimal operator-(const Decimal &a, const Decimal &b)
{
    return DecimalMath::add(a, b, true);
}

Decimal operator*(const Decimal &a, const Decimal &b)
{
    return DecimalMath::multiply(a, b);
}

Decimal operator/(const Decimal &a, const Decimal &b)
{
    return DecimalMath::divide(a, b);
}

Decimal Decimal::rounded(int scale, Rounding mode) const
{
    if (m_nan || m_mantissa == 0)
        return *this;
    // A scale of 2 keeps two places after the point; a negative scale rounds to tens, hundreds and
    // so on. A value with no finer digits is returned as it is.
    const int target = -scale;
    if (m_exponent >= target)
        return *this;
    const int drop = target - m_exponent;
    if (drop > 39)
        return Decimal(); // far below one unit of the target place
    // Rounding 2.345 to two places drops one digit: kept is 234, digit is 5 and rest is 0. Half to
    // even leaves 2.34, half away from zero gives 2.35. A value that rounds away entirely becomes
    // zero here, not NaN.
    const U128 rest = m_mantissa % powerOfTen[drop - 1];
    U128 kept = m_mantissa / powerOfTen[drop - 1];
    const int digit = int(kept % 10);
    kept /= 10;
    if (roundsUp(digit, rest != 0, (kept & 1) != 0, mode))
        ++kept;
    return DecimalMath::normalized(kept, target, m_negative);
}

bool operator==(const Decimal &a, const Decimal &b)
{
    // Unlike a double, NaN equals NaN here, although the ordering below calls the pair unordered.
    if (a.m_nan || b.m_nan)
        return a.m_nan == b.m_nan;
    return a.m_mantissa == b.m_mantissa && a.m_exponent == b.m_exponent && a.m_negative == b.m_negative;
}

std::partial_ordering operator<=>(const Decimal &a, const Decimal &b)
{
    if (a.m_nan || b.m_nan)
        return std::partial_ordering::unordered;
    const bool negativeA = a.m_negative && a.m_mantissa != 0;
    const bool negativeB = b.m_negative && b.m_mantissa != 0;
    if (negativeA != negativeB)
        return negativeA ? std::partial_ordering::less : std::partial_ordering::greater;
    int order = DecimalMath::compareMagnitude(a, b);
    // Of two negative numbers the one with the larger amount is the smaller, so the result is
    // reversed.
    if (negativeA)
        order = -order;
    return order < 0 ? std::partial_ordering::less
                     : (order > 0 ? std::partial_ordering::greater : std::partial_ordering::equivalent);
}

size_t qHash(const Decimal &value, size_t seed)
{
    // NaN values compare equal, so they must share one hash whatever their other parts hold.
    if (value.isNaN())
        return ::qHash(-1, seed);
    const Decimal::Mantissa mantissa = value.mantissa();
    // Equal values have equal parts and so equal hashes; the 128-bit mantissa goes in as two
    // 64-bit halves.
    return qHashMulti(seed, quint64(mantissa), quint64(mantissa >> 64), value.exponent(), value.isNegative());
}

} // namespace sleevebox
