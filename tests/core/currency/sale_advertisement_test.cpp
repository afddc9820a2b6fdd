/*
 * Checks the text made for selling record copies, from choosing the copies to the finished plain
 * text or Markdown. SaleAdvertisement::make() takes distinct copies, validate() tests a template
 * and photo choice against them, and render() or renderCopy() writes the result or returns an
 * error. isCurrent() then tells whether the copies still match the collection. The builders below
 * use fixed ids and times, so calling one twice with the same arguments gives equal records, and
 * the tests on changed copies depend on that.
 */
#include "core/currency/sale_advertisement.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Writes n in decimal, padded to twelve digits, as the last group of the id. uuid(101) therefore
// ends in 000000000101 and is easy to find in expected paths.
QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Artist A, title T, vinyl, 250 DKK, Near Mint / Very Good+, L / C / Denmark / 1975.
RecordItem copy(int n, const char *price = "250", const QString &currency = u"DKK"_s)
{
    // Nothing here comes from a clock or a random id. A timestamp or id that varied between calls
    // would make copy(2) differ from copy(2), and the isCurrent() checks at the end would fail.
    RecordItem::Init fields;
    fields.id = uuid(n);
    fields.artist = u"A"_s;
    fields.title = u"T"_s;
    fields.label = u"L"_s;
    fields.catalogNumber = u"C"_s;
    fields.country = u"Denmark"_s;
    fields.releaseYear = 1975;
    fields.condition = MediaCondition::nearMint;
    fields.sleeveCondition = MediaCondition::veryGoodPlus;
    RecordItem record(fields);
    // The parsed price is handed on as an optional without unwrapping, the same way a listing
    // without an asking price is made further down.
    record.setSaleListing(SaleListing(Decimal::fromString(QString::fromLatin1(price)), currency, Timestamp(1000),
        u"Shop"_s, u"Small seam split."_s));
    return record;
}

RecordPhoto photo(int n, RecordPhotoCategory category)
{
    // Photo ids start above 100, which keeps them apart from the small ids of the copies: photo(1)
    // has the id uuid(101).
    return RecordPhoto(uuid(100 + n), category, QString(), Timestamp(1000), QByteArray("jpeg"));
}

// Returns an empty string when rendering fails, after recording the error text, so the caller's
// comparison fails normally and a missing result is never unwrapped.
QString render(const QList<RecordItem> &records, const SaleAdTemplate &adTemplate, bool markdown = false,
    const SaleAdPhotoChoice &photos = {})
{
    const auto advertisement = SaleAdvertisement::make(records);
    EXPECT_TRUE(advertisement.has_value());
    const auto text = advertisement->render(adTemplate, markdown, photos);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : qPrintable(errorDescription(text.error())));
    return text.ok() ? *text : QString();
}

// Fills the three free texts and leaves the rest at its defaults. The texts stay as written in
// both languages; the danish flag changes just the fixed labels and the number format.
SaleAdTemplate withTexts(bool danish = false)
{
    SaleAdTemplate adTemplate;
    adTemplate.danish = danish;
    adTemplate.introduction = u"Records for sale."_s;
    adTemplate.pickup = u"Nørrebro, Copenhagen"_s;
    adTemplate.closing = u"MobilePay or cash."_s;
    return adTemplate;
}

} // namespace

