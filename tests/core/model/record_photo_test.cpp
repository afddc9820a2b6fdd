/*
 * Tests the limits, category texts and JSON form of RecordPhoto. The list and category tests call
 * the model directly, with a helper turning the exception from validation into a bool so that good
 * and bad lists fit one table. The JSON tests go through encodeJson and decodeJson, which report
 * failure in a result object instead, so ok() is checked before the value or error is read. The
 * last test swaps in its own binary reader through the read options.
 */
#include "record_item_samples.h"

#include "core/model/record_photo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

// The defaults make a valid photo, so a table row spells out just the part it is about. The same n
// gives the same id, which the duplicate case relies on.
RecordPhoto photo(int n, QByteArray data = QByteArray("jpeg"), QString caption = QString(),
                  Timestamp addedAt = Timestamp(700000000.5))
{
    return RecordPhoto(uuid(n), RecordPhotoCategory::front, std::move(caption), addedAt, std::move(data));
}

// A rejection with the wrong kind still returns false but is recorded as a test failure. EXPECT is
// needed here because ASSERT can't be used in a function that returns a value.
bool isValid(const QList<RecordPhoto> &photos)
{
    try {
        RecordPhoto::validate(photos);
        return true;
    } catch (const CodingError &error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        return false;
    }
}

QString repeated(const QString &unit, int count)
{
    return unit.repeated(count);
}

} // namespace

TEST(RecordPhotoTest, ListValidationLimits)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Three emoji of two UTF-16 units each and two joiners make 8 units, so 2000 repeats are 16000
    // units. That caption must still pass, which shows that the limit of 2000 counts visible
    // characters, not QChars or code points.
    const QString family = u"\U0001F469\u200D\U0001F469\u200D\U0001F467"_s; // one emoji of five code points
    struct Case {
        const char *name;
        QList<RecordPhoto> photos;
        bool valid;
    };
    // Both limits are inclusive. The duplicate pair differs in data and caption, so the shared id
    // alone must cause the rejection, and the last row proves that checking goes on past the first
    // photo.
    const Case cases[] = {
        {"empty list", {}, true},
        {"largest image", {photo(1, QByteArray(RecordPhoto::maximumImageBytes, 'x'))}, true},
        {"one byte more", {photo(1, QByteArray(RecordPhoto::maximumImageBytes + 1, 'x'))}, false},
        {"no bytes", {photo(1, QByteArray())}, false},
        {"caption of 2000", {photo(1, "x", repeated(u"a"_s, 2000))}, true},
        {"caption of 2001", {photo(1, "x", repeated(u"a"_s, 2001))}, false},
        {"2000 composed emoji", {photo(1, "x", repeated(family, 2000))}, true},
        {"2000 letters with combining marks", {photo(1, "x", repeated(u"e\u0301"_s, 2000))}, true},
        {"infinite date", {photo(1, "x", {}, Timestamp(infinity))}, false},
        {"date not a number", {photo(1, "x", {}, Timestamp(std::nan("")))}, false},
        {"same id twice", {photo(1, "a", u"one"_s), photo(1, "b", u"two"_s)}, false},
        {"fault in the second photo", {photo(1), photo(2, QByteArray())}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValid(c.photos), c.valid) << c.name;
}

TEST(RecordPhotoTest, CategoryTextsAreExact)
{
    // Rows must stand in the order of allRecordPhotoCategories, since the loop compares the two by
    // index.
    const std::pair<RecordPhotoCategory, QString> texts[] = {
        {RecordPhotoCategory::front, u"Front"_s},          {RecordPhotoCategory::back, u"Back"_s},
        {RecordPhotoCategory::label, u"Label"_s},          {RecordPhotoCategory::matrix, u"Matrix / Runout"_s},
        {RecordPhotoCategory::damage, u"Damage"_s},        {RecordPhotoCategory::other, u"Other"_s},
    };
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(allRecordPhotoCategories[i], texts[i].first);
        EXPECT_EQ(toString(texts[i].first), texts[i].second);
        EXPECT_EQ(recordPhotoCategoryFromString(texts[i].second), texts[i].first);
    }
    // Parsing is an exact match: case, the spaces around the slash and leading blanks all count,
    // and a miss gives nullopt rather than a fallback such as other.
    for (const QString &text : {u"matrix"_s, u"front"_s, u"Matrix/Runout"_s, u" Front"_s})
        EXPECT_EQ(recordPhotoCategoryFromString(text), std::nullopt) << qPrintable(text);
}

