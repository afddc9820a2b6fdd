/*
 * Feeds CSV bytes, from fixture files or built in place, to CSVImportDocument::parse and checks
 * what comes out: headers, rows and cells on success, an error kind on refusal. The parameterised
 * suite covers three delimiters, and the limit tests build input that sits exactly on a bound and
 * then one step past it. The later tests leave parsing for the steps that follow it: header keys,
 * the suggested column mapping, field names and the removal of the export's formula guard.
 */
#include "core/imports/csv_import_document.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, and QString lives in the global
// namespace, so it has to stay outside the anonymous namespace below. It makes a failed comparison
// print readable text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// A fixture that can't be opened yields empty bytes instead of a failure here, so a wrong file
// name shows up in the caller's checks on the parse result.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/csv/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// ASSERT_ macros return void and can't be used in a function with a result. ADD_FAILURE marks the
// test as failed, prints the parser's message and lets the caller carry on with an empty document.
// Tests that expect a refusal call parse directly.
CSVImportDocument parsed(const QByteArray &data, QChar delimiter = u',')
{
    auto result = CSVImportDocument::parse(data, delimiter);
    if (!result) {
        ADD_FAILURE() << result.error().message().toStdString();
        return {};
    }
    return *result;
}

struct DelimiterCase {
    const char *file;
    char16_t delimiter;
    QStringList headers;
    QList<QStringList> cells; // rows as read, empty ones at the end left off
};

class ParseDelimiters : public testing::TestWithParam<DelimiterCase> { };

TEST_P(ParseDelimiters, QuotedCellsBlankLinesAndTextAsWritten)
{
    const DelimiterCase &c = GetParam();
    const CSVImportDocument document = parsed(fixture(QString::fromLatin1(c.file)), QChar(c.delimiter));
    EXPECT_EQ(document.headers(), c.headers);
    ASSERT_EQ(document.rows().size(), c.cells.size());
    for (qsizetype row = 0; row < c.cells.size(); ++row) {
        // The column loop runs over the headers, not over the listed cells. QStringList::value
        // gives an empty string past the end, so an expected row may leave out its trailing empty
        // cells.
        for (qsizetype column = 0; column < c.headers.size(); ++column)
            EXPECT_EQ(document.cell(row, column), c.cells[row].value(column)) << "row " << row << " column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ParseDelimiters,
    testing::Values(DelimiterCase { "comma.csv", u',', { u"Artist"_s, u"Title"_s, u"Catalog #"_s, u"Notes"_s },
                        {
                            { u"Can"_s, u"Tago Mago"_s, u"UAS, 29211"_s, u"Line one\r\nline two with \"quotes\""_s },
                            { u"Neu!"_s, u"Neu!"_s, u"007"_s, u"TRUE"_s },
                            // The backslash is an ordinary character, also before a quote.
                            { u"Faust"_s, u"IV"_s, u"x\\\"y"_s, QString() },
                        } },
        DelimiterCase { "semicolon.csv", u';', { u"Artist"_s, u"Title"_s, u"Purchase Price"_s, u"Notes"_s },
            {
                { u"Can"_s, u"Tago Mago"_s, u"12,50"_s, u"a;b\nc \"d\""_s },
                { u"Neu!"_s, u"Neu!"_s, u"007"_s, u"TRUE"_s },
                { u"Faust"_s, u"IV"_s, QString(), u"back\\slash"_s },
            } },
        DelimiterCase { "tab.tsv", u'\t', { u"Artist"_s, u"Title"_s, u"Year"_s, u"Notes"_s },
            {
                { u"Can"_s, u"Tago Mago"_s, u"1971"_s, u"tab\there\nand \"quote\""_s },
                { u"Neu!"_s, u"Neu!"_s, u"007"_s, u"TRUE"_s },
            } }));

TEST(CSVImportDocument, HeaderOnlyGivesNoRows)
{
    const CSVImportDocument document = parsed(fixture(u"header_only.csv"_s));
    EXPECT_EQ(document.headers(), (QStringList { u"Artist"_s, u"Title"_s, u"Year"_s }));
    EXPECT_TRUE(document.rows().isEmpty());
}

TEST(CSVImportDocument, StrayQuoteIsRefusedWithTheReadersText)
{
    // The kind is fixed exactly, while the message need only be non-empty, so the reader's wording
    // can change without touching this test.
    const auto result = CSVImportDocument::parse(fixture(u"stray_quote.csv"_s), u',');
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CSVImportError::Kind::unreadable);
    EXPECT_FALSE(result.error().message().isEmpty());
}

