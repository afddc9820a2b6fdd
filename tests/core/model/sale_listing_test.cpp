/*
 * Pins how a sale listing is validated and how it passes through JSON. The tests build their
 * values with listing(), which sets the time, channel and notes so that a case varies only price
 * and currency. Validation gives one message or none, while decoding gives either a value or an
 * error that carries a kind and the path of the key concerned.
 */
#include "record_item_samples.h"

#include "core/model/sale_listing.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

SaleListing listing(std::optional<Decimal> askingPrice, const QString &currency = u"EUR"_s)
{
    return SaleListing(askingPrice, currency, Timestamp(700000000.5), u"Market"_s, QString());
}

} // namespace

TEST(SaleListingTest, ValidationError)
{
    const QString price = u"Enter an asking price of zero or more."_s;
    const QString currency = u"Choose a valid currency."_s;
    struct Case {
        const char *name;
        SaleListing listing;
        std::optional<QString> error;
    };
    // No price and a price of zero both pass, but the currency is checked even when there is no
    // price. With -1 and XXX1 both bad, the currency message is returned, so the order of the
    // checks matters to callers.
    const Case cases[] = {
        {"no price", listing(std::nullopt), std::nullopt},
        {"price 0", listing(decimal(u"0")), std::nullopt},
        {"price 19.99", listing(decimal(u"19.99")), std::nullopt},
        {"price -0.01", listing(decimal(u"-0.01")), price},
        {"price not a number", listing(Decimal::nan()), price},
        {"lower-case code", listing(decimal(u"5"), u"eur"_s), currency},
        {"code with a blank", listing(std::nullopt, u" EUR"_s), currency},
        {"bad code wins over bad price", listing(decimal(u"-1"), u"XXX1"_s), currency},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.listing.validationError(), c.error) << c.name;
}

TEST(SaleListingTest, JsonRoundTripAndRequiredKeys)
{
    // Without a price the askingPrice key is left out instead of being written as null. Comparing
    // the whole text also pins the order of the keys.
    EXPECT_EQ(encodeJson(listing(std::nullopt)),
              R"({"channel":"Market","currency":"EUR","listedAt":700000000.5,"notes":""})");
    const SaleListing priced = listing(decimal(u"12.30"));
    const QByteArray bytes = encodeJson(priced);
    // 12.30 is written as 12.3, and the decoded listing must still equal the original.
    EXPECT_TRUE(bytes.startsWith(R"({"askingPrice":12.3,)"));
    const auto decoded = decodeJson<SaleListing>(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), priced);

    struct Case {
        QByteArray json;
        CodingError::Kind kind;
        QString path;
    };
    // A null asking price reads as no price.
    const auto nullPrice =
        decodeJson<SaleListing>(R"({"askingPrice":null,"currency":"EUR","listedAt":0,"channel":"","notes":""})");
    ASSERT_TRUE(nullPrice.ok());
    EXPECT_EQ(nullPrice.value().askingPrice, std::nullopt);

    // Text that is no time counts as corrupted data, while a quoted "12" is a type mismatch: the
    // price is not converted from a string.
    const Case cases[] = {
        {R"({"currency":"EUR","listedAt":0,"channel":""})", CodingError::Kind::keyNotFound, u"notes"_s},
        {R"({"currency":"EUR","listedAt":"yesterday","channel":"","notes":""})", CodingError::Kind::dataCorrupted,
         u"listedAt"_s},
        {R"({"askingPrice":"12","currency":"EUR","listedAt":0,"channel":"","notes":""})",
         CodingError::Kind::typeMismatch, u"askingPrice"_s},
    };
    for (const Case &c : cases) {
        const auto result = decodeJson<SaleListing>(c.json);
        ASSERT_FALSE(result.ok()) << c.json.constData();
        EXPECT_EQ(result.error().kind(), c.kind) << c.json.constData();
        EXPECT_EQ(result.error().codingPath(), c.path) << c.json.constData();
    }
}
