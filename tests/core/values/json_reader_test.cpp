/*
 * Checks how JSON bytes become typed values: tests feed text to decodeJson(), decodeJsonWith() or
 * JsonTree and compare either the value read or the error's kind, path and text. Parsing comes
 * first and yields a tree of nodes with the root at 0; reader objects then walk that tree by key
 * or index, and types with a static decode() build themselves from an object reader. The record
 * tests share small decoders and a wrapper that fixes the position of the item under test. Later
 * tests compare plain, deferring and piecewise parsing of the same bytes, which have to agree on
 * success, node count and error text.
 */
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Lets the writer do the quoting and escaping, so a test can put text with quotes, newlines or
// emoji into its input without spelling the escapes by hand.
QByteArray encodeJson(const QString &text)
{
    JsonWriter writer;
    writer.value(text);
    return writer.takeBytes();
}

enum class Shade { light, dark };

// The match is exact, including case. "dark" gives nullopt, which enumValue() turns into a
// dataCorrupted error, as the error test below expects.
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

    // Reads run in the order written and a failing read throws, so an item with several faults
    // reports the first one in this order, not the first one in the JSON.
    static Item decode(const JsonObjectReader &in)
    {
        Item item;
        item.id = in.required<QUuid>("id");
        item.title = in.required<QString>("title");
        item.count = in.required<qint64>("count");
        // The default stands in for a missing key. It does not hide a bad value: for tags, which
        // are read the same way, "a" is still a typeMismatch and ["a",null] still fails at
        // tags[1].
        item.notes = in.value<QString>("notes", QString());
        // Missing and null both give an empty optional, but a number that doesn't fit is an error:
        // 1.5 has a fraction and 9223372036854775808 is one more than qint64 can hold.
        item.year = in.optional<qint64>("year");
        // The fallback is for an absent key, as in the first item of library(). A text that
        // shadeFromString() doesn't know fails instead of turning into light.
        item.shade = in.enumValue("shade", Shade::light, shadeFromString);
        item.tags = in.value<QStringList>("tags", {});
        item.price = in.optional<Decimal>("price");
        // Accepts a number of seconds or a date text: 0 in library() and "2001-01-01T00:00:00Z" in
        // goodItem read as the same moment.
        item.createdAt = in.required<Timestamp>("createdAt");
        return item;
    }
};

// The outer list is what gives error paths their "items[n]." prefix, so paths are tested through
// two levels of decoding.
struct Library {
    QList<Item> items;
    static Library decode(const JsonObjectReader &in) { return { in.required<QList<Item>>("items") }; }
};

// Places the given item second, after one that is known to decode. Expected paths therefore begin
// with items[1], which also shows that the index is counted and not left at 0. The argument has to
// be one JSON value, but it needn't be an object.
QByteArray library(const QByteArray &item)
{
    return R"({"items":[{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","title":"A","count":1,"createdAt":0},)" + item
        + "]}";
}

// Covers several rules at once: notes is left out, year is null, "unknown" holds nested values no
// decoder asks for, the title has an escaped slash, and the id is in lower case.
const QByteArray goodItem = R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"B\/C","count":2,)"
                            R"("createdAt":"2001-01-01T00:00:00Z","year":null,"unknown":[1,{"x":2}],)"
                            R"("price":12.50,"tags":["Jazz"],"shade":"Dark"})";

TEST(JsonReader, DecodesRequiredTolerantAndOptionalKeys)
{
    const auto result = decodeJson<Library>(library(goodItem));
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    ASSERT_EQ(result->items.size(), 2);
    // Index 0 is the fixed item from library(); the one passed in is at 1.
    const Item &item = result->items[1];
    EXPECT_EQ(item.title, u"B/C"_s);
    EXPECT_EQ(item.count, 2);
    EXPECT_EQ(item.notes, QString()); // missing tolerant key
    EXPECT_FALSE(item.year); // null optional key reads as missing
    EXPECT_EQ(item.shade, Shade::dark);
    EXPECT_EQ(item.tags, QStringList { u"Jazz"_s });
    // The input says 12.50. Decimal's text drops the trailing zero, so the digits are equal in
    // value but not in spelling.
    EXPECT_EQ(item.price->toString(), u"12.5"_s);
    EXPECT_EQ(item.createdAt, Timestamp(0));
    // Read from lower-case text and compared with the upper-case spelling; the two are the same
    // id.
    EXPECT_EQ(item.id, QUuid(u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s));
}

