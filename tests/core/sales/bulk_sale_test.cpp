/*
 * Checks the price a BulkSaleRule gives a record, and that a BulkSaleEntry is known by its copy.
 * The helpers build a rule, a record with a price range and a small rate table from short texts.
 * price() takes a percentage of the record's value, or a fixed amount, rounds it to the step and
 * then raises it to the minimum. An empty optional means that no price can be given, which is not
 * the same as a price of zero.
 */
#include "core/sales/bulk_sale.h"

#include "core/model/record_item_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

Decimal d(const char16_t *text)
{
    return samples::decimal(text);
}

std::optional<Decimal> opt(const char16_t *text)
{
    return d(text);
}

// Each part of the range may be left out, so a test can choose which one price() finds and which
// one it has to do without.
RecordItem valued(std::optional<Decimal> low, std::optional<Decimal> median, std::optional<Decimal> high,
    const QString &currency = u"EUR"_s)
{
    RecordItem record = samples::plainRecord();
    PriceRange value;
    value.currency = currency;
    value.low = low;
    value.median = median;
    value.high = high;
    record.setValue(value);
    return record;
}

BulkSaleRule rule(bool percentage, const char16_t *amount, int rounding, const char16_t *minimum,
    const QString &currency = u"EUR"_s)
{
    // Filled by position, so this line must follow the field order of BulkSaleRule; currency and
    // rounding stand between the two amounts.
    return BulkSaleRule { percentage, d(amount), currency, rounding, d(minimum) };
}

ExchangeRates rates()
{
    ExchangeRates::Rates perEuro;
    perEuro.insert(u"EUR"_s, Decimal(1));
    // Rates are units per euro, so an amount in USD is halved to get EUR.
    perEuro.insert(u"USD"_s, Decimal(2));
    return ExchangeRates::make(Timestamp(800000000), Timestamp(800000100), perEuro).value();
}

} // namespace

TEST(BulkSaleRule, PricesTheWorkedExamples)
{
    struct Case {
        const char *name;
        BulkSaleRule rule;
        RecordItem record;
        std::optional<Decimal> expected;
    };
    const std::optional<Decimal> none;
    // Rounding comes before the minimum: 80 % of 3 is 2.4, step 10 makes that 0, and the minimum
    // lifts it to 4. The other way round, a minimum of 7 would itself be rounded down to 5. With
    // low 10, high 30 and no median the result is 10, from 80 % of 10 = 8; the high would have
    // given 25. A NaN median counts as present, so the low is not tried. A negative value or an
    // invalid rule gives no price at all, not the minimum.
    const Case cases[] = {
        { "80% of 20, step 5", rule(true, u"80", 5, u"0"), valued(none, opt(u"20"), none), opt(u"15") },
        { "cents dropped with step 1", rule(true, u"80", 1, u"0"), valued(none, opt(u"12.99"), none), opt(u"10") },
        { "half rounds away from zero", rule(true, u"50", 5, u"0"), valued(none, opt(u"25"), none), opt(u"15") },
        { "raised to minimum 4", rule(true, u"80", 10, u"4"), valued(none, opt(u"3"), none), opt(u"4") },
        { "minimum not rounded", rule(true, u"80", 5, u"2.5"), valued(none, opt(u"1"), none), opt(u"2.5") },
        { "fixed 12 step 5", rule(false, u"12", 5, u"0"), valued(none, none, none), opt(u"10") },
        { "fixed 12.5 step 5", rule(false, u"12.5", 5, u"0"), valued(none, none, none), opt(u"15") },
        { "low when no median", rule(true, u"80", 5, u"0"), valued(opt(u"10"), none, opt(u"30")), opt(u"10") },
        { "other currency, no rates", rule(true, u"80", 5, u"0"), valued(none, opt(u"20"), none, u"USD"_s), none },
        { "no value", rule(true, u"80", 5, u"0"), valued(none, none, none), none },
        { "above 100%", rule(true, u"150", 5, u"0"), valued(none, opt(u"20"), none), opt(u"30") },
        { "zero value raised", rule(true, u"80", 5, u"3"), valued(none, opt(u"0"), none), opt(u"3") },
        { "negative value", rule(true, u"80", 5, u"0"), valued(none, opt(u"-1"), none), none },
        { "NaN median hides low", rule(true, u"80", 5, u"0"), valued(opt(u"10"), Decimal::nan(), none), none },
        { "amount 0 gives minimum", rule(true, u"0", 5, u"1"), valued(none, opt(u"20"), none), opt(u"1") },
        { "minimum 7 off the step", rule(true, u"100", 5, u"7"), valued(none, opt(u"6"), none), opt(u"7") },
        { "rounded above minimum", rule(true, u"100", 5, u"7"), valued(none, opt(u"9"), none), opt(u"10") },
        { "step 2 invalid", rule(false, u"12", 2, u"0"), valued(none, none, none), none },
        { "step 0 invalid", rule(false, u"12", 0, u"0"), valued(none, none, none), none },
        { "step 25 invalid", rule(false, u"12", 25, u"0"), valued(none, none, none), none },
        { "lower-case currency invalid", rule(false, u"12", 5, u"0", u"eur"_s), valued(none, none, none), none },
        { "spaced currency invalid", rule(false, u"12", 5, u"0", u" EUR"_s), valued(none, none, none), none },
        { "negative amount invalid", rule(false, u"-1", 5, u"0"), valued(none, none, none), none },
        { "negative minimum invalid", rule(false, u"12", 5, u"-1"), valued(none, none, none), none },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.rule.price(c.record, std::nullopt), c.expected) << c.name;
    }
    // Starts from a valid rule, so the NaN amount is the only thing isValid() can object to.
    BulkSaleRule nanAmount = rule(false, u"12", 5, u"0");
    nanAmount.amount = Decimal::nan();
    EXPECT_FALSE(nanAmount.isValid());
}

