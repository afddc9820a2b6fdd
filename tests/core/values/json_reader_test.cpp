#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

enum class Shade { light, dark };

std::optional<Shade> shadeFromString(QStringView text)
{
    if (text == u"Light")
        return Shade::light;
    if (text == u"Dark")
        return Shade::dark;
    return std::nullopt;
}

// A small decoder shaped like the record decoders: required, tolerant and optional keys.
struct Item {
    QUuid id;
    QString title;
    qint64 count = 0;
    QString notes;
    std::optional<qint64> year;
    Shade shade = Shade::light;
    QStringList tags;
    std::optional<Decimal> price;
    Timestamp createdAt;

    static Item decode(const JsonObjectReader &in)
    {
        Item item;
        item.id = in.required<QUuid>("id");
        item.title = in.required<QString>("title");
        item.count = in.required<qint64>("count");
        item.notes = in.value<QString>("notes", QString());
        item.year = in.optional<qint64>("year");
        item.shade = in.enumValue("shade", Shade::light, shadeFromString);
        item.tags = in.value<QStringList>("tags", {});
        item.price = in.optional<Decimal>("price");
        item.createdAt = in.required<Timestamp>("createdAt");
        return item;
    }
};

struct Library {
    QList<Item> items;
    static Library decode(const JsonObjectReader &in) { return { in.required<QList<Item>>("items") }; }
};

QByteArray library(const QByteArray &item)
{
    return R"({"items":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","title":"A","count":1,"createdAt":0},)" + item
        + "]}";
}

const QByteArray goodItem = R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"B\/C","count":2,)"
                            R"("createdAt":"2001-01-01T00:00:00Z","year":null,"unknown":[1,{"x":2}],)"
                            R"("price":12.50,"tags":["Jazz"],"shade":"Dark"})";

TEST(JsonReader, DecodesRequiredTolerantAndOptionalKeys)
{
    const auto result = decodeJson<Library>(library(goodItem));
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    ASSERT_EQ(result->items.size(), 2);
    const Item &item = result->items[1];
    EXPECT_EQ(item.title, u"B/C"_s);
    EXPECT_EQ(item.count, 2);
    EXPECT_EQ(item.notes, QString()); // missing tolerant key
    EXPECT_FALSE(item.year); // null optional key reads as missing
    EXPECT_EQ(item.shade, Shade::dark);
    EXPECT_EQ(item.tags, QStringList { u"Jazz"_s });
    EXPECT_EQ(item.price->toString(), u"12.5"_s);
    EXPECT_EQ(item.createdAt, Timestamp(0));
    EXPECT_EQ(item.id, QUuid(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s));
}

TEST(JsonReader, ErrorsCarryKindAndCodingPath)
{
    struct Case {
        QByteArray item;
        CodingError::Kind kind;
        QString path;
    };
    const QByteArray head = R"("id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"createdAt":0)";
    const Case cases[] = {
        { "{" + head + "}", CodingError::Kind::keyNotFound, u"items[1].title"_s },
        { "{" + head + R"(,"title":null})", CodingError::Kind::valueNotFound, u"items[1].title"_s },
        { "{" + head + R"(,"title":5})", CodingError::Kind::typeMismatch, u"items[1].title"_s },
        { "{" + head + R"(,"title":"x","shade":"dark"})", CodingError::Kind::dataCorrupted, u"items[1].shade"_s },
        { "{" + head + R"(,"title":"x","tags":["a",null]})", CodingError::Kind::valueNotFound, u"items[1].tags[1]"_s },
        { "{" + head + R"(,"title":"x","tags":"a"})", CodingError::Kind::typeMismatch, u"items[1].tags"_s },
        { "{" + head + R"(,"title":"x","year":1.5})", CodingError::Kind::dataCorrupted, u"items[1].year"_s },
        { "{" + head + R"(,"title":"x","year":9223372036854775808})", CodingError::Kind::dataCorrupted,
            u"items[1].year"_s },
        { R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C","title":"x","count":1,"createdAt":0})",
            CodingError::Kind::dataCorrupted, u"items[1].id"_s },
        { R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","title":"x","count":1,"createdAt":"2001-01-01 00:00:00"})",
            CodingError::Kind::dataCorrupted, u"items[1].createdAt"_s },
        { R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","title":"x","count":1,"createdAt":true})",
            CodingError::Kind::typeMismatch, u"items[1].createdAt"_s },
        { "[]", CodingError::Kind::typeMismatch, u"items[1]"_s },
    };
    for (const Case &c : cases) {
        const auto result = decodeJson<Library>(library(c.item));
        ASSERT_FALSE(result) << c.item.constData();
        EXPECT_EQ(result.error().kind(), c.kind) << c.item.constData();
        EXPECT_EQ(result.error().codingPath(), c.path) << c.item.constData();
    }
    const auto badDate = decodeJson<Library>(library(
        R"({"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","title":"x","count":1,"createdAt":"2001-01-01 00:00:00"})"));
    EXPECT_EQ(badDate.error().debugDescription(), u"Invalid stored date."_s);
}