TEST(JsonReader, ErrorsCarryKindAndCodingPath)
{
    struct Case {
        QByteArray item;
        CodingError::Kind kind;
        QString path;
    };
    // Holds the required keys except title. Each case built on it adds title or leaves it out, so
    // the fault in that case is the single one in the item.
    const QByteArray head = R"("id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","count":1,"createdAt":0)";
    // The kinds divide like this: no key at all is keyNotFound, null where a value is needed is
    // valueNotFound, the wrong JSON type is typeMismatch, and the right type with unusable content
    // is dataCorrupted. So createdAt as true is a typeMismatch, while a date text with a space for
    // the "T" is dataCorrupted.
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
        // Has to stop the test when decoding succeeds, because the lines after it read error()
        // from the result.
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
    // The default kind is what a date of the right JSON type but with a bad value gives; the true
    // and [0] cases override it.
    struct Case {
        QByteArray json;
        std::optional<double> seconds; // nothing: the read fails
        CodingError::Kind kind = CodingError::Kind::dataCorrupted;
    };
    // Numbers count seconds from 2001-01-01 UTC. The lower bound is 2000 years before that: 730485
    // days of 86400 seconds make 63113904000. The upper bound is exclusive: 2921574 days later, at
    // 252423993600, the year 10000 begins. Texts are held to the same bounds after their offset is
    // applied, so 0001-01-01T00:00:00+0100 is 23:00 on the last day of year 0 and fails.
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
        // A map serves as the smallest decoder with a key, so a failed read has the path "date".
        const auto result = decodeJson<QMap<QString, Timestamp>>(R"({"date":)" + c.json + "}");
        if (c.seconds) {
            ASSERT_TRUE(result) << c.json.constData();
            // Compared exactly, without a tolerance: the fraction in 725846400.123456 has to give
            // the same double as the compiler's literal.
            EXPECT_EQ(result->value(u"date"_s).secondsSinceReferenceDate(), *c.seconds) << c.json.constData();
            continue;
        }
        ASSERT_FALSE(result) << c.json.constData();
        EXPECT_EQ(result.error().kind(), c.kind) << c.json.constData();
        EXPECT_EQ(result.error().codingPath(), u"date"_s);
        // The fixed date message belongs to dates with bad content. For a wrong JSON type the kind
        // and path are checked, but not the text.
        if (c.kind == CodingError::Kind::dataCorrupted) {
            EXPECT_EQ(result.error().debugDescription(), u"Invalid stored date."_s);
        }
    }
}

TEST(JsonReader, RefusesMalformedJsonWithAClearError)
{
    // Each input breaks a JSON rule, among them trailing commas, number forms such as 01 or 1.,
    // unpaired surrogate escapes, bytes that are not UTF-8, a second document and 600 brackets
    // that never close.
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
        // Faults inside the elements a deferring parse keeps as bytes.
        R"({"records":[{"a":1},{"b":tru}]})",
        R"({"records":[[1,]]})",
        R"({"records":[{"t":"\x"}]})",
        "[{\"t\":\"\xC3\"}]",
        "{\"records\":[" + QByteArray(600, '[') + "]}",
        R"({"records":[{"a":1}, {"b":2})",
    };
    for (const QByteArray &input : inputs) {
        const auto result = JsonTree::parse(input);
        ASSERT_FALSE(result) << input.left(40).constData();
        EXPECT_EQ(result.error().kind(), CodingError::Kind::dataCorrupted);
        // The description is the same for every syntax error; what went wrong in particular is in
        // underlyingDescription(), which therefore must not be empty.
        EXPECT_EQ(result.error().debugDescription(), u"The given data was not valid JSON."_s);
        EXPECT_FALSE(result.error().underlyingDescription().isEmpty());
        // A deferring parse checks every byte just as strictly.
        const auto deferring = JsonTree::parseDeferring(input);
        ASSERT_FALSE(deferring) << input.left(40).constData();
        // Equal detail texts mean that both ways of parsing report the same fault, also when it
        // lies inside an element that was to be kept as bytes.
        EXPECT_EQ(deferring.error().underlyingDescription(), result.error().underlyingDescription());
    }
}