// A percentage needs the value in the rule's currency, so a missing rate means no price. The fixed
// rule at the end needs neither: 12 is rounded to 10 and raised to its minimum of 11, although the
// record is valued in JPY.
TEST(BulkSaleRule, ConvertsOtherCurrenciesOnlyWithRates)
{
    const BulkSaleRule percent = rule(true, u"80", 5, u"0");
    // 40 USD at 2 per euro is 20 EUR; 80 % is 16, rounded to 15.
    EXPECT_EQ(percent.price(valued(std::nullopt, opt(u"40"), std::nullopt, u"USD"_s), rates()), opt(u"15"));
    // The rule's code in lower case goes through the rates, which find it equal.
    EXPECT_EQ(percent.price(valued(std::nullopt, opt(u"20"), std::nullopt, u"eur"_s), std::nullopt), std::nullopt);
    // The value's `eur` is not taken for EUR by comparing codes, as the call without rates shows.
    // Through the table it converts one to one: 20 stays 20, 80 % is 16, and step 5 gives 15.
    EXPECT_EQ(percent.price(valued(std::nullopt, opt(u"20"), std::nullopt, u"eur"_s), rates()), opt(u"15"));
    // Having rates is not enough; the value's own currency must be among them.
    EXPECT_EQ(percent.price(valued(std::nullopt, opt(u"20"), std::nullopt, u"JPY"_s), rates()), std::nullopt);
    // A fixed price ignores the value and the rates.
    EXPECT_EQ(rule(false, u"12", 5, u"11").price(valued(std::nullopt, opt(u"20"), std::nullopt, u"JPY"_s),
                  std::nullopt),
        opt(u"11"));
}

TEST(BulkSaleEntry, IsIdentifiedByItsCopy)
{
    // Both entries hold this record and differ only in their listing, so the listing must stay out
    // of the id.
    const RecordItem record = samples::plainRecord();
    const BulkSaleEntry a { record, SaleListing() };
    const BulkSaleEntry b { record, SaleListing(Decimal(3), u"EUR"_s, Timestamp(1), u"x"_s, {}) };
    EXPECT_EQ(a.id(), b.id());
}