TEST(CSVImportDocument, CellsOutsideARowReadEmpty)
{
    // The row holds one cell under three headers. Column 2 is inside the header but past the row,
    // column 99 is past both, and row 5 doesn't exist; cell() answers each with empty text, so
    // callers need no bounds check for these cases.
    const CSVImportDocument document = parsed("A,B,C\nx\n"_ba);
    EXPECT_EQ(document.cell(0, 0), u"x"_s);
    EXPECT_EQ(document.cell(0, 2), QString());
    EXPECT_EQ(document.cell(0, 99), QString());
    EXPECT_EQ(document.cell(5, 0), QString());
}

TEST(CSVImportDocument, ByteLimitIsExactly20MiB)
{
    // One header and a long notes cell filling the file to the byte.
    const QByteArray head = "Title,Notes\nx,"_ba;
    // The head is 14 bytes, so 20971506 filler bytes bring the file to 20 * 1024 * 1024 =
    // 20971520. The literal in the next check pins the constant itself, since a size derived from
    // maximumBytes would follow it if it changed.
    QByteArray atLimit = head + QByteArray(CSVImportDocument::maximumBytes - head.size(), 'a');
    ASSERT_EQ(atLimit.size(), 20971520);
    const auto accepted = CSVImportDocument::parse(atLimit, u',');
    ASSERT_TRUE(accepted) << accepted.error().message().toStdString();
    EXPECT_EQ(accepted->rows().size(), 1);

    atLimit.append('a');
    const auto refused = CSVImportDocument::parse(atLimit, u',');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CSVImportError::Kind::tooLarge);
}

TEST(CSVImportDocument, RowLimitIs20000DataRows)
{
    // The header isn't counted: 20001 lines are accepted here, and the 20001st data row is what
    // tips the document over.
    QByteArray data = "Title\n"_ba;
    for (int i = 0; i < 20000; ++i)
        data += "t\n";
    const auto accepted = CSVImportDocument::parse(data, u',');
    ASSERT_TRUE(accepted) << accepted.error().message().toStdString();
    EXPECT_EQ(accepted->rows().size(), 20000);

    data += "t\n";
    const auto refused = CSVImportDocument::parse(data, u',');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CSVImportError::Kind::tooLarge);
}

TEST(CSVImportDocument, ColumnLimitIs256)
{
    // The string starts with one column and the loop adds 255, giving 256. The refused header has
    // 257, and its kind is tooManyColumns, unlike the tooLarge of the byte and row limits.
    QByteArray header = "c"_ba;
    for (int i = 1; i < 256; ++i)
        header += ",c";
    EXPECT_TRUE(CSVImportDocument::parse(header + "\n", u','));
    const auto refused = CSVImportDocument::parse(header + ",c\n", u',');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CSVImportError::Kind::tooManyColumns);
}

TEST(CSVImportDocument, BytesThatAreNotUtf8AreRefusedAtTheirOffset)
{
    // The offset counts bytes from zero: "Title\n" takes 0 to 5, "Caf" takes 6 to 8, and the lone
    // Latin-1 byte 0xE9 is at 9. The message has to carry that number too.
    const auto refused = CSVImportDocument::parse("Title\nCaf\xe9 Tacvba\n"_ba, u',');
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CSVImportError::Kind::invalidText);
    EXPECT_EQ(refused.error().offset(), 9);
    EXPECT_TRUE(refused.error().message().contains(u"9"_s));

    // Encoded surrogates and overlong forms are not UTF-8 either.
    EXPECT_FALSE(CSVImportDocument::parse("Title\n\xed\xa0\x80\n"_ba, u','));
    EXPECT_FALSE(CSVImportDocument::parse("Title\n\xc0\xaf\n"_ba, u','));
}

TEST(CSVImportDocument, ByteOrderMarkIsDropped)
{
    // The three leading bytes are the UTF-8 byte order mark. Left in place they would become part
    // of the first header, which is why the header text is compared as well as the mapping.
    const CSVImportDocument document = parsed("\xef\xbb\xbfTitle,Artist\nx,y\n"_ba);
    EXPECT_EQ(document.headers().value(0), u"Title"_s);
    EXPECT_EQ(document.suggestedMapping().at(ImportField::title), 0);
}