TEST(JsonReader, DeferringParseReadsListElementsOneByOne)
{
    // records mixes objects with the scalar 3, and nested.list is a list one level further down.
    // Together they show which elements are deferred and which are parsed at once.
    const QByteArray input = R"({"version":2,"records":[{"title":"A","tags":["x","y"]},{"title":"B\n","tags":[]},)"
                             R"(3,{"title":"C"}],"nested":{"list":[{"title":"D"}]}})";
    const auto tree = JsonTree::parseDeferring(input);
    ASSERT_TRUE(tree);
    // Node 0 is the root. The reader gets the tree's address, so the tree stays in a local for as
    // long as readers made from it are used.
    const JsonObjectReader root = JsonValueReader(&tree.value(), 0).toObject();
    const JsonArrayReader records = root.array("records");
    ASSERT_EQ(records.size(), 4);
    // Elements that are objects or arrays wait as bytes; scalars and deeper lists don't.
    EXPECT_TRUE(tree->isDeferred(records.asValue().tree()->element(records.asValue().node(), 0)));
    EXPECT_FALSE(tree->isDeferred(records.asValue().tree()->element(records.asValue().node(), 2)));
    EXPECT_EQ(records.get<qint64>(2), 3);
    // This list is not directly under the root, so its element was parsed with the tree and can be
    // read in place as an object.
    EXPECT_EQ(root.object("nested").array("list").get<JsonObjectReader>(0).required<QString>("title"), u"D"_s);
    struct Titled {
        QString title;
        QStringList tags;
        // tags has a default because the last record, {"title":"C"}, has none.
        static Titled decode(const JsonObjectReader &in)
        {
            return { in.required<QString>("title"), in.value<QStringList>("tags", {}) };
        }
    };
    // Going through get() with a decoding type is what parses a deferred element. Reading the same
    // index twice, as below for 0, has to work both times.
    const auto titled = [&](qsizetype i) { return records.get<Titled>(i); };
    EXPECT_EQ(titled(0).title, u"A"_s);
    EXPECT_EQ(titled(0).tags, QStringList({ u"x"_s, u"y"_s }));
    EXPECT_EQ(titled(1).title, u"B\n"_s);
    // A fault inside an element names its path through the outer tree.
    try {
        (void)records.get<QMap<QString, qint64>>(0);
        // Reached when the read doesn't throw. Without it, a conversion that wrongly succeeded
        // would leave the test passing.
        ADD_FAILURE() << "a string read as a number";
    } catch (const CodingError &error) {
        // The element is parsed from its own bytes, where the path would be just "title"; the part
        // "records[0]." has to come from the outer tree.
        EXPECT_EQ(error.codingPath(), u"records[0].title"_s);
    }
    // A deferred element read in place fails instead of looking empty.
    EXPECT_THROW((void)records.at(0).toObject(), CodingError);
    // The node budget counts the values inside deferred elements too.
    EXPECT_FALSE(JsonTree::parseDeferring(input, 10));
    // The node count of a plain parse is exactly enough, so the budget is inclusive. The input has
    // 18 values even without counting keys, which is why a budget of 10 fails above.
    EXPECT_TRUE(JsonTree::parseDeferring(input, JsonTree::parse(input)->nodeCount()));
}

TEST(JsonReader, StringPoolSharesShortRepeatedStrings)
{
    const QByteArray longText(60, 'l');
    const auto tree = JsonTree::parse("[\"Jazz\",\"Jazz\",\"" + longText + "\",\"" + longText + "\",\"\"]");
    ASSERT_TRUE(tree);
    JsonStringPool pool;
    JsonReadOptions options;
    // The options hold a pointer to the pool, so the pool has to outlive the reads that use them.
    options.strings = &pool;
    const auto strings = JsonValueReader(&tree.value(), 0, &options).as<QStringList>();
    ASSERT_EQ(strings.size(), 5);
    EXPECT_EQ(strings[0], u"Jazz"_s);
    // Equal data pointers mean that both strings share one buffer, which comparing the text alone
    // could not show.
    EXPECT_EQ(strings[0].constData(), strings[1].constData());
    EXPECT_EQ(strings[2], QString::fromLatin1(longText));
    // Texts of 60 characters are equal too, but each has its own buffer: the pool takes in short
    // strings and leaves long ones alone.
    EXPECT_NE(strings[2].constData(), strings[3].constData());
    EXPECT_TRUE(strings[4].isEmpty());
}

