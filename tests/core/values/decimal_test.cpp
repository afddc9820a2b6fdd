/*
 * Pins down a decimal number type that keeps 38 significant digits and rounds ties to even in
 * parsing and arithmetic. Values are mostly built from text by dec() and checked through
 * toString(), which drops trailing zeros, so the expected strings are in shortest plain form.
 * Operations without a representable result give NaN instead of a wrong number.
 */
#include "core/values/decimal.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Text that does not parse is reported as a test failure and becomes NaN, so the rest of the test
// can still run.
Decimal dec(const char *text)
{
    const auto value = Decimal::fromString(QString::fromLatin1(text));
    EXPECT_TRUE(value) << text;
    return value.value_or(Decimal::nan());
}

TEST(Decimal, ParsesPlainDigitsAndWritesThemBack)
{
    struct Case {
        const char *input;
        const char *text; // nullptr: refused
    };
    // In the two 39-digit rows the dropped digit is a 5, an exact tie. The first keeps ...78,
    // already even; the second would keep ...77, which is odd and goes up to ...78. Both therefore
    // end in 780.
    const Case cases[] = {
        { "12.5", "12.5" },
        { "12.50", "12.5" },
        { "-0.01", "-0.01" },
        { "+3", "3" },
        { "5.", "5" },
        { ".5", "0.5" },
        { "-0", "0" },
        { "1200", "1200" },
        { "0.000", "0" },
        { "12345678901234567890123456789012345678", "12345678901234567890123456789012345678" },
        // A 39th digit is rounded half to even.
        { "123456789012345678901234567890123456785", "123456789012345678901234567890123456780" },
        { "123456789012345678901234567890123456775", "123456789012345678901234567890123456780" },
        { "", nullptr },
        { "-", nullptr },
        { ".", nullptr },
        { "1e5", nullptr },
        { "1,5", nullptr },
        { " 1", nullptr },
        { "1 000", nullptr },
        { "NaN", nullptr },
        { "--1", nullptr },
    };
    for (const Case &c : cases) {
        const auto value = Decimal::fromString(QString::fromLatin1(c.input));
        if (!c.text) {
            EXPECT_FALSE(value) << c.input;
            continue;
        }
        // Must stop here on failure, because the value is dereferenced next.
        ASSERT_TRUE(value) << c.input;
        EXPECT_EQ(value->toString(), QString::fromLatin1(c.text)) << c.input;
    }
}

TEST(Decimal, ReadsJsonNumbersExactly)
{
    struct Case {
        const char *input;
        const char *text;
    };
    // The JSON grammar differs from fromString() both ways: exponents are read, so 1.25E-2 gives
    // 0.0125, but a leading plus, a leading zero and a bare point at either end are refused.
    const Case cases[] = {
        { "12.50", "12.5" }, { "1e3", "1000" }, { "1.25E-2", "0.0125" }, { "-0.0", "0" },
        { "77.272727272727272727272727272727272727", "77.272727272727272727272727272727272727" }, { "01", nullptr },
        { "+1", nullptr }, { "1.", nullptr }, { ".5", nullptr }, { "1e", nullptr },
        { "1e400", nullptr }, // beyond the exponent range
    };
    for (const Case &c : cases) {
        const auto value = Decimal::fromJsonNumber(QByteArrayView(c.input, qsizetype(strlen(c.input))));
        if (!c.text) {
            EXPECT_FALSE(value) << c.input;
            continue;
        }
        ASSERT_TRUE(value) << c.input;
        EXPECT_EQ(value->toString(), QString::fromLatin1(c.text)) << c.input;
    }
}

TEST(Decimal, ArithmeticThatDoublesGetWrong)
{
    // Shows the problem first: in binary doubles this sum comes out slightly above 0.3.
    EXPECT_NE(0.1 + 0.2, 0.3);
    EXPECT_EQ(dec("0.1") + dec("0.2"), dec("0.3"));
    EXPECT_EQ((dec("0.1") + dec("0.2")).toString(), u"0.3"_s);

    // 20,000 prices of 19.99 sum to exactly 399800.
    Decimal total;
    // Summed alongside as a contrast, since the rounding error of each double addition builds up
    // over the loop.
    double doubleTotal = 0;
    for (int i = 0; i < 20000; ++i) {
        total += dec("19.99");
        doubleTotal += 19.99;
    }
    EXPECT_EQ(total.toString(), u"399800"_s);
    EXPECT_NE(doubleTotal, 399800.0);

    EXPECT_EQ((dec("1.10") - dec("1")).toString(), u"0.1"_s);
    EXPECT_EQ((dec("19.99") * dec("3")).toString(), u"59.97"_s);
    EXPECT_EQ((dec("-2.5") * dec("0.4")).toString(), u"-1"_s);
    EXPECT_EQ((dec("1") - dec("1")).toString(), u"0"_s);
}