TEST(SaleAdvertisement, RendersFromATableOfTemplatesAndCopies)
{
    // Of the edition parts just the year is left, so that line must read "1975" with no stray
    // slashes.
    RecordItem bare = copy(3, "1234.5", u"EUR"_s);
    bare.setTitle(QString());
    bare.setLabel(QString());
    bare.setCatalogNumber(QString());
    bare.setCountry(QString());
    // An unknown grade still gets its line, with words for "not graded", while empty edition parts
    // are dropped.
    bare.setCondition(MediaCondition::unknown);
    bare.setSleeveCondition(MediaCondition::unknown);
    // A price of zero is valid and is printed. With label, number, country and year all gone, the
    // edition line disappears completely.
    RecordItem nameless = copy(4, "0");
    nameless.setArtist(QString());
    nameless.setTitle(QString());
    nameless.setFormat(MediaFormat::cd);
    nameless.setReleaseYear(std::nullopt);
    nameless.setLabel(QString());
    nameless.setCatalogNumber(QString());
    nameless.setCountry(QString());
    // Grades off and notes on: the media and sleeve lines go, and the listing's own notes follow
    // the edition.
    SaleAdTemplate notes;
    notes.includeCondition = false;
    notes.includeListingNotes = true;
    SaleAdTemplate danish;
    danish.danish = true;

    // The number of copies decides where the texts go. One copy takes the introduction between its
    // heading and price, with pickup and closing at its end; two copies have the texts once around
    // both blocks, with a separator between them.
    const struct {
        const char *name;
        QList<RecordItem> records;
        SaleAdTemplate adTemplate;
        bool markdown;
        QString expected;
    } cases[] = {
        { "the example, English", { copy(1) }, SaleAdTemplate(), false,
            u"A - T (Vinyl)\n\nPrice: 250.00 DKK\n\nMedia: Near Mint\nSleeve: Very Good+\n\n"
            "Edition: L / C / Denmark / 1975\n"_s },
        { "the example, Danish", { copy(1) }, danish, false,
            u"A - T (Vinyl)\n\nPris: 250,00 DKK\n\nMedie: Near Mint\nCover: Very Good+\n\n"
            "Udgave: L / C / Denmark / 1975\n"_s },
        { "one copy keeps every text in its block", { copy(1) }, withTexts(), false,
            u"A - T (Vinyl)\n\nRecords for sale.\n\nPrice: 250.00 DKK\n\nMedia: Near Mint\nSleeve: Very Good+\n\n"
            "Edition: L / C / Denmark / 1975\n\nPickup: Nørrebro, Copenhagen\n\nMobilePay or cash.\n"_s },
        { "two copies: texts once around the blocks", { copy(1), copy(2, "99.999") }, withTexts(), false,
            u"Records for sale.\n\n"
            "A - T (Vinyl)\n\nPrice: 250.00 DKK\n\nMedia: Near Mint\nSleeve: Very Good+\n\n"
            "Edition: L / C / Denmark / 1975"
            "\n\n--------------------\n\n"
            "A - T (Vinyl)\n\nPrice: 100.00 DKK\n\nMedia: Near Mint\nSleeve: Very Good+\n\n"
            "Edition: L / C / Denmark / 1975"
            "\n\nPickup: Nørrebro, Copenhagen\n\nMobilePay or cash.\n"_s },
        { "two copies in Danish Markdown", { copy(1), copy(2) }, withTexts(true), true,
            u"Records for sale\\.\n\n"
            "## A \\- T (Vinyl)\n\nPris: 250,00 DKK\n\nMedie: Near Mint\nCover: Very Good+\n\n"
            "Udgave: L / C / Denmark / 1975"
            "\n\n---\n\n"
            "## A \\- T (Vinyl)\n\nPris: 250,00 DKK\n\nMedie: Near Mint\nCover: Very Good+\n\n"
            "Udgave: L / C / Denmark / 1975"
            "\n\nAfhentning: Nørrebro, Copenhagen\n\nMobilePay or cash\\.\n"_s },
        { "half to even, grouping; ungraded; year alone", { bare }, danish, false,
            u"A (Vinyl)\n\nPris: 1.234,50 EUR\n\nMedie: Ikke vurderet\nCover: Ikke vurderet\n\nUdgave: 1975\n"_s },
        { "no names, no edition, zero price", { nameless }, SaleAdTemplate(), true,
            u"##  (CD)\n\nPrice: 0.00 DKK\n\nMedia: Near Mint\nSleeve: Very Good+\n"_s },
        { "listing notes instead of grades", { copy(1) }, notes, true,
            u"## A \\- T (Vinyl)\n\nPrice: 250.00 DKK\n\nEdition: L / C / Denmark / 1975\n\nSmall seam split\\.\n"_s },
    };
    // Prices are rounded to two places, so 99.999 becomes 100.00. In Markdown the free texts and
    // names are escaped, as in "sale\.", but the price keeps its plain point.
    for (const auto &c : cases)
        EXPECT_EQ(render(c.records, c.adTemplate, c.markdown), c.expected) << c.name;
}