TEST(JsonReader, StringPoolReadsEachStringAsWrittenAndSharesOnlyEqualOnes)
{
    // Texts that differ in one code unit, that need decoding, or that a byte
    // comparison and a character comparison might see alike; then enough
    // distinct ones that the pool grows while earlier strings stay shared.
    QStringList texts = {u"Jazz"_s, u"Jazy"_s, u"jazz"_s, u"Caf\u00e9"_s, u"Cafe\u0301"_s, u"\uFEFFA1"_s, u"A1"_s,
        u"a\nb"_s, u"\"q\""_s, u"\U0001F600"_s, u"x"_s};
    for (int n = 0; n < 3000; ++n)
        texts.append(u"Track "_s + QString::number(n));
    QByteArray input = "[";
    // The whole list is written twice in the same order, so text i comes back at i and again at i
    // + count, with all the other texts in between.
    for (int round = 0; round < 2; ++round) {
        for (const QString &text : texts)
            input += encodeJson(text) + ',';
    }
    // Replaces the comma after the last element with the closing bracket.
    input.back() = ']';
    const auto tree = JsonTree::parse(input);
    ASSERT_TRUE(tree);
    JsonStringPool pool;
    JsonReadOptions options;
    options.strings = &pool;
    const auto strings = JsonValueReader(&tree.value(), 0, &options).as<QStringList>();
    ASSERT_EQ(strings.size(), 2 * texts.size());
    const qsizetype count = texts.size();
    for (qsizetype i = 0; i < count; ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        EXPECT_EQ(strings[i], texts[i]);
        // The two uses are 3011 strings apart, so a pool that lost or moved its earlier strings
        // while growing would fail here.
        EXPECT_EQ(strings[i].constData(), strings[i + count].constData());
        if (i > 0) {
            // Neighbours have different texts, such as "Jazz" and "Jazy", so a shared buffer here
            // would mean the pool took one for the other.
            EXPECT_NE(strings[i].constData(), strings[i - 1].constData());
        }
    }
}

