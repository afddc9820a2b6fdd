/*
 * Pins down what counts as a valid exchange-rate table and how one is built, converted with, aged,
 * stored and read from the bank's feed. Tables come from ExchangeRates::make() directly, from JSON
 * or from the XML reader, and a refused table or feed is expected to report invalidRates. Rates
 * are units per euro, so a conversion divides by one rate and multiplies by the other. Many cases
 * sit on either side of a limit: table size, rate range, dates, feed size and attribute count.
 */
#include "currency_samples.h"

#include "core/values/currency_codes.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Starts from the one entry a table must have, EUR at exactly 1, so a case needs to name just the
// rates it is about.
ExchangeRates::Rates withEuro(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    ExchangeRates::Rates rates { { QStringLiteral("EUR"), Decimal(1) } };
    for (const auto &[code, rate] : entries)
        rates.insert(QString::fromLatin1(code), dec(rate));
    return rates;
}

} // namespace

// Most rows change one thing in a table that would otherwise pass. Together they show the limits:
// at least two entries, EUR equal to 1, upper-case known codes without spaces, rates above 0 and
// below 1,000,000,000, and a date after the start of 1999 but not after the download.
TEST(ExchangeRates, ValidationRefusesEveryBrokenInvariant)
{
    const Timestamp day = utc(2024, 1, 5);
    const Timestamp fetched = utc(2024, 1, 5, 16);
    struct Case {
        const char *name;
        Timestamp date;
        Timestamp fetchedAt;
        ExchangeRates::Rates rates;
        bool valid;
    };
    ExchangeRates::Rates euroAsOnePointZero = withEuro({ { "USD", "1.1" } });
    // Replaces the EUR entry with the same value written with a decimal, which must pass: the
    // check is on the value, not on how it is written.
    euroAsOnePointZero.insert(QStringLiteral("EUR"), dec("1.0"));
    ExchangeRates::Rates nanRate = withEuro({});
    // Put in directly, because withEuro() takes its rates as text.
    nanRate.insert(QStringLiteral("USD"), Decimal::nan());
    const std::vector<Case> cases = {
        { "two entries", day, fetched, withEuro({ { "USD", "1.1" } }), true },
        { "euro alone", day, fetched, withEuro({}), false },
        { "EUR written 1.0", day, fetched, euroAsOnePointZero, true },
        { "EUR 1.0001", day, fetched, { { QStringLiteral("EUR"), dec("1.0001") }, { QStringLiteral("USD"), dec("1") } },
            false },
        { "no EUR", day, fetched, { { QStringLiteral("USD"), dec("1.1") }, { QStringLiteral("GBP"), dec("0.8") } },
            false },
        { "rate zero", day, fetched, withEuro({ { "USD", "0" } }), false },
        { "negative rate", day, fetched, withEuro({ { "USD", "-1.1" } }), false },
        { "NaN rate", day, fetched, nanRate, false },
        { "a billion", day, fetched, withEuro({ { "USD", "1000000000" } }), false },
        { "just below a billion", day, fetched, withEuro({ { "USD", "999999999.9999" } }), true },
        { "lower-case key", day, fetched, withEuro({ { "usd", "1.1" } }), false },
        { "leading space", day, fetched, withEuro({ { " USD", "1.1" } }), false },
        { "not a currency", day, fetched, withEuro({ { "XYZ", "1.1" } }), false },
        { "day is the euro's start", utc(1999, 1, 1), fetched, withEuro({ { "USD", "1.1" } }), false },
        { "a second later", utc(1999, 1, 1, 0, 0, 1), fetched, withEuro({ { "USD", "1.1" } }), true },
        { "day equals download", fetched, fetched, withEuro({ { "USD", "1.1" } }), true },
        { "day after download", fetched.addingSeconds(1), fetched, withEuro({ { "USD", "1.1" } }), false },
    };
    for (const Case &c : cases) {
        const auto made = ExchangeRates::make(c.date, c.fetchedAt, c.rates);
        EXPECT_EQ(made.ok(), c.valid) << c.name;
        // An error exists only when make() failed, so the valid rows must skip this check.
        if (!made.ok()) {
            EXPECT_EQ(made.error(), ExchangeRateError::invalidRates) << c.name;
        }
    }
}