TEST(JsonReader, ReadsDatesByTheLibraryDateRule)
{
    struct Case {
        QByteArray json;
        std::optional<double> seconds; // nothing: the read fails
        CodingError::Kind kind = CodingError::Kind::dataCorrupted;
    };
    const Case cases[] = {
        { "0", 0.0 },
        { "-1.5", -1.5 },
        { "725846400.123456", 725846400.123456 },
        { R"("2001-01-01T00:00:00Z")", 0.0 },
        { R"("2001-01-01T01:00:00+0100")", 0.0 },
        { R"("2001-01-01 00:00:00")", std::nullopt },
        { R"("2001-01-01T00:00:00+01:00")", std::nullopt },
        { "1e400", std::nullopt }, // not finite
        // Only the years 1 to 9999 (UTC): every conversion can represent them.
        { "1e300", std::nullopt },
        { "-63113904000", -63113904000.0 }, // 0001-01-01T00:00:00Z
        { "-63113904000.5", std::nullopt },
        { "252423993599.5", 252423993599.5 }, // the last second of 9999
        { "252423993600", std::nullopt }, // 10000-01-01T00:00:00Z
        { R"("0000-12-31T23:59:59Z")", std::nullopt },
        { R"("0001-01-01T00:00:00+0100")", std::nullopt }, // still year 0 in UTC
        { R"("0001-01-01T00:00:00Z")", -63113904000.0 },
        { R"("9999-12-31T23:59:59Z")", 252423993599.0 },
        { R"("9999-12-31T23:00:00-0100")", std::nullopt }, // year 10000 in UTC
        { "true", std::nullopt, CodingError::Kind::typeMismatch },
        { "[0]", std::nullopt, CodingError::Kind::typeMismatch },
    };
    for (const Case &c : cases) {
        const auto result = decodeJson<QMap<QString, Timestamp>>(R"({"date":)" + c.json + "}");
        if (c.seconds) {
            ASSERT_TRUE(result) << c.json.constData();
            EXPECT_EQ(result->value(u"date"_s).secondsSinceReferenceDate(), *c.seconds) << c.json.constData();
            continue;
        }
        ASSERT_FALSE(result) << c.json.constData();
        EXPECT_EQ(result.error().kind(), c.kind) << c.json.constData();
        EXPECT_EQ(result.error().codingPath(), u"date"_s);
        if (c.kind == CodingError::Kind::dataCorrupted) {
            EXPECT_EQ(result.error().debugDescription(), u"Invalid stored date."_s);
        }
    }
}

TEST(JsonReader, RefusesMalformedJsonWithAClearError)
{
    const QByteArray inputs[] = {
        "",
        "{",
        R"({"a":1,})",
        "[1,]",
        "[01]",
        "[1.]",
        "[-]",
        "[.5]",
        "[+1]",
        "[NaN]",
        R"({"a" 1})",
        R"({a:1})",
        "[tru]",
        "[\"tab\there\"]",
        "[\"\\x\"]",
        "[\"\\ud800\"]",
        "[\"\\udc00\\ud800\"]",
        "[\"\xC3\"]",
        "[\"\xED\xA0\x80\"]", // encoded surrogate
        "[\"\xC0\xAF\"]", // overlong
        "{} {}",
        "// comment\n{}",
        QByteArray(600, '['),
    };
    for (const QByteArray &input : inputs) {
        const auto result = JsonTree::parse(input);
        ASSERT_FALSE(result) << input.left(40).constData();
        EXPECT_EQ(result.error().kind(), CodingError::Kind::dataCorrupted);
        EXPECT_EQ(result.error().debugDescription(), u"The given data was not valid JSON."_s);
        EXPECT_FALSE(result.error().underlyingDescription().isEmpty());
    }
}

TEST(JsonReader, ReadsEveryValidForm)
{
    const QByteArray input = "\xEF\xBB\xBF [ \"\\u00e9\\ud83d\\ude00\\/\\n\", -0, 1E+2, 1.5e-3, true, false, null,"
                             " {\"k\":1,\"k\":2}, [], {}, 123456789012345678, \"\\\"\" ] ";
    const auto tree = JsonTree::parse(input);
    ASSERT_TRUE(tree) << qPrintable(tree.error().message());
    const JsonArrayReader array = JsonValueReader(&tree.value(), 0).toArray();
    ASSERT_EQ(array.size(), 12);
    EXPECT_EQ(array.get<QString>(0), u"é\U0001F600/\n"_s);
    EXPECT_EQ(array.get<qint64>(1), 0);
    EXPECT_EQ(array.get<qint64>(2), 100); // a whole number written with an exponent
    EXPECT_EQ(array.get<Decimal>(3).toString(), u"0.0015"_s);
    EXPECT_EQ(array.get<double>(3), 0.0015);
    EXPECT_TRUE(array.get<bool>(4));
    EXPECT_FALSE(array.get<bool>(5));
    EXPECT_TRUE(array.at(6).isNull());
    EXPECT_EQ(array.get<JsonObjectReader>(7).required<int>("k"), 2); // last repeated key counts
    EXPECT_TRUE(array.get<JsonArrayReader>(8).isEmpty());
    EXPECT_EQ(array.get<JsonObjectReader>(9).size(), 0);
    EXPECT_EQ(array.get<qint64>(10), 123456789012345678); // not rounded through a double
    EXPECT_EQ(array.get<QString>(11), u"\""_s);
}

