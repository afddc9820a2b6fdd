#include "core/values/json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

struct Sample {
    QString name;
    qint64 count = 0;
    void encode(JsonWriter &out) const
    {
        out.beginObject();
        out.field("name", name);
        out.field("count", count);
        out.endObject();
    }
};

TEST(JsonWriter, WritesCompactSortedJson)
{
    JsonWriter out;
    out.beginObject();
    out.field("title", u"AC/DC \"Live\"\n"_s);
    out.field("formatVersion", 19);
    out.field("Zebra", true);
    out.key("nested");
    out.beginObject();
    out.field("b", 1);
    out.field("a", QList<qint64> { 1, 2 });
    out.endObject();
    out.field("price", *Decimal::fromString(u"12.50"));
    out.field("ratio", 0.1);
    out.field("when", Timestamp(725846400.5));
    out.optionalField("absent", std::optional<qint64>());
    out.field("items", QList<Sample> { { u"x"_s, 2 } });
    out.key("nothing");
    out.writeNull();
    out.field("literal", "x");
    out.endObject();
    ASSERT_FALSE(out.error());
    EXPECT_EQ(out.takeBytes(),
        QByteArray(R"({"Zebra":true,"formatVersion":19,"items":[{"count":2,"name":"x"}],)"
                   R"("literal":"x","nested":{"a":[1,2],"b":1},"nothing":null,"price":12.5,"ratio":0.1,)"
                   R"("title":"AC\/DC \"Live\"\n","when":725846400.5})"));
}

TEST(JsonWriter, SortsKeysByCodePointNotUtf16)
{
    // U+FF21 (fullwidth A) is one UTF-16 unit above the surrogates, but its
    // code point is below U+1F600; code point order puts it first.
    JsonWriter out;
    out.beginObject();
    out.field(u"\U0001F600"_s, 1);
    out.field(u"\uFF21"_s, 2);
    out.field(u"é"_s, 3);
    out.field("z", 4);
    out.endObject();
    EXPECT_EQ(QString::fromUtf8(out.bytes()), u"{\"z\":4,\"é\":3,\"\uFF21\":2,\"\U0001F600\":1}"_s);
}

TEST(JsonWriter, KeepsDeclaredOrderWhenAsked)
{
    JsonWriter out(JsonWriter::KeyOrder::asWritten);
    out.beginObject();
    out.field("b", 1);
    out.field("a", 2);
    out.endObject();
    EXPECT_EQ(out.bytes(), QByteArray(R"({"b":1,"a":2})"));
}

TEST(JsonWriter, SlashesUnescapedOnRequest)
{
    // Keys, texts, addresses and Base64 bytes alike; the other escapes stay.
    JsonWriter out;
    out.setEscapesSlash(false);
    out.beginObject();
    out.field("a/b", u"x/\"\\"_s);
    out.field("u", QUrl(u"https://example.com/p"_s));
    out.field("z", QByteArray("\xFF\x00", 2));
    out.endObject();
    EXPECT_EQ(out.bytes(), QByteArray(R"({"a/b":"x/\"\\","u":"https://example.com/p","z":"/wA="})"));
}

TEST(JsonWriter, EscapesAndNumbers)
{
    struct Case {
        std::function<void(JsonWriter &)> write;
        QByteArray expected;
    };
    const Case cases[] = {
        { [](JsonWriter &w) { w.value(u"\u0001\t\\/"_s); }, R"("\u0001\t\\\/")" },
        { [](JsonWriter &w) { w.value(u"Motörhead \U0001F918"_s); }, "\"Mot\xC3\xB6rhead \xF0\x9F\xA4\x98\"" },
        { [](JsonWriter &w) { w.value(QString(QChar(0xD800))); }, "\"\xEF\xBF\xBD\"" }, // lone surrogate
        { [](JsonWriter &w) { w.value(std::numeric_limits<qint64>::min()); }, "-9223372036854775808" },
        { [](JsonWriter &w) { w.value(1e21); }, "1e+21" },
        { [](JsonWriter &w) { w.value(5.0); }, "5" },
        { [](JsonWriter &w) { w.value(700000000.0); }, "700000000" },
        { [](JsonWriter &w) { w.value(-0.5); }, "-0.5" },
        { [](JsonWriter &w) { w.value(0.30000000000000004); }, "0.30000000000000004" },
        { [](JsonWriter &w) { w.value(*Decimal::fromString(u"-0.001")); }, "-0.001" },
        { [](JsonWriter &w) { w.value(QUuid(u"6ba7b810-9dad-11d1-80b4-00c04fd430c8"_s)); },
            R"("6BA7B810-9DAD-11D1-80B4-00C04FD430C8")" },
        { [](JsonWriter &w) { w.value(QUrl(u"https://example.com/a b?q=1"_s)); },
            R"("https:\/\/example.com\/a%20b?q=1")" },
        { [](JsonWriter &w) { w.value(QByteArray("\xFF\x00", 2)); }, R"("\/wA=")" },
    };
    for (const Case &c : cases) {
        JsonWriter out;
        c.write(out);
        EXPECT_FALSE(out.error());
        EXPECT_EQ(out.bytes(), c.expected);
    }
}

