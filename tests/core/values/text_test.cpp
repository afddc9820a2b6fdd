/*
 * Pins the text rules that keys, searches and sorting rest on: trimming, casing, folding,
 * ordering, counting and strict parsing. Some calls take a locale as an argument, while the
 * localized comparisons read the current default, so those tests pin one first. Where an operation
 * has a precomputed form, a sort key or a search key, the test runs both routes on the same data
 * and demands the same answer. Non-ASCII samples are chosen so that a shortcut through bytes,
 * UTF-16 units or ASCII rules gives a different result.
 */
#include "core/values/text.h"

#include "pinned_locale.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Turns the byte order of two sort keys into the type the comparison functions return, so both can
// be checked for equality directly.
std::weak_ordering byteOrder(const QByteArray &a, const QByteArray &b)
{
    return a < b ? std::weak_ordering::less : (b < a ? std::weak_ordering::greater : std::weak_ordering::equivalent);
}

TEST(Text, TrimsOnlyTheWhitespaceAndNewlineClass)
{
    struct Case {
        QString input;
        QString expected;
    };
    const Case cases[] = {
        { u"  Rock \n"_s, u"Rock"_s },
        { u"\u00A0Jazz"_s, u"Jazz"_s }, // no-break space is Zs
        { u"\u2028x\u2029\u0085\t\r\v\f"_s, u"x"_s }, // Zl, Zp, NEL and ASCII controls
        { u"\u200Dmid dle\u200D"_s, u"\u200Dmid dle\u200D"_s }, // zero-width joiner is kept
        { u"\u3000wide\u3000"_s, u"wide"_s }, // ideographic space is Zs
        { u"   "_s, QString() },
        { QString(), QString() },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::trimmed(c.input), c.expected) << qPrintable(c.input);
        // A text counts as blank exactly when trimming leaves nothing, so the two functions must
        // agree on what whitespace is.
        EXPECT_EQ(Text::isBlank(c.input), c.expected.isEmpty()) << qPrintable(c.input);
    }
}

TEST(Text, CasingIsLocaleIndependentAndFull)
{
    // Turkish is pinned because its casing rules differ for I: code that used the current locale
    // would lower "IJ" to "ıj". The "ß" case shows that the result may be longer than the input,
    // six letters becoming seven.
    test::PinnedLocale turkish(QLocale(u"tr_TR"_s));
    EXPECT_EQ(Text::uppercased(u"straße"_s), u"STRASSE"_s);
    EXPECT_EQ(Text::lowercased(u"IJ ÉLAN"_s), u"ij élan"_s); // no Turkish dotless i
    EXPECT_EQ(Text::lowercased(u"Blu-ray Audio"_s), u"blu-ray audio"_s);
}

TEST(Text, FoldsCaseAndDiacriticsAsAsked)
{
    const QLocale english(u"en_US"_s);
    EXPECT_EQ(Text::folded(u"Électro"_s, Text::Fold::caseAndDiacriticInsensitive, english),
        Text::folded(u"electro"_s, Text::Fold::caseAndDiacriticInsensitive, english));
    EXPECT_EQ(Text::folded(u"Électro"_s, Text::Fold::caseAndDiacriticInsensitive, english), u"electro"_s);
    // Each option removes one difference only: dropping the mark leaves the capital, and folding
    // case leaves the mark.
    EXPECT_EQ(Text::folded(u"Ä"_s, Text::Fold::diacriticInsensitive, english), u"A"_s);
    EXPECT_EQ(Text::folded(u"Ä"_s, Text::Fold::caseInsensitive, english), u"ä"_s);
    // Decomposed input folds like the precomposed letter.
    EXPECT_EQ(Text::folded(u"Ro\u0308ck"_s, Text::Fold::caseAndDiacriticInsensitive, english), u"rock"_s);
    // The locale matters: Turkish folds I to dotless ı.
    EXPECT_EQ(Text::folded(u"I"_s, Text::Fold::caseInsensitive, QLocale(u"tr_TR"_s)), u"ı"_s);
    EXPECT_EQ(Text::folded(u"I"_s, Text::Fold::caseInsensitive, Text::posixLocale()), u"i"_s);
}