TEST(Decimal, KeepsThirtyEightSignificantDigits)
{
    // Currency conversion: 100 / 1.1 * 0.85, each step to 38 digits, half even.
    const Decimal quotient = dec("100") / dec("1.1");
    // The digits 90.9090... would have 0 in the 38th place and 9 in the next, so the last digit
    // rounds up to 1.
    EXPECT_EQ(quotient.toString(), u"90.909090909090909090909090909090909091"_s);
    EXPECT_EQ((quotient * dec("0.85")).toString(), u"77.272727272727272727272727272727272727"_s);
    EXPECT_EQ((dec("1") / dec("3")).toString(), u"0.33333333333333333333333333333333333333"_s);
    EXPECT_EQ((dec("2") / dec("3")).toString(), u"0.66666666666666666666666666666666666667"_s);
    // Adding a tiny amount to a long number rounds instead of overflowing.
    EXPECT_EQ((dec("10000000000000000000000000000000000000") + dec("0.5")).toString(),
        u"10000000000000000000000000000000000000"_s);
    // Both sums with 0.5 are ties at the 38th digit: one ending in 0 stays, one ending in 1 goes
    // up to 2.
    EXPECT_EQ((dec("10000000000000000000000000000000000001") + dec("0.5")).toString(),
        u"10000000000000000000000000000000000002"_s);
    // The sum has 39 digits but is a power of ten, so it needs no rounding.
    EXPECT_EQ((dec("99999999999999999999999999999999999999") + dec("1")).toString(),
        u"100000000000000000000000000000000000000"_s);
    // The exact difference is 0.999... with 39 nines, and cutting it to 38 digits carries all the
    // way up to 1.
    EXPECT_EQ((dec("1") - dec("0.000000000000000000000000000000000000001")).toString(),
        u"1"_s); // the 39th digit rounds away
}

TEST(Decimal, NaNAndFailuresOfArithmetic)
{
    // Division by zero gives NaN, and NaN then spreads through sums and products, even a product
    // with zero.
    EXPECT_TRUE((dec("1") / dec("0")).isNaN());
    EXPECT_TRUE((Decimal::nan() + dec("1")).isNaN());
    EXPECT_TRUE((Decimal::nan() * dec("0")).isNaN());
    const Decimal huge = Decimal::fromParts(1, 127);
    EXPECT_FALSE(huge.isNaN());
    EXPECT_TRUE((huge * dec("10000000000000000000000000000000000000000")).isNaN()); // overflow
    const Decimal tiny = Decimal::fromParts(1, -128);
    // The product would need the exponent -256. A result of 0 would hide the loss, so NaN is
    // expected.
    EXPECT_TRUE((tiny * tiny).isNaN()); // underflow is not silently zero
    EXPECT_EQ(Decimal::nan().toString(), u"NaN"_s);
}

TEST(Decimal, NumericEqualityAndOrder)
{
    EXPECT_EQ(dec("12.5"), dec("12.50"));
    // Equal numbers must hash alike however they were written, or hash containers would miss them.
    EXPECT_EQ(qHash(dec("12.5")), qHash(dec("12.50")));
    EXPECT_EQ(dec("100"), Decimal(100));
    EXPECT_NE(dec("12.5"), dec("12.05"));
    EXPECT_LT(dec("-3"), dec("-2.5"));
    EXPECT_LT(dec("0.99"), dec("1"));
    EXPECT_GT(dec("1000"), dec("999.999"));
    EXPECT_EQ(dec("0"), dec("-0.00"));
    // Differs from double, where NaN is unequal to itself. Ordering a NaN against a number still
    // has no answer, as the next line checks.
    EXPECT_EQ(Decimal::nan(), Decimal::nan()); // a stored NaN equals itself
    EXPECT_EQ(Decimal::nan() <=> dec("1"), std::partial_ordering::unordered);
    // The lowest qint64 has no positive counterpart in that type, so a conversion that simply
    // negated it would overflow.
    EXPECT_EQ(Decimal(std::numeric_limits<qint64>::min()).toString(), u"-9223372036854775808"_s);
}

TEST(Decimal, RoundsWithTheNamedModes)
{
    struct Case {
        const char *value;
        int scale;
        const char *halfEven;
        const char *halfAway;
    };
    // The scale counts decimals to keep, and a negative one rounds left of the point: 1235 at -1
    // is a tie between 1230 and 1240, and 124 is even. 1.005 at 2 is a true tie here, giving 1.00,
    // written as 1, or 1.01. The modes differ only on ties, so 2.51 goes to 3 in both.
    const Case cases[] = {
        { "2.5", 0, "2", "3" },
        { "3.5", 0, "4", "4" },
        { "-2.5", 0, "-2", "-3" },
        { "2.4", 0, "2", "2" },
        { "2.51", 0, "3", "3" },
        { "1.005", 2, "1", "1.01" },
        { "0.4", 0, "0", "0" },
        { "1234.5", -1, "1230", "1230" },
        { "1235", -1, "1240", "1240" },
        { "7", 2, "7", "7" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(
            dec(c.value).rounded(c.scale, Decimal::Rounding::halfEven).toString(), QString::fromLatin1(c.halfEven))
            << c.value;
        EXPECT_EQ(dec(c.value).rounded(c.scale, Decimal::Rounding::halfAwayFromZero).toString(),
            QString::fromLatin1(c.halfAway))
            << c.value;
    }
}

TEST(Decimal, ConvertsFromAndToOtherNumbers)
{
    // The result is the short 0.1, not the long expansion of the nearest binary double.
    EXPECT_EQ(Decimal::fromDouble(0.1).toString(), u"0.1"_s);
    EXPECT_EQ(Decimal::fromDouble(12.5).toString(), u"12.5"_s);
    EXPECT_EQ(Decimal::fromDouble(1e20).toString(), u"100000000000000000000"_s);
    EXPECT_TRUE(Decimal::fromDouble(std::nan("")).isNaN());
    EXPECT_EQ(dec("12.5").toDouble(), 12.5);
    EXPECT_EQ(dec("1200").toInt64(), 1200);
    // There is no integer result for a fraction, nor for 9223372036854775808, which is one above
    // the largest qint64; nothing is truncated or wrapped.
    EXPECT_FALSE(dec("12.5").toInt64());
    EXPECT_FALSE(dec("9223372036854775808").toInt64());
}

} // namespace