TEST(SaleAdvertisement, PhotoLinksNestedInTheSaleListAndLocalInTheCopyText)
{
    RecordItem record = copy(1);
    // The record's own order decides the order of the links: matrix comes before front in the
    // output, although the set below names them the other way round. The back photo is not chosen
    // and must stay out.
    record.setPhotos({ photo(1, RecordPhotoCategory::matrix), photo(2, RecordPhotoCategory::front),
        photo(3, RecordPhotoCategory::back) });
    const QSet<QUuid> chosen { uuid(102), uuid(101) };
    const auto advertisement = SaleAdvertisement::make({ record });
    // With grades and edition off, just the heading and price stand before the links, which keeps
    // the expected text short.
    SaleAdTemplate bare;
    bare.includeCondition = false;
    bare.includeEdition = false;

    const auto whole = advertisement->render(bare, true, { { record.id(), chosen } });
    ASSERT_TRUE(whole.ok());
    const QString id = Text::uuidString(record.id());
    // Each copy has its own folder named after its id, so photos of different copies in one list
    // do not collide. The link text is the photo's category.
    EXPECT_EQ(*whole,
        u"## A \\- T (Vinyl)\n\nPrice: 250.00 DKK\n\n![Matrix / Runout](%1/photos/00000000-0000-4000-8000-000000000101.jpg)"
        "\n\n![Front](%1/photos/00000000-0000-4000-8000-000000000102.jpg)\n"_s.arg(id));

    // The text for a single copy lies beside its photos, so the same links lose the leading id.
    // The check two lines below makes sure that no id is left in front.
    const auto single = advertisement->renderCopy(record, bare, true, chosen);
    ASSERT_TRUE(single.ok());
    EXPECT_TRUE(single->contains(u"](photos/00000000-0000-4000-8000-000000000101.jpg)"_s));
    EXPECT_FALSE(single->contains(id + u'/'));

    // Plain text has no way to embed an image, so the chosen photos are left out without an error.
    const auto plain = advertisement->render(bare, false, { { record.id(), chosen } });
    EXPECT_FALSE(plain->contains(u"photos/"_s));
}

