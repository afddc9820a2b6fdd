#include "core/values/strict_base64.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

TEST(StrictBase64, TakesOnlyPaddedAlphabetText)
{
    const struct {
        const char *text;
        std::optional<QByteArray> bytes;
    } cases[] = {
        { "", QByteArray() },
        { "TQ==", QByteArray("M") },
        { "TWE=", QByteArray("Ma") },
        { "TWFu", QByteArray("Man") },
        { "+/+/", QByteArray("\xfb\xff\xbf", 3) },
        { "TWF", std::nullopt }, // not a multiple of four
        { "TQ=", std::nullopt },
        { "T===", std::nullopt }, // three padding characters
        { "====", std::nullopt },
        { "TQ=A", std::nullopt }, // padding inside
        { "TQ==TWFu", std::nullopt }, // padding before the end
        { "TW u", std::nullopt }, // blank
        { "TWF\n", std::nullopt },
        { "TW-_", std::nullopt }, // the URL alphabet
        { "TWF\xc3", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = strictBase64(QByteArrayView(c.text));
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(*decoded, *c.bytes);
        }
        const auto fromText = strictBase64(QString::fromLatin1(c.text));
        EXPECT_EQ(fromText.has_value(), c.bytes.has_value());
    }
    EXPECT_FALSE(strictBase64(u"TWF\u00e9"_s));
    EXPECT_FALSE(strictBase64(u"TWF\u4e2d"_s));
}

// A text given in parts of any length reads as the whole text does: padding
// or a stray character in any part, and a length that is no multiple of four.
TEST(StrictBase64, TextInPartsReadsAsTheWholeText)
{
    const QByteArray valid = QByteArray("Many hands make light work, said the sleeve.").toBase64();
    const QByteArrayView texts[] = { valid, "TQ==", "TWE=", "TWFu", "", "TWF", "T===", "TQ=A", "TQ==TWFu",
        "TWFuTQ==TWFu", "TWFu TWFu", "TWFuTW-u", "TWFuTWFuT" };
    for (const QByteArrayView text : texts) {
        const auto whole = strictBase64(text);
        for (qsizetype part = 1; part <= 9; ++part) {
            SCOPED_TRACE(text.toByteArray().constData() + (" in parts of " + std::to_string(part)));
            // Grown as it goes, and into outside bytes that just hold the whole.
            QByteArray outside(whole ? whole->size() : text.size(), '\0');
            StrictBase64Decoder growing(2);
            StrictBase64Decoder fixed(outside.data(), outside.size());
            for (StrictBase64Decoder *decoder : { &growing, &fixed }) {
                bool fed = true;
                for (qsizetype at = 0; at < text.size(); at += part) {
                    fed = decoder->feed(text.sliced(at, std::min(part, text.size() - at))) && fed;
                    // What is decoded so far is final.
                    if (fed && whole && decoder == &fixed)
                        EXPECT_EQ(outside.first(decoder->size()), whole->first(decoder->size()));
                }
                const auto parts = decoder->finish();
                ASSERT_EQ(parts.has_value(), whole.has_value());
                if (whole) {
                    EXPECT_TRUE(fed);
                    EXPECT_EQ(*parts, *whole);
                }
            }
        }
    }
}

// Outside bytes too few for the text: refused, never written past.
TEST(StrictBase64, OutsideBytesTooFewRefuseTheText)
{
    const QByteArray text = QByteArray("Twelve bytes").toBase64();
    for (qsizetype room = 0; room < 12; ++room) {
        QByteArray outside(room + 1, 'x');
        StrictBase64Decoder decoder(outside.data(), room);
        const bool fed = decoder.feed(text);
        EXPECT_FALSE(fed && decoder.end()) << room;
        EXPECT_EQ(outside.back(), 'x') << room;
    }
}

// Large texts are decoded in pieces: every piece is read and checked.
TEST(StrictBase64, DecodesLargeTextWhole)
{
    QByteArray bytes(12 * 1'048'576 + 2, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    const QByteArray text = bytes.toBase64();
    const auto decoded = strictBase64(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);

    for (const qsizetype at : { qsizetype(5), text.size() / 2 + 1, text.size() - 9 }) {
        QByteArray damaged = text;
        damaged[at] = '*';
        EXPECT_FALSE(strictBase64(damaged)) << at;
    }
}

// The encoder's text is the standard one for every length of tail and for
// every byte value, and reads back.
TEST(StrictBase64, WritesTheStandardText)
{
    QByteArray bytes(1'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 + i / 256);
    for (const qsizetype size : { 0, 1, 2, 3, 4, 5, 255, 256, 257, 1'000 }) {
        const QByteArray part = bytes.first(size);
        QByteArray text((size + 2) / 3 * 4 + 1, '#');
        const char *end = writeBase64(part, text.data());
        EXPECT_EQ(end - text.constData(), text.size() - 1) << size;
        text.chop(1);
        EXPECT_EQ(text, part.toBase64()) << size;
        EXPECT_EQ(strictBase64(text), part) << size;
    }
}
