/*
 * Checks the bytes JsonWriter produces and the errors it records. A test opens containers, writes
 * keys and values, closes them and compares bytes() or takeBytes() with the exact text expected. A
 * bad value or call doesn't throw in these tests; it shows afterwards in error(), which is why
 * error() is examined at the end of a sequence. Key order, slash escaping, a hook for binary
 * values and a mode that makes no text are set on the writer, and the tests vary them. Arrays
 * written by separate writers are joined with appendElements() and have to read as if one writer
 * had made them.
 */
#include "core/values/json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

struct Sample {
    QString name;
    qint64 count = 0;
    // Writes name before count, so a sorting writer has to swap them: the expected texts below
    // have "count" first. The object is opened and closed here, which lets it stand wherever a
    // value may.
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
    // Fields are added out of order on purpose. Sorting goes by code point, so "Zebra" comes
    // before the lower-case keys, and the nested object is sorted on its own.
    JsonWriter out;
    out.beginObject();
    out.field("title", u"AC/DC \"Live\"\n"_s);
    out.field("formatVersion", 19);
    out.field("Zebra", true);
    // key() followed by a value is the long form of field(), needed when the value is written in
    // several calls.
    out.key("nested");
    out.beginObject();
    out.field("b", 1);
    out.field("a", QList<qint64> { 1, 2 });
    out.endObject();
    out.field("price", *Decimal::fromString(u"12.50"));
    out.field("ratio", 0.1);
    out.field("when", Timestamp(725846400.5));
    // An empty optional writes neither key nor value, so "absent" is not in the expected text. A
    // null has to be written explicitly, as for "nothing" below.
    out.optionalField("absent", std::optional<qint64>());
    out.field("items", QList<Sample> { { u"x"_s, 2 } });
    out.key("nothing");
    out.writeNull();
    // A string literal has to come out as text. In C++ a character pointer also converts to bool,
    // which would give true here.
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
    // The keys are written in exactly the reverse of the order expected, and each value tells
    // which key it came with.
    out.field(u"\U0001F600"_s, 1);
    out.field(u"\uFF21"_s, 2);
    out.field(u"é"_s, 3);
    out.field("z", 4);
    out.endObject();
    EXPECT_EQ(QString::fromUtf8(out.bytes()), u"{\"z\":4,\"é\":3,\"\uFF21\":2,\"\U0001F600\":1}"_s);
}

// Objects of a few keys and of many, written in reverse, come out in order.
TEST(JsonWriter, SortsSmallAndLargeObjects)
{
    // Includes 64 and its neighbour 65, so a change of method at that size would be covered on
    // both sides.
    for (const int count : { 2, 40, 64, 65, 200 }) {
        JsonWriter out;
        out.beginObject();
        // The number is padded to three digits so that text order equals number order; unpadded,
        // k10 would sort before k2. Writing downwards means every key is out of place.
        for (int i = count - 1; i >= 0; --i)
            out.field(u"k%1"_s.arg(i, 3, 10, QChar(u'0')), i);
        out.endObject();
        QByteArray expected = "{";
        for (int i = 0; i < count; ++i)
            expected += (i > 0 ? "," : "") + u"\"k%1\":%2"_s.arg(i, 3, 10, QChar(u'0')).arg(i).toUtf8();
        EXPECT_EQ(out.takeBytes(), expected + "}") << count;
    }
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
    // Set before the first write, so that it applies to the whole document, keys included.
    out.setEscapesSlash(false);
    out.beginObject();
    out.field("a/b", u"x/\"\\"_s);
    out.field("u", QUrl(u"https://example.com/p"_s));
    // These two bytes are "/wA=" in Base64, which puts a slash into text that doesn't come from a
    // string.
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
    // A lone surrogate has no UTF-8 form and becomes U+FFFD, the bytes EF BF BD, without an error.
    // Doubles take the shortest text that reads back as the same value: 5.0 is 5, while
    // 0.30000000000000004 keeps all its digits. Ids are written in upper case, and the space in
    // the URL is percent-encoded.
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
        // None of these is a failure, not even the lone surrogate that had to be replaced.
        EXPECT_FALSE(out.error());
        EXPECT_EQ(out.bytes(), c.expected);
    }
}