TEST(Text, FoldsLatinTextsLikeTheFullUnicodeRules)
{
    // Latin letters fold unit by unit; a fold may grow ("ß"), a letter without
    // a decomposition keeps its form ("ø"), and a later mark or a letter of
    // another script still folds the whole text.
    struct Case {
        QString text;
        Text::Fold fold;
        QString expected;
    };
    const Case cases[] = {
        { u"Sigur Rós - Ágætis byrjun"_s, Text::Fold::caseAndDiacriticInsensitive, u"sigur ros - agætis byrjun"_s },
        { u"Röyksopp RØYKSOPP"_s, Text::Fold::caseAndDiacriticInsensitive, u"royksopp røyksopp"_s },
        { u"STRAßE Straße"_s, Text::Fold::caseAndDiacriticInsensitive, u"strasse strasse"_s },
        { u"Straße Ō"_s, Text::Fold::caseInsensitive, u"strasse ō"_s },
        { u"Dvořák ǅ"_s, Text::Fold::diacriticInsensitive, u"Dvorak ǅ"_s },
        { u"İstanbul"_s, Text::Fold::caseAndDiacriticInsensitive, u"istanbul"_s },
        { u"Électro Ro\u0308ck"_s, Text::Fold::caseAndDiacriticInsensitive, u"electro rock"_s },
        { u"Βjörk Ωμέγα"_s, Text::Fold::caseAndDiacriticInsensitive, u"βjork ωμεγα"_s },
        { u"already folded"_s, Text::Fold::caseAndDiacriticInsensitive, u"already folded"_s },
        { QString(), Text::Fold::caseAndDiacriticInsensitive, QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::folded(c.text, c.fold, Text::posixLocale()), c.expected) << c.text.toStdString();
}

TEST(Text, LocalizedComparisons)
{
    test::PinnedLocale english(QLocale(u"en_US"_s));
    EXPECT_EQ(Text::localizedCompare(u"abc", u"ABC"), std::weak_ordering::equivalent);
    EXPECT_EQ(Text::localizedCompare(u"apple", u"Banana"), std::weak_ordering::less);
    EXPECT_EQ(Text::localizedCompare(u"cote", u"côte"), std::weak_ordering::less); // accents still count
    // The standard comparison reads digit runs as numbers, so 2 comes before 10. The plain one
    // goes character by character, and "2" sorts after the "1" of "10".
    EXPECT_EQ(Text::localizedStandardCompare(u"Disc 2", u"Disc 10"), std::weak_ordering::less);
    EXPECT_EQ(Text::localizedCompare(u"Disc 2", u"Disc 10"), std::weak_ordering::greater);
    EXPECT_EQ(Text::localizedStandardCompare(u"disc 10", u"DISC 10"), std::weak_ordering::equivalent);

    // Sort keys order exactly like the comparison they stand for.
    QStringList names { u"Disc 10"_s, u"disc 2"_s, u"Éclair"_s, u"eclair"_s, u"Zebra"_s, u"apple"_s };
    // All 36 ordered pairs are compared, so each pair is tried both ways round and each name also
    // meets itself, where the keys must be identical.
    for (const QString &a : names) {
        for (const QString &b : names) {
            EXPECT_EQ(byteOrder(Text::localizedStandardSortKey(a), Text::localizedStandardSortKey(b)),
                Text::localizedStandardCompare(a, b))
                << qPrintable(a) << " / " << qPrintable(b);
            EXPECT_EQ(byteOrder(Text::localizedSortKey(a), Text::localizedSortKey(b)), Text::localizedCompare(a, b))
                << qPrintable(a) << " / " << qPrintable(b);
        }
    }
}

// A bare session runs in the C locale; its order must still ignore case.
TEST(Text, LocalizedComparisonsInTheCLocaleIgnoreCase)
{
    // By raw character codes "Z" (90) comes before "d" (100), which would put "Zed" ahead of "disc
    // 2".
    test::PinnedLocale bare(QLocale::c());
    EXPECT_EQ(Text::localizedStandardCompare(u"disc 2", u"Zed"), std::weak_ordering::less);
    EXPECT_EQ(Text::localizedCompare(u"abc", u"ABC"), std::weak_ordering::equivalent);
    EXPECT_EQ(Text::localizedStandardCompare(u"Disc 2", u"disc 10"), std::weak_ordering::less);
}

TEST(Text, ContainmentSearchIgnoresCaseAndDiacritics)
{
    struct Case {
        QString haystack;
        QString needle;
        bool found;
    };
    // An empty needle finds nothing, unlike QString::contains, which reports an empty string as
    // contained.
    const Case cases[] = {
        { u"Motörhead – Ace of Spades"_s, u"motorhead"_s, true },
        { u"Beyoncé"_s, u"BEYONCE"_s, true },
        { u"Kind of Blue"_s, u"of bl"_s, true },
        { u"Kind of Blue"_s, u"green"_s, false },
        { QString(), u"a"_s, false }, // an empty text holds nothing
        { u"abc"_s, QString(), false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Text::contains(c.haystack, c.needle), c.found) << qPrintable(c.haystack);
        // Keys folded beforehand must give the same answer as folding at the time of the search,
        // so a caller may store the haystack's key and reuse it.
        EXPECT_EQ(Text::containsSearchKey(Text::searchKey(c.haystack), Text::searchKey(c.needle)), c.found)
            << qPrintable(c.haystack);
    }
}

TEST(Text, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(Text::characterCount(u"abc"), 3);
    EXPECT_EQ(Text::characterCount(u"e\u0301"), 1);
    EXPECT_EQ(Text::characterCount(u"\r\n"), 1);
    // The thumb and its skin tone take two UTF-16 units each and count as one character, so five
    // units give 2. The flag below is four units, two regional indicators, and counts once.
    EXPECT_EQ(Text::characterCount(u"👍🏽!"), 2);
    EXPECT_EQ(Text::characterCount(u"🇩🇰"), 1);
    EXPECT_EQ(Text::characterCount(u""), 0);
}

TEST(Text, EqualityComparesCanonicalForms)
{
    // Only the encoding of a letter is evened out: "ö" equals "o" with a combining mark, but case
    // and accents still make texts differ.
    EXPECT_TRUE(Text::equalNormalized(u"Röck"_s, u"Ro\u0308ck"_s));
    EXPECT_FALSE(Text::equalNormalized(u"Rock"_s, u"Röck"_s));
    EXPECT_FALSE(Text::equalNormalized(u"rock"_s, u"Rock"_s));
}

TEST(Text, CodePointOrderPutsSupplementaryCharactersLast)
{
    const QString ascii = u"album:b"_s;
    const QString privateUse = u"album:\uE000"_s;
    // U+1F3B5 is stored as the surrogates D83C DFB5. Compared by UTF-16 units, D83C would sort
    // before E000, yet the code point is the larger one, so a plain QString comparison gives the
    // wrong order here.
    const QString supplementary = u"album:"_s + QString::fromUcs4(U"\U0001F3B5");
    EXPECT_TRUE(Text::codePointLess(ascii, privateUse));
    EXPECT_TRUE(Text::codePointLess(privateUse, supplementary));
    EXPECT_FALSE(Text::codePointLess(supplementary, privateUse));
    EXPECT_TRUE(Text::codePointLess(u"album:"_s, ascii));
    // Never less than itself, as sorting and ordered containers require of a comparison.
    EXPECT_FALSE(Text::codePointLess(ascii, ascii));
}

TEST(Text, ParsesIntegersStrictly)
{
    struct Case {
        QString input;
        std::optional<qint64> expected;
    };
    // The whole text must be the number, with at most one sign. The lowest value is its own case
    // because its magnitude is one above the maximum, so parsing the digits as a positive qint64
    // and negating afterwards would overflow.
    const Case cases[] = {
        { u"42"_s, 42 }, { u"-7"_s, -7 }, { u"+7"_s, 7 },
        { u"9223372036854775807"_s, std::numeric_limits<qint64>::max() },
        { u"-9223372036854775808"_s, std::numeric_limits<qint64>::min() },
        { u"9223372036854775808"_s, std::nullopt }, // overflow
        { u" 42"_s, std::nullopt }, { u"42 "_s, std::nullopt }, { u"4 2"_s, std::nullopt }, { u"1.0"_s, std::nullopt },
        { u"0x10"_s, std::nullopt }, { u"-"_s, std::nullopt }, { u""_s, std::nullopt },
        { u"٤٢"_s, std::nullopt }, // other scripts' digits are not ASCII digits
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text::parseInt64(c.input), c.expected) << qPrintable(c.input);
}

TEST(Text, ParsesAndWritesUuidsStrictly)
{
    const QString canonical = u"6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s;
    const auto upper = Text::parseUuid(canonical);
    ASSERT_TRUE(upper);
    // Either case is read and gives the same value, but writing yields capitals.
    EXPECT_EQ(Text::parseUuid(canonical.toLower()), upper);
    EXPECT_EQ(Text::uuidString(*upper), canonical);
    // The fifth text has the right length, 36, and the right number of hyphens, but one is in the
    // wrong place, so counting alone would not reject it.
    for (const QString &bad : { u"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"_s, u"6BA7B8109DAD11D180B400C04FD430C8"_s,
             u"6BA7B810-9DAD-11D1-80B4-00C04FD430CG"_s, u" 6BA7B810-9DAD-11D1-80B4-00C04FD430C8"_s,
             u"6BA7B810-9DAD11D1--80B4-00C04FD430C8"_s, QString() })
        EXPECT_FALSE(Text::parseUuid(bad)) << qPrintable(bad);
}

TEST(Text, CharacterClasses)
{
    EXPECT_TRUE(Text::isNumeric(U'7'));
    EXPECT_TRUE(Text::isNumeric(U'٣')); // Arabic-Indic three
    // Numeric is wider than decimal digit: fractions and superscripts count too, so a true result
    // does not mean the character can be converted to a value from 0 to 9.
    EXPECT_TRUE(Text::isNumeric(U'½'));
    EXPECT_TRUE(Text::isNumeric(U'²'));
    EXPECT_FALSE(Text::isNumeric(U'x'));
    EXPECT_TRUE(Text::isLetter(U'é'));
    EXPECT_FALSE(Text::isLetter(U'1'));
    EXPECT_TRUE(Text::isLetterOrDigit(U'1'));
    EXPECT_FALSE(Text::isLetterOrDigit(U'-'));
}

} // namespace