TEST(ExchangeRates, EntryCountIsBounded)
{
    // Every common code at once (fewer than 200) is a valid table.
    ExchangeRates::Rates rates;
    // EUR has to be 1 or the table would be refused for that reason. The 2 for the others is just
    // some rate within the allowed range.
    for (const QString &code : CurrencyCodes::common())
        rates.insert(code, code == u"EUR" ? Decimal(1) : Decimal(2));
    ASSERT_LE(rates.size(), ExchangeRates::maximumEntries);
    EXPECT_TRUE(ExchangeRates::make(utc(2024, 1, 5), utc(2024, 1, 6), rates).ok());
    // Adds the distinct keys Q00, Q01 and so on until the table holds one entry more than the
    // maximum. The size ends the loop, not the counter.
    for (int i = 0; rates.size() <= ExchangeRates::maximumEntries; ++i)
        rates.insert(QStringLiteral("Q%1").arg(i, 2, 10, QLatin1Char('0')), Decimal(2));
    EXPECT_FALSE(ExchangeRates::make(utc(2024, 1, 5), utc(2024, 1, 6), rates).ok());
}

TEST(ExchangeRates, ConvertsThroughTheEuroToThirtyEightDigits)
{
    const ExchangeRates rates = sampleRates();
    // 100 ÷ 1.1 × 0.85: the quotient rounded to 38 digits, then the product.
    EXPECT_EQ(rates.convert(Decimal(100), QStringLiteral("USD"), QStringLiteral("GBP")),
        dec("77.272727272727272727272727272727272727"));
    // Compares the text as well, so the written digits are pinned down and not just the numeric
    // value. 100 ÷ 1.1 is 90.9090…, and times 0.85 that gives 77.2727…, with 2 digits before the
    // point and 36 after it.
    EXPECT_EQ(rates.convert(Decimal(100), QStringLiteral("USD"), QStringLiteral("GBP"))->toString(),
        QStringLiteral("77.272727272727272727272727272727272727"));
    // Codes are matched after trimming and without regard to case, so "dkk" and " GBP\n" find
    // their rates: 250 ÷ 7.4582 × 0.85 is about 28.49.
    EXPECT_EQ(rates.convert(dec("250"), QStringLiteral("dkk"), QStringLiteral(" GBP\n"))->toString(),
        QStringLiteral("28.492129468236303665763857230967257515"));
    // Same code: the amount itself, without a rate.
    EXPECT_EQ(rates.convert(Decimal(10), QStringLiteral("sek"), QStringLiteral("SEK")), Decimal(10));
    EXPECT_EQ(rates.convert(Decimal(10), QStringLiteral("XYZ"), QStringLiteral("GBP")), std::nullopt);
    // SEK is a real currency but has no rate in the sample table, so converting it to GBP gives
    // nothing, although SEK to SEK just above works.
    EXPECT_EQ(rates.convert(Decimal(10), QStringLiteral("SEK"), QStringLiteral("GBP")), std::nullopt);
    EXPECT_EQ(rates.convert(Decimal::nan(), QStringLiteral("USD"), QStringLiteral("GBP")), std::nullopt);
}

