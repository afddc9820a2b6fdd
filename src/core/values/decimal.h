#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <cstddef>
#include <optional>

namespace sleevebox {

// An exact base-10 number for money and rates: an unsigned mantissa of at most
// 38 digits, a sign and a power-of-ten exponent (-128..127), plus a NaN state.
// Never goes through binary floating point.
//
// Values are kept normalised (no trailing zeros in the mantissa), so 12.5 and
// 12.50 are the same value and print the same plain digits ("12.5").
// Arithmetic keeps 38 significant digits and rounds half to even beyond that;
// overflow, underflow to zero and division by zero give NaN, and NaN in gives
// NaN out.
class Decimal {
public:
    __extension__ typedef unsigned __int128 Mantissa;

    static constexpr int maximumDigits = 38;
    static constexpr int minimumExponent = -128;
    static constexpr int maximumExponent = 127;

    enum class Rounding {
        halfEven, // banker's rounding: 2.5 -> 2, 3.5 -> 4
        halfAwayFromZero, // plain rounding: 2.5 -> 3, -2.5 -> -3
    };

    // Zero.
    constexpr Decimal() = default;
    explicit Decimal(qint64 value);

    static Decimal nan();
    // mantissa * 10^exponent, negated when negative; rounded to 38 digits when longer.
    static Decimal fromParts(Mantissa mantissa, int exponent, bool negative = false);

    // Plain digits: optional sign, digits, optional '.' and fraction digits
    // ("12.5", "-0.01", "+3", "5.", ".5"). No blanks, grouping or exponent.
    // More than 38 significant digits are rounded half to even.
    static std::optional<Decimal> fromString(QStringView text);
    // A JSON number (RFC 8259 grammar, exponent allowed), exactly as written.
    static std::optional<Decimal> fromJsonNumber(QByteArrayView text);
    // The shortest decimal text that reads back as the same double
    // (0.1 gives exactly 0.1). Non-finite values give NaN.
    static Decimal fromDouble(double value);

    bool isNaN() const { return m_nan; }
    bool isZero() const { return !m_nan && m_mantissa == 0; }
    bool isNegative() const { return m_negative; }
    Mantissa mantissa() const { return m_mantissa; }
    int exponent() const { return m_exponent; }

    // Plain decimal text: optional '-', digits, '.' before any fraction digits;
    // no exponent, no grouping, no trailing zeros. "NaN" for NaN.
    QString toString() const;
    QByteArray toUtf8() const;
    double toDouble() const;
    // The value when it is a whole number that fits, else nothing.
    std::optional<qint64> toInt64() const;

    Decimal operator-() const;
    Decimal abs() const;
    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    friend Decimal operator/(const Decimal &a, const Decimal &b);
    Decimal &operator+=(const Decimal &other) { return *this = *this + other; }
    Decimal &operator-=(const Decimal &other) { return *this = *this - other; }
    Decimal &operator*=(const Decimal &other) { return *this = *this * other; }
    Decimal &operator/=(const Decimal &other) { return *this = *this / other; }

    // Rounded to `scale` fraction digits (0 = whole number; negative scales
    // round to tens, hundreds ...).
    Decimal rounded(int scale, Rounding mode) const;

    // Numeric equality (12.5 == 12.50). NaN equals NaN here, so that a stored
    // value always equals itself; it is unordered in <=>.
    friend bool operator==(const Decimal &a, const Decimal &b);
    friend std::partial_ordering operator<=>(const Decimal &a, const Decimal &b);

private:
    friend class DecimalMath;

    // Eight-byte aligned, so a Decimal takes 24 bytes and an optional one 32
    // instead of 32 and 48: every record holds several (price, value range).
    __extension__ typedef unsigned __int128 StoredMantissa __attribute__((aligned(8)));

    StoredMantissa m_mantissa = 0;
    qint16 m_exponent = 0;
    bool m_negative = false;
    bool m_nan = false;
};

size_t qHash(const Decimal &value, size_t seed = 0);

} // namespace sleevebox