// Every escape, as a value and as a key, with "/" escaped and not, across the
// lengths where the writer changes how it copies text.
TEST(JsonWriter, EscapesTextByteForByte)
{
    // One character short of 4096, so what follows sits right at that boundary: in the pair case
    // the high surrogate is unit 4096 and the low one is unit 4097.
    const QString a4095(4095, u'a');
    const QByteArray b4095(4095, 'a');
    const QString pair = u"\U0001F918"_s;
    const QByteArray pairUtf8 = "\xF0\x9F\xA4\x98";
    const QByteArray replacement = "\xEF\xBF\xBD";
    // `escaped` is the text between the quotes, with slashes escaped. The form with plain slashes
    // is derived from it in the loop.
    struct Case {
        const char *name;
        QString text;
        QByteArray escaped; // "/" as "\/"
    };
    const Case cases[] = {
        { "empty", QString(), "" },
        { "plain", u"Abbey Road 1969"_s, "Abbey Road 1969" },
        { "quote and backslash", u"a\"b\\c"_s, R"(a\"b\\c)" },
        { "slash", u"AC/DC//"_s, R"(AC\/DC\/\/)" },
        { "named controls", u"\b\f\n\r\t"_s, R"(\b\f\n\r\t)" },
        { "other controls", QString(QChar(0)) + QChar(1) + QChar(0x1F) + QChar(0x0B), R"(\u0000\u0001\u001f\u000b)" },
        { "delete and space stay", u"\u007F \u0020~"_s, "\x7F  ~" },
        { "two-byte", u"Motörhead ©"_s, "Mot\xC3\xB6rhead \xC2\xA9" },
        { "three-byte", u"\u2028\u20AC\uFFFF"_s, "\xE2\x80\xA8\xE2\x82\xAC\xEF\xBF\xBF" },
        { "non-BMP", u"x"_s + pair + u"y"_s, "x" + pairUtf8 + "y" },
        { "lone high at end", u"a"_s + QChar(0xD83E), "a" + replacement },
        { "lone high before text", QString(QChar(0xD83E)) + u"\"b"_s, replacement + "\\\"b" },
        { "lone low", QString(QChar(0xDD18)) + u"b"_s, replacement + "b" },
        { "reversed pair", QString(QChar(0xDD18)) + QChar(0xD83E), replacement + replacement },
        { "escape at a block's end", a4095 + u"\"/"_s + a4095, b4095 + "\\\"\\/" + b4095 },
        { "pair across a block's end", a4095 + pair + u"/"_s, b4095 + pairUtf8 + "\\/" },
        { "control after a long run", QString(70, u'b') + QChar(2), QByteArray(70, 'b') + "\\u0002" },
        { "every ASCII mix", u"ab/cd\"ef\\gh\nij\u0010kl"_s, R"(ab\/cd\"ef\\gh\nij\u0010kl)" },
    };
    for (const Case &c : cases) {
        for (const bool slash : { true, false }) {
            // In `escaped` each slash has its own backslash before it, so replacing that pair
            // gives the unescaped form and leaves the escapes of quotes and backslashes as they
            // were.
            QByteArray escaped = c.escaped;
            if (!slash)
                escaped.replace("\\/", "/");
            JsonWriter value;
            value.setEscapesSlash(slash);
            value.value(c.text);
            EXPECT_EQ(value.takeBytes(), '"' + escaped + '"') << c.name << " slash " << slash;

            // Keys in either order, from UTF-16 and (where the text has it) UTF-8.
            const QByteArray utf8 = c.text.toUtf8();
            // False for texts with a lone surrogate: toUtf8() replaces it, so the text doesn't
            // survive the way there and back, and the UTF-8 key is left out.
            const bool hasUtf8 = QString::fromUtf8(utf8) == c.text;
            for (const auto order : { JsonWriter::KeyOrder::sorted, JsonWriter::KeyOrder::asWritten }) {
                JsonWriter key(order);
                key.setEscapesSlash(slash);
                key.beginObject();
                key.field(c.text, 1);
                // Adds the same key a second time from its UTF-8 form, to show that both encodings
                // are escaped alike.
                if (hasUtf8)
                    key.field(QUtf8StringView(utf8), 2);
                key.endObject();
                // The two keys are equal. Both are kept, with 1 before 2, so sorting must not
                // merge equal keys or change their order.
                EXPECT_EQ(key.takeBytes(),
                    "{\"" + escaped + "\":1" + (hasUtf8 ? ",\"" + escaped + "\":2" : QByteArray()) + "}")
                    << c.name << " slash " << slash;
            }
        }
    }

    // Latin-1 and UTF-8 views: the same escapes, their text as UTF-8.
    const QByteArray latin1("caf\xE9 \"/\\\t\x01", 10);
    JsonWriter fromLatin1;
    fromLatin1.value(QLatin1StringView(latin1));
    // The one Latin-1 byte E9 becomes the two bytes C3 A9, so Latin-1 text above ASCII can't
    // simply be copied.
    EXPECT_EQ(fromLatin1.takeBytes(),
        QByteArray(R"("caf)"
                   "\xC3\xA9"
                   R"( \"\/\\\t\u0001")"));
    // Has escapes near the start, then 5000 plain characters and a slash, so a long run is copied
    // and the escape after it must still be found.
    const QByteArray utf8 = "Mot\xC3\xB6rhead \"/\\\n" + pairUtf8 + QByteArray(5000, 'z') + "/";
    JsonWriter fromUtf8;
    fromUtf8.value(QUtf8StringView(utf8));
    EXPECT_EQ(fromUtf8.takeBytes(), "\"Mot\xC3\xB6rhead \\\"\\/\\\\\\n" + pairUtf8 + QByteArray(5000, 'z') + "\\/\"");
}