TEST(RecordPhotoTest, JsonFormAndDecodingFaults)
{
    // The leading 0xff makes the first six bits all ones, which base64 writes as a slash, so the
    // escaping is exercised too.
    const RecordPhoto original = photo(3, QByteArray("\xff\xd8jpeg", 6), u"Label, side A"_s);
    // The comparison is byte for byte, so it also fixes the alphabetical key order and the number
    // format.
    const QByteArray bytes = encodeJson(original);
    // Base64 "/9hqcGVn", with the slash escaped like every other slash.
    EXPECT_EQ(bytes, QByteArray(R"({"addedAt":700000000.5,"caption":"Label, side A","category":"Front",)"
                                R"("data":"\/9hqcGVn","id":"00000000-0000-4000-8000-000000000003"})"));
    const auto decoded = decodeJson<RecordPhoto>(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), original);

    struct Case {
        QByteArray json;
        CodingError::Kind kind;
    };
    // Each row has one fault: a category in the wrong case, a missing caption (an empty one is
    // accepted as present), a number as data, and a character outside the base64 alphabet.
    // Elsewhere "eA==" supplies valid data, the single byte x.
    const Case cases[] = {
        {R"({"id":"00000000-0000-4000-8000-000000000003","category":"matrix","caption":"","addedAt":0,"data":"eA=="})",
         CodingError::Kind::dataCorrupted},
        {R"({"id":"00000000-0000-4000-8000-000000000003","category":"Front","addedAt":0,"data":"eA=="})",
         CodingError::Kind::keyNotFound},
        {R"({"id":"00000000-0000-4000-8000-000000000003","category":"Front","caption":"","addedAt":0,"data":5})",
         CodingError::Kind::typeMismatch},
        {R"({"id":"00000000-0000-4000-8000-000000000003","category":"Front","caption":"","addedAt":0,"data":"*"})",
         CodingError::Kind::dataCorrupted},
    };
    for (const Case &c : cases) {
        const auto result = decodeJson<RecordPhoto>(c.json);
        ASSERT_FALSE(result.ok()) << c.json.constData();
        EXPECT_EQ(result.error().kind(), c.kind) << c.json.constData();
    }
}

TEST(RecordPhotoTest, BlobReferenceAndBase64ReadTheSameBytes)
{
    const QByteArray image("\x89PNG-bytes", 10);
    const QByteArray base64 = R"({"id":"00000000-0000-4000-8000-000000000004","category":"Back","caption":"",)"
                              R"("addedAt":0,"data":")"
        + image.toBase64() + "\"}";
    const QByteArray reference = R"({"id":"00000000-0000-4000-8000-000000000004","category":"Back","caption":"",)"
                                 R"("addedAt":0,"data":{"byteCount":10,"sha256":"abc"}})";
    // A reader in the manner of the library file's: references or base64 text.
    JsonReadOptions options;
    // The lambda holds image by reference, so image must outlive both decode calls.
    options.readBinary = [&](const JsonValueReader &value) {
        if (value.type() == JsonTree::Type::string) {
            // The new reader gets just the tree and node, without these options, so toBinary()
            // decodes the base64 text itself instead of coming back to this hook.
            JsonValueReader plain(value.tree(), value.node());
            return plain.toBinary();
        }
        // "abc" serves as a plain lookup key; no hash is computed and byteCount is not read.
        const JsonObjectReader ref = value.toObject();
        if (ref.required<QString>("sha256") != u"abc"_s)
            value.corrupt(u"Unknown blob."_s);
        return image;
    };
    const auto fromReference = decodeJson<RecordPhoto>(reference, options);
    const auto fromBase64 = decodeJson<RecordPhoto>(base64, options);
    ASSERT_TRUE(fromReference.ok());
    ASSERT_TRUE(fromBase64.ok());
    // Checked against the source bytes first, because the two decoded photos could otherwise be
    // equal and both wrong.
    EXPECT_EQ(fromReference.value().data, image);
    EXPECT_EQ(fromReference.value(), fromBase64.value());
}
