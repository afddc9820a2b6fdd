/*
 * Checks the stored form of the advertisement template list. encode() writes a list as it stands,
 * even one that breaks the rules, and decode() is where the rules are enforced; the tests use this
 * to produce forbidden bytes. A failed decode carries either a SaleAdError for a broken rule or a
 * CodingError for unreadable JSON.
 */
#include "core/sales/sale_ad_templates.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Templates made here must have different ids, as a list that repeats an id is refused.
SaleAdTemplate named(const QString &name)
{
    SaleAdTemplate item;
    item.name = name;
    return item;
}

// Empty both for a successful decode and for a CodingError, so comparing with a SaleAdError also
// proves which kind of error it was.
std::optional<SaleAdError> refusal(const QByteArray &bytes)
{
    const auto decoded = SaleAdTemplates::decode(bytes);
    if (decoded.ok())
        return std::nullopt;
    if (const auto *error = std::get_if<SaleAdError>(&decoded.error()))
        return *error;
    return std::nullopt;
}

} // namespace

TEST(SaleAdTemplates, EmptyBytesAreTheEmptyList)
{
    const auto decoded = SaleAdTemplates::decode({});
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->version, 1);
    EXPECT_TRUE(decoded->items.isEmpty());
}

TEST(SaleAdTemplates, RoundTripsInOrder)
{
    SaleAdTemplates list;
    list.items = { named(u"Flea market"_s), named(u"Online"_s) };
    list.items[1].danish = true;
    list.items[1].pickup = u"Nørrebro"_s;
    const QByteArray bytes = list.encode();
    // The version has to come first; a QJsonObject would sort its keys and write items before it.
    EXPECT_TRUE(bytes.startsWith("{\"version\":1,\"items\":["));
    const auto decoded = SaleAdTemplates::decode(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->items, list.items);
}

TEST(SaleAdTemplates, RefusesWhatTheStoredFormForbids)
{
    SaleAdTemplates fifty;
    for (int i = 0; i < 50; ++i)
        fifty.items.append(named(u"T%1"_s.arg(i)));
    EXPECT_TRUE(SaleAdTemplates::decode(fifty.encode()).ok());
    // Fifty templates were just accepted, so the count is the only reason left to refuse this
    // list.
    SaleAdTemplates many = fifty;
    many.items.append(named(u"One more"_s));
    EXPECT_EQ(refusal(many.encode()), SaleAdError::invalidTemplate);

    SaleAdTemplates later;
    later.version = 2;
    EXPECT_EQ(refusal(later.encode()), SaleAdError::invalidTemplate);

    SaleAdTemplates twice;
    twice.items = { named(u"A"_s), named(u"B"_s) };
    twice.items[1].id = twice.items[0].id;
    EXPECT_EQ(refusal(twice.encode()), SaleAdError::invalidTemplate);

    SaleAdTemplates blank;
    blank.items = { named(u"  "_s) };
    EXPECT_EQ(refusal(blank.encode()), SaleAdError::invalidTemplate);

    SaleAdTemplates sameName;
    // Names are compared without outer spaces and case, but accents do count, as the next list
    // shows.
    sameName.items = { named(u"Market"_s), named(u" MARKET "_s) };
    EXPECT_EQ(refusal(sameName.encode()), SaleAdError::duplicateTemplateName);

    SaleAdTemplates accents;
    accents.items = { named(u"Cafe"_s), named(u"Café"_s) };
    EXPECT_TRUE(SaleAdTemplates::decode(accents.encode()).ok());

    EXPECT_EQ(refusal(QByteArray(2'000'001, ' ')), SaleAdError::invalidTemplate);
    const auto malformed = SaleAdTemplates::decode("{\"version\":1");
    ASSERT_FALSE(malformed.ok());
    EXPECT_TRUE(std::holds_alternative<CodingError>(malformed.error()));
    EXPECT_FALSE(SaleAdTemplates::errorDescription(malformed.error()).isEmpty());
    // Empty bytes stand for version 1, but an object that leaves the version out is refused.
    EXPECT_FALSE(SaleAdTemplates::decode("{\"items\":[]}").ok());
}