TEST(JsonReader, UrlTextIsTheAcceptedUrlWrittenFullyEncoded)
{
    struct Case {
        QString text;
        std::optional<QString> expected; // none: refused
    };
    // Scheme and host come back in lower case while the path keeps its case; é becomes %C3%A9, and
    // %7e is decoded since "~" needs no encoding. An empty text, an unclosed IPv6 host and a raw
    // space are refused.
    const Case cases[] = {
        {u"https://example.com/a?b=c#d"_s, u"https://example.com/a?b=c#d"_s},
        {u"HTTPS://Example.COM/A"_s, u"https://example.com/A"_s},
        {u"https://example.com/caf\u00e9"_s, u"https://example.com/caf%C3%A9"_s},
        {u"https://example.com/%7e"_s, u"https://example.com/~"_s},
        {u""_s, std::nullopt},
        {u"http://[::1"_s, std::nullopt},
        {u"https://example.com/a b"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QByteArray input = "[" + encodeJson(c.text) + "]";
        const auto tree = JsonTree::parse(input);
        ASSERT_TRUE(tree);
        const JsonValueReader value = JsonValueReader(&tree.value(), 0).toArray().at(0);
        if (!c.expected) {
            // Both readers have to refuse the same texts, so that a caller who wants just the text
            // can't let through what toUrl() rejects.
            EXPECT_THROW((void)value.toUrlText(), CodingError);
            EXPECT_THROW((void)value.toUrl(), CodingError);
            continue;
        }
        EXPECT_EQ(value.toUrlText(), *c.expected);
        // Parsing the returned text again gives the URL that toUrl() returns, so either form can
        // stand for the other.
        EXPECT_EQ(QUrl(value.toUrlText()), value.toUrl());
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
    // In doubles 0.1 + 0.2 gives 0.30000000000000004, so this equality holds only if the values
    // never pass through one.
    EXPECT_EQ(values[0] + *Decimal::fromString(u"0.2"), *Decimal::fromString(u"0.3"));
    EXPECT_EQ(values[1].toString(), u"77.272727272727272727272727272727272727"_s);

    JsonWriter out;
    out.value(values);
    // Writing the values again gives back the digits of the input, so neither direction rounds.
    EXPECT_EQ(out.bytes(), QByteArray("[0.1,77.272727272727272727272727272727272727,19.99]"));
}

TEST(JsonReader, BinaryValuesThroughHookOrBase64)
{
    const QByteArray input = R"({"a":"AP8=","b":"not base64!","c":{"blob":"x"}})";
    const auto plain
        = decodeJsonWith(input, [](const JsonValueReader &root) { return root.toObject().required<QByteArray>("a"); });
    ASSERT_TRUE(plain);
    // The length is given because the first byte is zero, which would end a plain C string.
    EXPECT_EQ(*plain, QByteArray("\x00\xFF", 2));

    const auto bad
        = decodeJsonWith(input, [](const JsonValueReader &root) { return root.toObject().required<QByteArray>("b"); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), CodingError::Kind::dataCorrupted);
    EXPECT_EQ(bad.error().codingPath(), u"b"_s);

    JsonReadOptions options;
    // Takes the place of the Base64 reading for every QByteArray in this decode. It gets the
    // value's reader, so it can accept an object, which the default reading of "a" and "b" has no
    // use for.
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
    // The lambda checks the single fields itself and returns just the map, which becomes the
    // result examined below.
    const auto read = decodeJsonWith(out.bytes(), [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        EXPECT_EQ(in.required<QString>("title"), u"\"Weird\" \\ / \u0007 text ✓"_s);
        EXPECT_EQ(in.required<Timestamp>("when"), Timestamp(-1.25));
        EXPECT_EQ(in.required<qint64>("big"), std::numeric_limits<qint64>::max());
        // The sum is 0.30000000000000004. It compares equal only if the writer puts out enough
        // digits to restore the same double.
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
    // The UTF-8 bytes of U+FEFF, the same three that may stand before a document as its byte order
    // mark.
    const QByteArray raw = "\xEF\xBB\xBF";
    // Two marks in a row reveal a reader that drops one, and the string of nothing but a mark must
    // not come back empty.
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
        // Uses the same JSON string as a key, since keys must keep the mark as well as values do.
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

namespace {

// One call of the element callback, copied. The callback gets views of the bytes, while the
// comparison takes place after the parse has ended.
struct ToldElement {
    QByteArray key;
    quint32 position;
    QByteArray bytes;
    friend bool operator==(const ToldElement &, const ToldElement &) = default;
};

// parseDeferring() of `input` arriving `piece` bytes at a time, with the
// elements it tells of.
CodingResult<JsonTree> parsedInPieces(const QByteArray &input, qsizetype piece, std::vector<ToldElement> *told)
{
    JsonTree::Pieces pieces;
    pieces.data = input.constData();
    qsizetype filled = 0;
    // Gives out whole pieces until `wanted` bytes are there or the input ends, and returns the
    // total so far. With pieces of 3 and 4 wanted it returns 6; a result below `wanted` means that
    // no more will come.
    pieces.fill = [&](qsizetype wanted) {
        while (filled < wanted && filled < input.size())
            filled = std::min(input.size(), filled + piece);
        return filled;
    };
    pieces.element = [&](QByteArrayView key, quint32, quint32 position, QByteArrayView bytes) {
        // Only bytes already given are told of.
        EXPECT_LE(bytes.data() + bytes.size(), input.constData() + filled);
        told->push_back({ key.toByteArray(), position, bytes.toByteArray() });
    };
    // The same budget as in the parse of the whole bytes, so a difference in outcome can only come
    // from the pieces.
    return JsonTree::parseDeferring(pieces, JsonTree::nodeBudget(input.size()));
}

} // namespace

// Bytes that arrive in pieces parse exactly as the whole bytes do, wherever a
// piece ends: inside a multi-byte character, an escape, a number or a literal,
// and in a file cut anywhere.
TEST(JsonReader, BytesInPiecesParseAsTheWholeBytes)
{
    // Has something for each kind of piece end: characters of two and four bytes, an escaped key,
    // a surrogate pair in escapes, an exponent and literals. It also has two lists of objects and
    // one of scalars.
    const QByteArray document = "\xEF\xBB\xBF{\"formatVersion\":19,\"n\\u00e9\":\"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\","
                                "\"records\":[{\"title\":\"Caf\xC3\xA9 \\\"\\ud83d\\ude00\\\"\",\"year\":-1.5e3},"
                                "[true,false,null],{\"t\":\"\\/\"}],\"sales\":[{\"x\":1}],\"z\":[2]}";
    std::vector<QByteArray> inputs { document, "[{\"a\":\"\xE2\x82\xAC\"},{\"b\":[]}]", "\"\\u00e9\"", "12" };
    // Every cut of the document, and faults placed across piece ends.
    for (qsizetype cut = 0; cut < document.size(); ++cut)
        inputs.push_back(document.left(cut));
    // The first byte of a two-byte character is followed by a quote. The next input follows a high
    // surrogate with an ordinary escape, and the last one cuts a literal short.
    inputs.push_back("{\"records\":[{\"t\":\"\xC3\"}]}");
    inputs.push_back("{\"records\":[{\"t\":\"\\ud83d\\u0041\"}]}");
    inputs.push_back("{\"records\":[{\"t\":tru}]}");
    for (const QByteArray &input : inputs) {
        const auto whole = JsonTree::parseDeferring(input, JsonTree::nodeBudget(input.size()));
        // Pieces of 1 put an end between any two bytes; 4096 is longer than these inputs, so
        // everything arrives at once.
        for (const qsizetype piece : { 1, 2, 3, 5, 4096 }) {
            std::vector<ToldElement> told;
            const auto pieces = parsedInPieces(input, piece, &told);
            ASSERT_EQ(pieces.ok(), whole.ok()) << input.constData() << " in pieces of " << piece;
            if (!whole) {
                EXPECT_EQ(pieces.error().underlyingDescription(), whole.error().underlyingDescription());
                // Both failed with the same detail, and there is no tree to compare.
                continue;
            }
            ASSERT_EQ(pieces->nodeCount(), whole->nodeCount());
            // The elements told of are the deferred ones of the root's lists, in order.
            std::vector<ToldElement> expected;
            const JsonTree &tree = *whole;
            // `i` counts all elements, scalars included, so a position is the element's index in
            // its list and not its rank among the deferred ones.
            const auto listElements = [&](QByteArray key, JsonTree::Index list) {
                for (quint32 i = 0; i < tree.childCount(list); ++i) {
                    const JsonTree::Index element = tree.element(list, i);
                    if (tree.isDeferred(element))
                        expected.push_back({ key, i, tree.deferredBytes(element).toByteArray() });
                }
            };
            // A root list has no key, so its elements are told of with an empty one.
            if (tree.type(0) == JsonTree::Type::array)
                listElements({}, 0);
            // The type test is part of the loop condition, so a root that is an array or a scalar
            // is never asked for members.
            for (quint32 i = 0; tree.type(0) == JsonTree::Type::object && i < tree.childCount(0); ++i) {
                if (tree.type(tree.memberValue(0, i)) == JsonTree::Type::array)
                    listElements(tree.stringUtf8(tree.memberKey(0, i)).toByteArray(), tree.memberValue(0, i));
            }
            EXPECT_EQ(told, expected) << input.constData();
        }
    }
    // What the tree reads is the same too.
    std::vector<ToldElement> told;
    const auto tree = parsedInPieces(document, 1, &told);
    ASSERT_TRUE(tree);
    const JsonObjectReader root = JsonValueReader(&*tree, 0).toObject();
    EXPECT_EQ(root.required<QString>("n\xC3\xA9"), u"\u00e9t\u00e9 \U0001F600"_s);
    EXPECT_EQ(root.array("records").size(), 3);
    EXPECT_EQ(told.front().key, "records");
    // The bytes told of are a complete JSON value, so they parse into a tree of their own, with
    // the element at node 0.
    const auto element = JsonTree::parseElement(told.front().bytes);
    ASSERT_TRUE(element);
    const JsonObjectReader first = JsonValueReader(&*element, 0).toObject();
    EXPECT_EQ(first.required<QString>("title"), u"Caf\u00e9 \"\U0001F600\""_s);
    EXPECT_EQ(first.required<double>("year"), -1500.0);
}