TEST(JsonReader, DecimalsKeepDigitsThatDoublesLose)
{
    const auto tree = JsonTree::parse("[0.1, 77.272727272727272727272727272727272727, 19.99]");
    ASSERT_TRUE(tree);
    const auto values = JsonValueReader(&tree.value(), 0).as<QList<Decimal>>();
    EXPECT_EQ(values[0] + *Decimal::fromString(u"0.2"), *Decimal::fromString(u"0.3"));
    EXPECT_EQ(values[1].toString(), u"77.272727272727272727272727272727272727"_s);

    JsonWriter out;
    out.value(values);
    EXPECT_EQ(out.bytes(), QByteArray("[0.1,77.272727272727272727272727272727272727,19.99]"));
}

TEST(JsonReader, BinaryValuesThroughHookOrBase64)
{
    const QByteArray input = R"({"a":"AP8=","b":"not base64!","c":{"blob":"x"}})";
    const auto plain
        = decodeJsonWith(input, [](const JsonValueReader &root) { return root.toObject().required<QByteArray>("a"); });
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, QByteArray("\x00\xFF", 2));

    const auto bad
        = decodeJsonWith(input, [](const JsonValueReader &root) { return root.toObject().required<QByteArray>("b"); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CodingError::Kind::dataCorrupted);
    EXPECT_EQ(bad.error().codingPath(), u"b"_s);

    JsonReadOptions options;
    options.readBinary = [](const JsonValueReader &value) {
        if (value.type() == JsonTree::Type::object)
            return value.toObject().required<QString>("blob").toUtf8();
        return value.toBinary(); // not reached in this test
    };
    const auto hooked = decodeJsonWith(
        input, [](const JsonValueReader &root) { return root.toObject().required<QByteArray>("c"); }, options);
    ASSERT_TRUE(hooked);
    EXPECT_EQ(*hooked, QByteArray("x"));
}

TEST(JsonReader, WriterAndReaderRoundTrip)
{
    QMap<QString, Decimal> rates { { u"EUR"_s, Decimal(1) }, { u"USD"_s, *Decimal::fromString(u"1.0823") } };
    JsonWriter out;
    out.beginObject();
    out.field("rates", rates);
    out.field("title", u"\"Weird\" \\ / \u0007 text ✓"_s);
    out.field("when", Timestamp(-1.25));
    out.field("big", std::numeric_limits<qint64>::max());
    out.field("double", 0.1 + 0.2);
    out.endObject();
    const auto read = decodeJsonWith(out.bytes(), [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        EXPECT_EQ(in.required<QString>("title"), u"\"Weird\" \\ / \u0007 text ✓"_s);
        EXPECT_EQ(in.required<Timestamp>("when"), Timestamp(-1.25));
        EXPECT_EQ(in.required<qint64>("big"), std::numeric_limits<qint64>::max());
        EXPECT_EQ(in.required<double>("double"), 0.1 + 0.2);
        return in.required<QMap<QString, Decimal>>("rates");
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, rates);
}

} // namespace

TEST(JsonReader, StringsKeepALeadingByteOrderMark)
{
    // U+FEFF inside a string is text: a title, tag or key beginning with it must
    // read back unchanged, written raw or escaped, once or twice.
    const QString mark(QChar(0xFEFF));
    const QByteArray raw = "\xEF\xBB\xBF";
    const struct {
        QByteArray json;
        QString text;
    } cases[] = {
        { "\"" + raw + "Title\"", mark + u"Title"_s },
        { "\"" + raw + raw + "x\"", mark + mark + u"x"_s },
        { R"("\ufeffTitle")", mark + u"Title"_s },
        { R"("\ufeff\n")", mark + u"\n"_s },
        { "\"" + raw + "\"", mark },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json.toStdString());
        const auto text = decodeJson<QString>(c.json);
        ASSERT_TRUE(text.ok());
        EXPECT_EQ(text.value(), c.text);
        const auto keyed = decodeJson<QMap<QString, int>>("{" + c.json + ":1}");
        ASSERT_TRUE(keyed.ok());
        EXPECT_EQ(keyed.value().firstKey(), c.text);
    }
    // A mark before the document is not part of any value.
    const auto document = decodeJson<QString>(raw + "\"" + raw + "a\"");
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document.value(), mark + u"a"_s);

    JsonWriter writer;
    writer.value(QStringList { mark + u"Tag"_s, mark });
    const QByteArray written = writer.takeBytes();
    EXPECT_EQ(decodeJson<QStringList>(written).value(), (QStringList { mark + u"Tag"_s, mark }));
}