TEST(SaleAdvertisement, EveryErrorOfTheAdvertisement)
{
    RecordItem unlisted = copy(2);
    unlisted.setSaleListing(std::nullopt);
    RecordItem unpriced = copy(2);
    unpriced.setSaleListing(SaleListing(std::nullopt, u"DKK"_s, Timestamp(1), {}, {}));
    RecordItem twinPhotos = copy(2);
    // Both photos get the id uuid(101) and differ in category. The repeated id is an error even
    // when no photo has been chosen.
    twinPhotos.setPhotos({ photo(1, RecordPhotoCategory::front), photo(1, RecordPhotoCategory::back) });
    RecordItem emptyPhoto = copy(2);
    RecordPhoto broken = photo(1, RecordPhotoCategory::front);
    // The bytes are cleared before the photo is put into the record. The id stays, so the photo
    // can still be chosen and then fails on its content.
    broken.data.clear();
    emptyPhoto.setPhotos({ broken });
    SaleAdTemplate blankName;
    blankName.name = u"   "_s;
    SaleAdTemplate longName;
    // One character over the limit of 120. The pickup text and the introduction below go one over
    // 500 and 4,000 in the same way.
    longName.name = QString(121, u'n');
    SaleAdTemplate longPickup;
    longPickup.pickup = QString(501, u'p');
    SaleAdTemplate longIntro;
    longIntro.introduction = QString(4001, u'i');

    // One row has both a blank name and a copy without a listing, which shows that the template is
    // checked first. Another names uuid(9) with an empty set of photos: naming a copy that is not
    // advertised is already an error.
    const struct {
        const char *name;
        RecordItem record;
        SaleAdTemplate adTemplate;
        SaleAdPhotoChoice photos;
        std::optional<SaleAdError> expected;
    } cases[] = {
        { "blank name", copy(2), blankName, {}, SaleAdError::invalidTemplate },
        { "long name", copy(2), longName, {}, SaleAdError::invalidTemplate },
        { "long pickup", copy(2), longPickup, {}, SaleAdError::invalidTemplate },
        { "long introduction", copy(2), longIntro, {}, SaleAdError::invalidTemplate },
        { "template before listings", unlisted, blankName, {}, SaleAdError::invalidTemplate },
        { "no listing", unlisted, {}, {}, SaleAdError::invalidSelection },
        { "no asking price", unpriced, {}, {}, SaleAdError::invalidSelection },
        { "negative price", copy(2, "-1"), {}, {}, SaleAdError::invalidSelection },
        { "lower-case currency", copy(2, "5", u"dkk"_s), {}, {}, SaleAdError::invalidSelection },
        { "photos of a copy not advertised", copy(2), {}, { { uuid(9), {} } }, SaleAdError::invalidSelection },
        { "a chosen photo the copy lacks", copy(2), {}, { { uuid(2), { uuid(150) } } }, SaleAdError::invalidPhoto },
        { "repeated photo ids", twinPhotos, {}, {}, SaleAdError::invalidPhoto },
        { "limits are inclusive", copy(2, "0"), {}, {}, std::nullopt },
    };
    for (const auto &c : cases) {
        // The first copy is valid in every row, so a failure must come from the second copy, the
        // template or the photo choice, and one bad copy is enough to refuse the whole
        // advertisement.
        const auto advertisement = SaleAdvertisement::make({ copy(1), c.record });
        const auto failure = advertisement->validate(c.adTemplate, c.photos);
        // The one row without an expected error must pass, and it skips the checks below that read
        // an error.
        if (!c.expected) {
            EXPECT_FALSE(failure.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(failure.has_value()) << c.name;
        EXPECT_EQ(std::get<SaleAdError>(*failure), *c.expected) << c.name;
        // Rendering has to refuse whatever validate() refuses, so a caller that skips validate()
        // still gets no text.
        const auto rendered = advertisement->render(c.adTemplate, false, c.photos);
        EXPECT_FALSE(rendered.ok()) << c.name;
    }

    // A chosen photo that fails the photo check passes that check's error on.
    const auto withBroken = SaleAdvertisement::make({ emptyPhoto });
    // The error is a variant: this failure comes from the photo's own check and arrives as a
    // CodingError, not as SaleAdError::invalidPhoto.
    const auto failure = withBroken->validate({}, { { emptyPhoto.id(), { broken.id } } });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(std::holds_alternative<CodingError>(*failure));

    // Exactly 120, 500 and 4,000 characters are still allowed, the other side of the cases above.
    SaleAdTemplate limits;
    limits.name = QString(120, u'n');
    limits.pickup = QString(500, u'p');
    limits.closing = QString(4000, u'c');
    EXPECT_FALSE(limits.validate().has_value());

    // A copy that is not exactly in the advertisement.
    const auto advertisement = SaleAdvertisement::make({ copy(1) });
    // The id is the same and just the tags differ, yet renderCopy() refuses it. The copy must
    // equal the one the advertisement was made from; a matching id is not enough.
    RecordItem edited = copy(1);
    edited.setTags({ u"Shelf"_s });
    const auto single = advertisement->renderCopy(edited, {}, false, {});
    ASSERT_FALSE(single.ok());
    EXPECT_EQ(std::get<SaleAdError>(single.error()), SaleAdError::invalidSelection);

    const struct {
        SaleAdError error;
        QString text;
    } texts[] = {
        { SaleAdError::invalidTemplate,
            u"Enter a template name (up to 120 characters), pickup location (500), and text (4,000 per field)."_s },
        { SaleAdError::duplicateTemplateName,
            u"A template with this name already exists. Choose it from Templates to update it, or use a different name."_s },
        { SaleAdError::invalidSelection,
            u"Choose one or more distinct copies with valid asking prices. No sales were changed."_s },
        { SaleAdError::changed,
            u"These copies changed or were sold. Close this preview and open it again before exporting."_s },
        { SaleAdError::invalidPhoto,
            u"A selected photo could not be exported. No advertisement folder was created."_s },
    };
    for (const auto &t : texts)
        EXPECT_EQ(errorDescription(t.error), t.text);
}

TEST(SaleAdvertisement, MadeFromDistinctCopiesAndStaleWhenOneChanges)
{
    // An empty list and a repeated copy both give no advertisement, so code that holds one can
    // rely on at least one copy and no duplicates.
    EXPECT_FALSE(SaleAdvertisement::make({}).has_value());
    EXPECT_FALSE(SaleAdvertisement::make({ copy(1), copy(1) }).has_value());

    const auto advertisement = SaleAdvertisement::make({ copy(1), copy(2) });
    // Order does not matter, and neither does a further copy that is not advertised, so the whole
    // collection can be passed in.
    EXPECT_TRUE(advertisement->isCurrent({ copy(3), copy(2), copy(1) }));
    EXPECT_FALSE(advertisement->isCurrent({ copy(1) }));
    // Tags do not appear in the text, but a changed tag still makes the advertisement out of date,
    // because whole records are compared.
    RecordItem tagged = copy(2);
    tagged.setTags({ u"Crate"_s });
    EXPECT_FALSE(advertisement->isCurrent({ copy(1), tagged }));
    // Both advertised copies are present and unchanged, but one of them appears twice, and that
    // counts as not current.
    EXPECT_FALSE(advertisement->isCurrent({ copy(1), copy(2), copy(2) }));
}

TEST(SaleAdvertisement, MarkdownEscaping)
{
    // The ampersand and angle brackets become entities, and those entities are not escaped a
    // second time. A backslash is doubled, and both "\r\n" and a lone "\r" become "\n".
    EXPECT_EQ(SaleAdvertisement::escape(u"R&B <live> 1. \\ x\r\ny\rz"_s),
        u"R&amp;B &lt;live&gt; 1\\. \\\\ x\ny\nz"_s);
    EXPECT_EQ(SaleAdvertisement::escape(u"`*_{}[]()#+-.!|"_s), u"\\`\\*\\_\\{\\}\\[\\]\\(\\)\\#\\+\\-\\.\\!\\|"_s);
}

TEST(SaleAdTemplate, CodedWithItsNineKeys)
{
    // Starts from values that differ from the defaults, such as danish and includeListingNotes, so
    // a key that was not read back would show as a difference.
    SaleAdTemplate adTemplate = withTexts(true);
    adTemplate.id = uuid(7);
    adTemplate.includeListingNotes = true;
    JsonWriter writer;
    adTemplate.encode(writer);
    const QByteArray json = writer.takeBytes();
    EXPECT_TRUE(json.contains(R"("id":"00000000-0000-4000-8000-000000000007")")) << json.constData();
    const auto back = decodeJson<SaleAdTemplate>(json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, adTemplate);

    // Every key is required; others are ignored.
    QByteArray extra = json;
    // Position 1 is just after the opening brace, and the trailing comma in the inserted text
    // keeps the JSON valid.
    extra.insert(1, R"("colour":"red",)");
    EXPECT_TRUE(decodeJson<SaleAdTemplate>(extra).ok());
    QByteArray missing = json;
    // The comma goes with the key, so the rest is still valid JSON and decoding must fail because
    // of the missing key. If the text were not found, nothing would be removed and the check below
    // would fail.
    missing.replace(R"("danish":true,)", "");
    EXPECT_FALSE(decodeJson<SaleAdTemplate>(missing).ok());
}