TEST(JsonWriter, BinaryHookWritesBlobReferences)
{
    JsonWriter out(JsonWriter::KeyOrder::sorted, [](JsonWriter &writer, const QByteArray &bytes) {
        writer.beginObject();
        writer.field("size", bytes.size());
        writer.field("blob", u"sha256-x"_s);
        writer.endObject();
    });
    out.beginObject();
    out.field("cover", QByteArray("jpeg"));
    out.endObject();
    EXPECT_EQ(out.bytes(), QByteArray(R"({"cover":{"blob":"sha256-x","size":4}})"));
}

TEST(JsonWriter, RefusesValuesJsonCannotHold)
{
    const std::function<void(JsonWriter &)> writes[] = {
        [](JsonWriter &w) { w.value(Decimal::nan()); },
        [](JsonWriter &w) { w.value(std::numeric_limits<double>::infinity()); },
        [](JsonWriter &w) { w.value(Timestamp(std::nan(""))); },
        [](JsonWriter &w) {
            w.beginObject();
            w.value(1);
            w.endObject();
        }, // no key
        [](JsonWriter &w) { w.beginArray(); }, // never closed
    };
    for (const auto &write : writes) {
        JsonWriter out;
        write(out);
        out.takeBytes();
        EXPECT_TRUE(out.error());
    }
}

// Parts of one array written apart join as if written by one writer.
TEST(JsonWriter, AppendsElementsWrittenApart)
{
    const auto part = [](const std::function<void(JsonWriter &)> &write) {
        auto writer = std::make_shared<JsonWriter>();
        write(*writer);
        return writer;
    };
    const auto array = [](std::initializer_list<qint64> values) {
        return [values](JsonWriter &w) {
            w.beginArray();
            for (qint64 v : values)
                w.value(v);
            w.endArray();
        };
    };
    struct Case {
        const char *name;
        std::vector<std::function<void(JsonWriter &)>> parts;
        QByteArray expected; // empty: the writer fails
    };
    const Case cases[] = {
        { "parts", { array({ 1, 2 }), array({}), array({ 3 }) }, "{\"a\":[0,1,2,3],\"b\":1}" },
        { "objects keep their order",
            { [](JsonWriter &w) {
                w.beginArray();
                Sample { u"x/y"_s, 4 }.encode(w);
                w.endArray();
            } },
            "{\"a\":[0,{\"count\":4,\"name\":\"x\\/y\"}],\"b\":1}" },
        { "failed part", { array({ 1 }), [](JsonWriter &w) {
              w.beginArray();
              w.value(Decimal::nan());
              w.endArray();
          } },
            {} },
        { "unfinished part", { [](JsonWriter &w) { w.beginArray(); } }, {} },
        { "not an array", { [](JsonWriter &w) { w.value(7); } }, {} },
    };
    for (const Case &c : cases) {
        JsonWriter out;
        out.beginObject();
        out.field("b", 1);
        out.key("a");
        out.beginArray();
        out.value(0);
        for (const auto &write : c.parts)
            out.appendElements(*part(write));
        out.endArray();
        out.endObject();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(out.error()) << c.name;
        } else {
            EXPECT_FALSE(out.error()) << c.name;
            EXPECT_EQ(out.takeBytes(), c.expected) << c.name;
        }
    }

    JsonWriter outside;
    outside.beginObject();
    outside.appendElements(*part(array({ 1 })));
    EXPECT_TRUE(outside.error());
}

TEST(JsonWriter, OutputParsesAsTheSameDocument)
{
    JsonWriter out;
    out.beginObject();
    out.field("text", u"line\r\n\"quoted\" \u2028 /"_s);
    out.field("number", -12.25);
    out.endObject();
    const QJsonObject parsed = QJsonDocument::fromJson(out.bytes()).object();
    EXPECT_EQ(parsed.value(u"text"_s).toString(), u"line\r\n\"quoted\" \u2028 /"_s);
    EXPECT_EQ(parsed.value(u"number"_s).toDouble(), -12.25);
}

} // namespace