TEST(CSVImportDocument, KeysKeepOnlyLetters)
{
    // A key is the header lower-cased with spaces, digits and punctuation removed. Letters outside
    // ASCII stay, as in "Année 2" to "année". A header without letters, such as "#", gives an
    // empty key.
    EXPECT_EQ(CSVImportDocument::key(u"Catalog No."_s), u"catalogno"_s);
    EXPECT_EQ(CSVImportDocument::key(u"Discogs ID"_s), u"discogsid"_s);
    EXPECT_EQ(CSVImportDocument::key(u"MusicBrainz ID"_s), u"musicbrainzid"_s);
    EXPECT_EQ(CSVImportDocument::key(u"#"_s), QString());
    EXPECT_EQ(CSVImportDocument::key(u"Année 2"_s), u"année"_s);
}

TEST(CSVImportDocument, SuggestedMappingFollowsTheExamples)
{
    const CSVImportDocument document = parsed(fixture(u"mapping_headers.csv"_s));
    const ImportMapping mapping = document.suggestedMapping();
    // An unmapped field reads as -1, so a failed check prints a column number instead of stopping
    // on a lookup of a missing entry.
    const auto column = [&](ImportField field) { return mapping.contains(field) ? mapping.at(field) : -1; };
    // Cat No, CATNO: the leftmost wins.
    EXPECT_EQ(column(ImportField::catalog), 0);
    // Price, Paid.
    EXPECT_EQ(column(ImportField::paid), 2);
    // The export's value currency column.
    EXPECT_EQ(column(ImportField::valueCurrency), 4);
    // The value currency column must not also feed the purchase currency; the two are separate
    // fields.
    EXPECT_FALSE(mapping.contains(ImportField::currency));
    EXPECT_EQ(column(ImportField::discogs), 5);
    // Album before Title: Album wins.
    EXPECT_EQ(column(ImportField::title), 6);
    EXPECT_EQ(column(ImportField::artistSortName), 8);
    // Edition Year comes before Year.
    EXPECT_EQ(column(ImportField::year), 9);
    EXPECT_EQ(column(ImportField::originalYear), 11);
    EXPECT_EQ(column(ImportField::musicBrainz), 16);
    // "Catalog #", "Catalog No.", "#" and "2024" feed nothing.
    for (const auto &[field, index] : mapping)
        EXPECT_TRUE(index != 12 && index != 13 && index != 14 && index != 15) << toString(field).toStdString();
}

TEST(CSVImportDocument, YearAndOriginalYearMapToTheirOwnFields)
{
    // A header line alone is enough for a mapping. "Original Year" contains "Year", yet it must
    // not compete for the year field.
    const ImportMapping mapping = parsed("Year,Original Year\n"_ba).suggestedMapping();
    EXPECT_EQ(mapping.at(ImportField::year), 0);
    EXPECT_EQ(mapping.at(ImportField::originalYear), 1);
}

TEST(ImportField, RawValuesRoundTripAndNothingElseIsRead)
{
    // The count makes a change to the field list show up here. Names are matched exactly: the
    // lower-case form and the shortened "Catalog" are both refused, though the latter resembles
    // the enumerator.
    EXPECT_EQ(allImportFields.size(), 32u);
    for (const ImportField field : allImportFields)
        EXPECT_EQ(importFieldFromString(toString(field)), field);
    EXPECT_EQ(toString(ImportField::catalog), u"Catalog Number"_s);
    EXPECT_FALSE(importFieldFromString(u"catalog number"_s));
    EXPECT_FALSE(importFieldFromString(u"Catalog"_s));
}

TEST(CSVImportDocument, FormulaGuardOfTheExportsComesOff)
{
    // One leading apostrophe comes off when the text behind it starts like a formula. In "'
    // =SUM(A1)" a space stands before the equals sign; the apostrophe goes and the space stays. In
    // "''+1" the character after the first apostrophe is another apostrophe, so nothing is
    // removed.
    EXPECT_EQ(CSVImportDocument::unguarded(u"'+44"_s), u"+44"_s);
    EXPECT_EQ(CSVImportDocument::unguarded(u"' =SUM(A1)"_s), u" =SUM(A1)"_s);
    EXPECT_EQ(CSVImportDocument::unguarded(u"'@home"_s), u"@home"_s);
    // An apostrophe that guards nothing is the owner's own text.
    EXPECT_EQ(CSVImportDocument::unguarded(u"'74 pressing"_s), u"'74 pressing"_s);
    EXPECT_EQ(CSVImportDocument::unguarded(u"''+1"_s), u"''+1"_s);
}

} // namespace
