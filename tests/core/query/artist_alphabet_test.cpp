/*
 * Checks how artist names are filed under the letters of an index and how a list of records is cut
 * into lettered sections. The first three tests work on plain strings: the letters with their
 * ranks, the letter a name gets, and the order of two names, where rank goes before the name
 * itself. The last two build records through the test support and hand them to the sectioning.
 * That reads the list in the order given, so a caller that wants one section per letter has to
 * sort first.
 */
#include "core/query/artist_alphabet.h"
#include "core/query/artist_alphabet_section.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

TEST(ArtistAlphabet, HasTwentyNineLettersEndingInNordicOnes)
{
    const QStringList &letters = ArtistAlphabet::letters();
    ASSERT_EQ(letters.size(), 29);
    EXPECT_EQ(letters.first(), u"A"_s);
    EXPECT_EQ(letters.mid(25), (QStringList { u"Z"_s, u"\u00C6"_s, u"\u00D8"_s, u"\u00C5"_s }));
    // Ranks go beyond the 29 list positions: "#" ranks -1 and so comes before A, while a letter
    // outside the list, such as Greek omega, ranks 29 and so comes after Å at 28.
    EXPECT_EQ(ArtistAlphabet::rank(u"#"_s), -1);
    EXPECT_EQ(ArtistAlphabet::rank(u"A"_s), 0);
    EXPECT_EQ(ArtistAlphabet::rank(u"\u00C5"_s), 28);
    EXPECT_EQ(ArtistAlphabet::rank(u"\u03A9"_s), 29);
}

TEST(ArtistAlphabet, LetterOfAName)
{
    // Å, Æ and Ø stay letters of their own, while Ä, Ö and é fall to their base letter. A leading
    // article is kept, so "The Beatles" files under T.
    const struct {
        QString name;
        QString letter;
    } cases[] = {
        { u""_s, u"#"_s }, { u"   \n"_s, u"#"_s }, { u"1999"_s, u"#"_s }, { u"\U0001F600 Band"_s, u"#"_s },
        { u"!!!"_s, u"#"_s }, { u"The Beatles"_s, u"T"_s }, { u"  abba"_s, u"A"_s },
        { u"\u00F8ystein"_s, u"\u00D8"_s }, // ø
        { u"\u00D8ystein"_s, u"\u00D8"_s }, // Ø
        { u"\u00E5se"_s, u"\u00C5"_s }, // å
        { u"\u00E6ble"_s, u"\u00C6"_s }, // æ
        { u"\u00D6mer"_s, u"O"_s }, // Ö
        { u"O\u0308mer"_s, u"O"_s }, // Ö written with a combining mark
        { u"a\u030Ase"_s, u"\u00C5"_s }, // å written with a combining ring
        { u"A\u030Ase"_s, u"\u00C5"_s }, // Å written with a combining ring
        { u"\u030Aabc"_s, u"#"_s }, // a lone combining mark is no letter
        { u" \u0301Zed"_s, u"#"_s },
        { u"\u00C4rzte"_s, u"A"_s }, // Ä
        { u"\u00E9dith"_s, u"E"_s }, // é
        { u"\u00DF"_s, u"S"_s }, // ß upper-cases to SS
        { u"\u03C9mega"_s, u"\u03A9"_s }, // Greek ω stays Greek
        { u"\u0436uk"_s, u"\u0416"_s }, // Cyrillic ж
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArtistAlphabet::letter(c.name), c.letter) << qPrintable(c.name);
}

TEST(ArtistAlphabet, CompareOrdersByLetterThenName)
{
    using std::weak_ordering;
    const struct {
        QString lhs;
        QString rhs;
        weak_ordering order;
    } cases[] = {
        { u"1999 Band"_s, u"Abba"_s, weak_ordering::less },
        { u"abc"_s, u"ABC"_s, weak_ordering::equivalent },
        { u"Abba"_s, u"Abc"_s, weak_ordering::less },
        { u"Zappa"_s, u"\u00C6ble"_s, weak_ordering::less }, // Æ after Z
        { u"\u00C5se"_s, u"\u00D8ystein"_s, weak_ordering::greater }, // Å after Ø
        { u"\u00D6mer"_s, u"Ozzy"_s, weak_ordering::less }, // both under O, by whole name
        { u"\u03C9mega"_s, u"\u00C5se"_s, weak_ordering::greater }, // other scripts after Å
        { u"\u03B2eta"_s, u"\u03C9mega"_s, weak_ordering::less }, // two of them by localized order
        { u""_s, u"#1"_s, weak_ordering::less },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ArtistAlphabet::compare(c.lhs, c.rhs), c.order) << qPrintable(c.lhs) << " / " << qPrintable(c.rhs);
        // With 0 on the left the three-way comparison turns less into greater and back, so
        // swapping the names has to give the mirrored result; equivalent stays as it is.
        EXPECT_EQ(ArtistAlphabet::compare(c.rhs, c.lhs), 0 <=> c.order);
        // Keys built once order exactly like the names.
        EXPECT_EQ(ArtistAlphabet::SortKey::make(c.lhs).compare(ArtistAlphabet::SortKey::make(c.rhs)), c.order);
    }
}

TEST(ArtistAlphabetSection, GroupsOnlyNeighbours)
{
    const RecordItem a1 = test::copy(u"Abba"_s);
    const RecordItem a2 = test::copy(u"\u00C4rzte"_s);
    const RecordItem b = test::copy(u"Blur"_s);
    const RecordItem a3 = test::copy(u"Air"_s);

    EXPECT_TRUE(ArtistAlphabetSection::sections({}).isEmpty());

    const QList<ArtistAlphabetSection> sorted = ArtistAlphabetSection::sections({ a1, a2, b });
    ASSERT_EQ(sorted.size(), 2);
    EXPECT_EQ(sorted[0].letter, u"A"_s);
    EXPECT_EQ(sorted[0].records(), (QList<RecordItem> { a1, a2 }));
    EXPECT_EQ(sorted[1].letter, u"B"_s);
    EXPECT_EQ(sorted[1].records(), (QList<RecordItem> { b }));

    const QList<ArtistAlphabetSection> unsorted = ArtistAlphabetSection::sections({ a1, b, a3 });
    ASSERT_EQ(unsorted.size(), 3);
    // Air comes after Blur, so a second A section opens. A section takes its id from its first
    // record, which keeps the two A sections apart although their letters are equal.
    EXPECT_EQ(unsorted[0].letter, unsorted[2].letter);
    EXPECT_EQ(unsorted[0].id(), a1.id());
    EXPECT_EQ(unsorted[2].id(), a3.id());
}

TEST(ArtistAlphabetSection, UsesTheEffectiveSortName)
{
    const RecordItem sorted
        = test::copy(u"The Beatles"_s, {}, [](RecordItem &r) { r.setArtistSortName(u"Beatles, The"_s); });
    // The stored sort name would give W. An override that is present but blank sets that name
    // aside as well, so the letter comes from "The Who".
    const RecordItem blankOverride = test::copy(u"The Who"_s, {}, [](RecordItem &r) {
        r.setArtistSortName(u"Who, The"_s);
        r.setArtistSortNameOverride(u"  "_s);
    });
    const QList<ArtistAlphabetSection> sections = ArtistAlphabetSection::sections({ sorted, blankOverride });
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].letter, u"B"_s);
    EXPECT_EQ(sections[1].letter, u"T"_s); // a blank override falls back to the artist
}

} // namespace
} // namespace sleevebox
