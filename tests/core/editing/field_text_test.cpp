/*
 * Checks how text typed into form fields becomes whole numbers, decimal amounts and currency
 * codes, and how numbers become text again. Each test walks a table of inputs and compares two
 * results: whether the text is acceptable and which value it holds. The two are separate because
 * blank text is accepted yet holds no value. The amount test replaces the process-wide default
 * QLocale and puts the C locale back at its end.
 */
#include "core/editing/field_text.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(FieldText, WholeNumbers)
{
    // Blank and rejected input both give nullopt, so only the flag tells them apart: two spaces
    // are valid without a value, "4 2" is not valid. The row of nines is beyond the range of
    // qint64 and has to be refused, not wrapped.
    const struct {
        QString text;
        bool valid;
        std::optional<qint64> value;
    } cases[] = {
        { u" 42 "_s, true, 42 },
        { u"+7"_s, true, 7 },
        { u"-3"_s, true, -3 },
        { u""_s, true, std::nullopt },
        { u"  "_s, true, std::nullopt },
        { u"4 2"_s, false, std::nullopt },
        { u"12a"_s, false, std::nullopt },
        { u"+"_s, false, std::nullopt },
        { u"1.5"_s, false, std::nullopt },
        { u"99999999999999999999"_s, false, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto entry = FieldText::wholeNumber(c.text);
        EXPECT_EQ(entry.valid, c.valid) << c.text.toStdString();
        EXPECT_EQ(entry.value, c.value) << c.text.toStdString();
    }
    EXPECT_EQ(FieldText::integerText(-3), u"-3"_s);
    EXPECT_EQ(FieldText::integerText(std::nullopt), QString());
}

TEST(FieldText, AmountsIgnoreTheLocale)
{
    // French writes a decimal comma and C a decimal point, yet both passes expect the same table:
    // "12,50" and "12.5" both give 12.5, and text with both separators is refused.
    for (const QLocale &locale : { QLocale(QLocale::French, QLocale::France), QLocale::c() }) {
        QLocale::setDefault(locale);
        const struct {
            QString text;
            bool valid;
            std::optional<QString> value;
        } cases[] = {
            { u"12,50"_s, true, u"12.5"_s },
            { u" 12.5 "_s, true, u"12.5"_s },
            { u"-4"_s, true, u"-4"_s },
            { u""_s, true, std::nullopt },
            { u"abc"_s, false, std::nullopt },
            { u"1.234,50"_s, false, std::nullopt },
            { u"12 €"_s, false, std::nullopt },
            { u"1e3"_s, false, std::nullopt },
        };
        for (const auto &c : cases) {
            const auto entry = FieldText::amount(c.text);
            EXPECT_EQ(entry.valid, c.valid) << c.text.toStdString();
            // Compared through its text, so "12,50" also has to lose its trailing zero.
            EXPECT_EQ(entry.value ? std::optional(entry.value->toString()) : std::nullopt, c.value)
                << c.text.toStdString();
        }
        EXPECT_EQ(FieldText::amountText(Decimal::fromString(u"1234567.5")), u"1234567.5"_s);
    }
    QLocale::setDefault(QLocale::c());
}

TEST(FieldText, CurrencyCodes)
{
    // Outer spaces and lower case are tolerated, so " usd " gives USD. Three capital letters are
    // not enough, though: XYZ is refused.
    const struct {
        QString text;
        bool valid;
        std::optional<QString> value;
    } cases[] = {
        { u"EUR"_s, true, u"EUR"_s },
        { u" usd "_s, true, u"USD"_s },
        { u""_s, true, std::nullopt },
        { u"EURO"_s, false, std::nullopt },
        { u"XYZ"_s, false, std::nullopt },
        { u"€"_s, false, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto entry = FieldText::currencyCode(c.text);
        EXPECT_EQ(entry.valid, c.valid) << c.text.toStdString();
        EXPECT_EQ(entry.value, c.value) << c.text.toStdString();
    }
}

} // namespace
} // namespace sleevebox