TEST(JsonWriter, BinaryHookWritesBlobReferences)
{
    // The hook replaces the Base64 text and writes to the same writer, in the place where the
    // value belongs. Its object is sorted like any other: "size" is written first, but "blob"
    // comes first in the result.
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
    // Three values that JSON numbers can't express, then two faults of structure: a value in an
    // object without a key, and an array left open.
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
        // Comes before the check because an open array may still be closed by later calls; that it
        // never was is known only when the bytes are taken.
        out.takeBytes();
        EXPECT_TRUE(out.error());
    }
}

// Parts of one array written apart join as if written by one writer.
TEST(JsonWriter, AppendsElementsWrittenApart)
{
    // Gives each part a writer of its own with the default settings, so the parts share nothing
    // with each other or with the writer they are joined to.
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
    // An empty part must leave no comma behind, and the elements of a joined part go in without
    // their own brackets. A part that failed, was not closed or holds something other than an
    // array makes the receiving writer fail.
    const Case cases[] = {
        { "parts", { array({ 1, 2 }), array({}), array({ 3 }) }, "{\"a\":[0,1,2,3],\"b\":1}" },
        { "objects keep their order", { [](JsonWriter &w) {
             w.beginArray();
             Sample { u"x/y"_s, 4 }.encode(w);
             w.endArray();
         } },
            "{\"a\":[0,{\"count\":4,\"name\":\"x\\/y\"}],\"b\":1}" },
        { "failed part",
            { array({ 1 }),
                [](JsonWriter &w) {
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
        // "b" is written before "a", so the joined array also has to move as a whole when the keys
        // are sorted.
        out.field("b", 1);
        out.key("a");
        out.beginArray();
        // An element written directly comes first, so the join has to add the comma between it and
        // the first part.
        out.value(0);
        for (const auto &write : c.parts)
            out.appendElements(*part(write));
        out.endArray();
        out.endObject();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(out.error()) << c.name;
        } else {
            // Ask for the error before taking the bytes, as a caller would who wants to know
            // whether the document can be used.
            EXPECT_FALSE(out.error()) << c.name;
            EXPECT_EQ(out.takeBytes(), c.expected) << c.name;
        }
    }

    JsonWriter outside;
    outside.beginObject();
    // The part itself is complete; the fault is the place, since the receiving writer has an
    // object open and not an array.
    outside.appendElements(*part(array({ 1 })));
    EXPECT_TRUE(outside.error());
}

// A writer that only checks fails exactly where one writing text does, in
// either key order, and makes no bytes.
TEST(JsonWriter, CheckOnlyFailsExactlyWhereTextFails)
{
    using Write = std::function<void(JsonWriter &)>;
    // A complete array written apart by a writer like `w`, then joined.
    const auto joined = [](JsonWriter &w, const Write &write) {
        // Takes over the order, hook and output mode of `w`, so a writer that only checks is
        // joined with a part that only checks, and the comparison covers appendElements() in both
        // modes.
        JsonWriter part(w.keyOrder(), w.binaryWriter(), w.output());
        write(part);
        w.appendElements(part);
    };
    const auto array = [](std::initializer_list<double> values) {
        return [values](JsonWriter &w) {
            w.beginArray();
            for (double v : values)
                w.value(v);
            w.endArray();
        };
    };
    struct Case {
        const char *name;
        Write write;
    };
    const Case cases[] = {
        { "document",
            [](JsonWriter &w) {
                w.beginObject();
                w.field("z", u"a/b \"c\"\n"_s);
                w.field("a", QList<Sample> { { u"x"_s, 2 } });
                w.field("url", QUrl(u"https://example.com/a b"_s));
                // A new id for each run of the case, so the text and the check writer get
                // different ones. That does no harm, since errors are compared here and not bytes.
                w.field("id", QUuid::createUuid());
                w.field("bytes", QByteArray("\xff\x00", 2));
                w.field("price", *Decimal::fromString(u"12.50"));
                w.field("when", Timestamp(725846400.5));
                w.key("none");
                w.writeNull();
                w.endObject();
            } },
        { "NaN decimal",
            [](JsonWriter &w) {
                w.value(QList<Decimal> { Decimal(), Decimal::nan() });
            } },
        { "infinite double", [](JsonWriter &w) { w.value(-std::numeric_limits<double>::infinity()); } },
        { "NaN date", [](JsonWriter &w) { w.value(Timestamp(std::nan(""))); } },
        { "first of two failures",
            [](JsonWriter &w) {
                w.beginArray();
                // The NaN is the first fault and the wrong closing call the second. Both writers
                // have to report the same error, so they must agree on which of the two counts.
                w.value(std::nan(""));
                w.endObject();
                w.endArray();
            } },
        { "value without key",
            [](JsonWriter &w) {
                w.beginObject();
                w.value(1);
                w.endObject();
            } },
        { "key twice",
            [](JsonWriter &w) {
                w.beginObject();
                // The second key arrives while the first still waits for its value. The object is
                // also left open, so again the two writers have to settle on the same fault.
                w.key("a");
                w.key("b");
            } },
        { "key in array",
            [](JsonWriter &w) {
                w.beginArray();
                w.key("a");
                w.endArray();
            } },
        { "object closed before its value",
            [](JsonWriter &w) {
                w.beginObject();
                w.key("a");
                w.endObject();
            } },
        { "array closed as object",
            [](JsonWriter &w) {
                w.beginArray();
                w.endObject();
            } },
        { "object closed as array",
            [](JsonWriter &w) {
                w.beginObject();
                w.endArray();
            } },
        { "never closed", [](JsonWriter &w) { w.beginArray(); } },
        { "second top-level value",
            [](JsonWriter &w) {
                w.value(1);
                w.value(2);
            } },
        { "second value after the first is taken",
            [](JsonWriter &w) {
                w.value(1);
                // Taking the bytes in the middle tests what is remembered afterwards: the mode
                // without text has no bytes to go by, yet has to answer like the other.
                w.takeBytes();
                w.value(2);
            } },
        { "bytes the hook cannot write",
            [](JsonWriter &w) {
                w.beginArray();
                w.value(QByteArray("ok"));
                // Depends on the hook: without one these bytes are ordinary Base64, with the
                // failing hook they become a NaN. The same case thus covers a success and a
                // failure.
                w.value(QByteArray("NaN"));
                w.endArray();
            } },
        { "parts",
            [&](JsonWriter &w) {
                w.beginArray();
                joined(w, array({ 1, 2 }));
                joined(w, array({}));
                w.endArray();
            } },
        { "failed part",
            [&](JsonWriter &w) {
                w.beginArray();
                joined(w, array({ 1, INFINITY }));
                w.endArray();
            } },
        { "unfinished part",
            [&](JsonWriter &w) {
                w.beginArray();
                // The part is joined while its array is still open, so the fault lies in the part,
                // although the outer array is closed properly.
                joined(w, [](JsonWriter &part) { part.beginArray(); });
                w.endArray();
            } },
        { "object as part",
            [&](JsonWriter &w) {
                w.beginArray();
                joined(w, [](JsonWriter &part) { Sample { u"x"_s, 1 }.encode(part); });
                w.endArray();
            } },
        { "scalar as part",
            [&](JsonWriter &w) {
                w.beginArray();
                joined(w, [](JsonWriter &part) { part.value(7); });
                w.endArray();
            } },
        { "two values as part",
            [&](JsonWriter &w) {
                w.beginArray();
                joined(w, [](JsonWriter &part) {
                    // The first value alone would be a valid part. The object after it is a second
                    // top-level value, which the check has to notice even though a complete array
                    // came first.
                    part.value(QList<qint64> { 1 });
                    part.beginObject();
                    part.endObject();
                });
                w.endArray();
            } },
        { "part outside an array",
            [&](JsonWriter &w) {
                w.beginObject();
                joined(w, array({ 1 }));
                w.endObject();
            } },
    };
    // Bytes as base64 text, or through a hook that fails on some.
    const JsonWriter::BinaryWriter hooks[] = { {}, [](JsonWriter &out, const QByteArray &bytes) {
                                                  if (bytes == "NaN")
                                                      out.writeDouble(std::nan(""));
                                                  else
                                                      out.writeInteger(bytes.size());
                                              } };
    for (const Case &c : cases) {
        for (const auto order : { JsonWriter::KeyOrder::sorted, JsonWriter::KeyOrder::asWritten }) {
            // Each case runs with both orders and both hooks, four pairs of writers in all, since
            // sorting and hooks may take different paths through the writer.
            for (const auto &hook : hooks) {
                JsonWriter text(order, hook);
                c.write(text);
                // Finishes the document, so that "never closed" is recorded before the errors are
                // compared. The check writer goes through takeBytes() below for the same reason.
                text.takeBytes();
                JsonWriter check(order, hook, JsonWriter::Output::checkOnly);
                c.write(check);
                // Asked before and after finishing, and for failed cases as well: the check mode
                // must not hand out text at any point.
                EXPECT_TRUE(check.bytes().isEmpty()) << c.name;
                EXPECT_TRUE(check.takeBytes().isEmpty()) << c.name;
                // Compares the errors themselves and not just whether there is one, so both modes
                // have to find the same fault, or none.
                EXPECT_EQ(check.error(), text.error()) << c.name;
            }
        }
    }
}

TEST(JsonWriter, OutputParsesAsTheSameDocument)
{
    JsonWriter out;
    out.beginObject();
    out.field("text", u"line\r\n\"quoted\" \u2028 /"_s);
    out.field("number", -12.25);
    out.endObject();
    // Reads the text with Qt's own parser, so a mistake shared by this writer and its matching
    // reader would still be noticed.
    const QJsonObject parsed = QJsonDocument::fromJson(out.bytes()).object();
    EXPECT_EQ(parsed.value(u"text"_s).toString(), u"line\r\n\"quoted\" \u2028 /"_s);
    // -12.25 is exact in binary, so plain equality is enough here.
    EXPECT_EQ(parsed.value(u"number"_s).toDouble(), -12.25);
}

} // namespace