TEST(ExchangeRates, StaleAfterFourDaysOrWhenDatedInTheFuture)
{
    const ExchangeRates rates = sampleRates();
    const Timestamp day = rates.date();
    // 345,600 seconds are 4 × 86,400, exactly four days. That moment is still fresh, and one
    // second more is stale.
    EXPECT_FALSE(rates.isStale(day.addingSeconds(345'600)));
    EXPECT_TRUE(rates.isStale(day.addingSeconds(345'601)));
    // A clock one second before the date of the rates makes them stale too, so a date in the
    // future never passes as fresh.
    EXPECT_TRUE(rates.isStale(day.addingSeconds(-1)));
    EXPECT_FALSE(rates.isStale(day));
}

TEST(ExchangeRates, JsonKeepsTheTableExactly)
{
    const ExchangeRates rates = sampleRates({ { QStringLiteral("JPY"), dec("158.11") } });
    const QByteArray json = rates.toJson();
    // The rate has to appear as a plain JSON number with the digits it was given. Quoting it would
    // also break reading back, as a rate in quotes is among the broken inputs below.
    EXPECT_TRUE(json.contains(R"("DKK":7.4582)")) << json.constData();
    const auto back = ExchangeRates::fromJson(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, rates);

    // Key order does not matter; wrong types and missing keys fail.
    EXPECT_TRUE(ExchangeRates::fromJson(R"({"perEuro":{"EUR":1,"USD":1.1},"fetchedAt":5,"date":1})").ok());
    // In turn: a date as text, no fetchedAt, a rate as text, an array for the rates, an array as
    // the whole document, and empty input.
    for (const char *broken : { R"({"date":"2024-01-05","fetchedAt":5,"perEuro":{"EUR":1}})",
             R"({"date":1,"perEuro":{"EUR":1}})", R"({"date":1,"fetchedAt":5,"perEuro":{"EUR":"1"}})",
             R"({"date":1,"fetchedAt":5,"perEuro":[]})", "[]", "" })
        EXPECT_FALSE(ExchangeRates::fromJson(broken).ok()) << broken;
}

TEST(ExchangeRates, ReadsTheBanksDailyFile)
{
    const Timestamp fetched = utc(2024, 1, 5, 16);
    const auto rates = ExchangeRates::parseECB(feedFixture(), fetched);
    ASSERT_TRUE(rates.ok());
    // The feed must not list EUR, while a valid table must contain it, so the reader adds it: 30
    // listed currencies plus EUR.
    EXPECT_EQ(rates->perEuro().size(), 31);
    EXPECT_EQ(rates->date(), utc(2024, 1, 5));
    // The download time comes from the caller, while the date above comes from the file, read as
    // midnight UTC.
    EXPECT_EQ(rates->fetchedAt(), fetched);
    EXPECT_EQ(rates->perEuro().value(QStringLiteral("USD")), dec("1.0921"));
    EXPECT_EQ(rates->perEuro().value(QStringLiteral("IDR")), dec("16960.22"));
}

TEST(ExchangeRates, FeedRefusals)
{
    const Timestamp fetched = utc(2024, 1, 5, 16);
    const QByteArray usd = "<Cube currency='USD' rate='1.0921'/>";
    // White space in the prolog pads a valid file to the limit and past it.
    QByteArray largest = feed(usd);
    // Fills the gap between the current size and 262,144 bytes (256 × 1024) with spaces in front
    // of the root element, where XML allows them, so the content stays valid.
    largest.insert(largest.indexOf("<E>"), QByteArray(262'144 - largest.size(), ' '));
    ASSERT_EQ(largest.size(), 262'144);
    EXPECT_TRUE(ExchangeRates::parseECB(largest, fetched).ok());
    // Works on a copy and adds one space, giving 262,145 bytes. The size is then the one thing
    // that differs from the accepted file.
    const QByteArray oversized = QByteArray(largest).insert(largest.indexOf("<E>"), ' ');
    // Every row must fail as a whole: one bad entry or misplaced element refuses the feed, and the
    // good USD entry beside it is not kept. Numbers need digits on both sides of a point and no
    // sign, exponent or space, and the day must be a real one written as YYYY-MM-DD.
    const struct {
        const char *name;
        QByteArray bytes;
    } refused[] = {
        { "oversized", oversized },
        { "EUR listed", feed(usd + "<Cube currency='EUR' rate='1'/>") },
        { "duplicate currency", feed(usd + usd) },
        { "comma", feed("<Cube currency='USD' rate='1,0921'/>") },
        { "nothing before the point", feed("<Cube currency='USD' rate='.5'/>") },
        { "nothing after the point", feed("<Cube currency='USD' rate='1.'/>") },
        { "exponent", feed("<Cube currency='USD' rate='1e3'/>") },
        { "sign", feed("<Cube currency='USD' rate='+1.2'/>") },
        { "space", feed("<Cube currency='USD' rate=' 1.2'/>") },
        { "no rate", feed("<Cube currency='USD'/>") },
        { "day without zeros", feed(usd, "2024-1-5") },
        { "day with a zone", feed(usd, "2024-01-05Z") },
        { "day with spaces", feed(usd, " 2024-01-05") },
        { "no such day", feed(usd, "2024-02-30") },
        { "currency outside the dated element", "<E><Cube><Cube currency='USD' rate='1.1'/><Cube time='2024-01-05'>"
                                                "<Cube currency='GBP' rate='0.8'/></Cube></Cube></E>" },
        { "after the dated element closed", "<E><Cube><Cube time='2024-01-05'><Cube currency='GBP' rate='0.8'/>"
                                            "</Cube><Cube currency='USD' rate='1.1'/></Cube></E>" },
        { "grandchild", feed("<X><Cube currency='USD' rate='1.1'/></X>") },
        { "second dated element", "<E><Cube time='2024-01-05'><Cube currency='USD' rate='1.1'/></Cube>"
                                  "<Cube time='2024-01-04'><Cube currency='GBP' rate='0.8'/></Cube></E>" },
        { "internal entity", "<?xml version='1.0'?><!DOCTYPE E [<!ENTITY r '1.1'>]><E><Cube time='2024-01-05'>"
                             "<Cube currency='USD' rate='&r;'/></Cube></E>" },
        { "external entity", "<?xml version='1.0'?><!DOCTYPE E [<!ENTITY r SYSTEM 'file:///etc/passwd'>]><E>"
                             "<Cube time='2024-01-05'><Cube currency='USD' rate='1.1'/></Cube></E>" },
        { "no dated element", "<E><Cube><Cube currency='USD' rate='1.1'/></Cube></E>" },
        { "only the euro", feed("") },
        { "truncated", feedFixture().left(600) },
        { "not XML", "{\"USD\":1.1}" },
        { "lower-case code passes the reader, not the table", feed("<Cube currency='usd' rate='1.1'/>") },
        { "day after the download", feed(usd, "2024-01-06") },
    };
    for (const auto &c : refused) {
        const auto result = ExchangeRates::parseECB(c.bytes, fetched);
        // Stops the test here, because the next line reads an error that a successful result does
        // not have.
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), ExchangeRateError::invalidRates) << c.name;
    }
    // Where the dated element sits does not matter; element names are exact.
    EXPECT_TRUE(ExchangeRates::parseECB("<Cube time='2024-01-05'><Cube currency='USD' rate='1.1'/></Cube>", fetched)
                    .ok());
    // A lower-case "cube" is a different element, so its EUR code and its rate of "x" are not
    // looked at. Under the name "Cube" the EUR entry alone would refuse the feed.
    EXPECT_TRUE(ExchangeRates::parseECB(feed(usd + "<cube currency='EUR' rate='x'/>"), fetched).ok());
}

// The XML reader compares every attribute of a tag with every other one: a
// tag with more attributes than the feed's format has is refused unread, at
// the feed's size limit in no time. Quoted values and comments hold no tags.
TEST(ExchangeRates, ATagWithMoreAttributesThanTheFormatHasIsRefused)
{
    const Timestamp fetched = utc(2024, 1, 5, 16);
    // The currency and rate attributes already make two, so numbering starts at 2: a count of 8
    // adds a2 to a7. The numbers keep the names distinct, as XML forbids repeating an attribute in
    // a tag.
    const auto withAttributes = [](int count) {
        QByteArray tag = "<Cube currency='USD' rate='1.0921'";
        for (int i = 2; i < count; ++i)
            tag += " a" + QByteArray::number(i) + "='1'";
        return feed(tag + "/>");
    };
    // Eight attributes are the most a tag may have; the ninth refuses the feed.
    EXPECT_TRUE(ExchangeRates::parseECB(withAttributes(8), fetched).ok());
    EXPECT_FALSE(ExchangeRates::parseECB(withAttributes(9), fetched).ok());
    // This comes to roughly 209,000 bytes, so the refusal cannot be due to the size limit.
    const QByteArray thousands = withAttributes(20'000);
    ASSERT_LE(thousands.size(), 262'144) << "within the feed's size limit";
    EXPECT_FALSE(ExchangeRates::parseECB(thousands, fetched).ok());
    // The comment holds nine name=value pairs and the quoted x value eight more equals signs, yet
    // the Cube tag has three attributes. Counting equals signs across the text would refuse this
    // valid feed.
    EXPECT_TRUE(ExchangeRates::parseECB(
        feed("<!-- a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 --><Cube currency='USD' rate='1.0921' x='a=b=c=d=e=f=g=h=i'/>"),
        fetched)
                    .ok());
}

TEST(ExchangeRateError, Texts)
{
    EXPECT_EQ(errorDescription(ExchangeRateError::invalidRates),
        QStringLiteral("The exchange-rate response was invalid. Previous rates were kept."));
    EXPECT_EQ(errorDescription(ExchangeRateError::unavailable),
        QStringLiteral("Exchange rates are unavailable. Previous rates were kept."));
}
