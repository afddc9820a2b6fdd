/*
 * Checks a CSV reader that turns bytes into rows of text cells, or into an error that says where
 * reading stopped. Tables of inputs cover the accepted forms, the quoting mistakes and the
 * positions reported for them. Further tests hold the size limits to their exact values, compare
 * lenient with strict decoding, and read back what the CSV writer produces. Results are compared
 * as whole rows or whole errors, so a shift in one position is enough to fail.
 */
#include "core/library/csv_reader.h"
#include "core/library/csv_writer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(CsvReaderTest, ReadsQuotingBlanksAndRowWidthsAsWritten)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        char delimiter;
        CsvReader::Rows rows;
    };
    // In the quoted case the cell ends in three quotation marks: the first two stand for one mark
    // in the text and the third closes the cell. Two delimiters alone make three empty cells,
    // whereas a line with nothing on it makes no row.
    const Case cases[] = {
        { "plain with CR LF", "a,b\r\nc,d\r\n", ',', { { u"a"_s, u"b"_s }, { u"c"_s, u"d"_s } } },
        { "last row without a line end", "a,b\nc", ',', { { u"a"_s, u"b"_s }, { u"c"_s } } },
        { "quoted delimiter, line break and doubled quote", "h\n\"x,\r\ny \"\"z\"\"\"\n", ',',
            { { u"h"_s }, { u"x,\r\ny \"z\""_s } } },
        { "blank lines are skipped", "a\n\n\r\n\nb\n", ',', { { u"a"_s }, { u"b"_s } } },
        { "blanks around unquoted cells are kept", " a , b\t\n", ',', { { u" a "_s, u" b\t"_s } } },
        { "empty cells", ",,\n\"\",x\n", ',', { { u""_s, u""_s, u""_s }, { u""_s, u"x"_s } } },
        { "backslash is ordinary", "\"a\\\"\"b\"\n", ',', { { u"a\\\"b"_s } } },
        { "semicolon keeps commas", "12,50;x\n", ';', { { u"12,50"_s, u"x"_s } } },
        { "tab", "a\tb,c\n", '\t', { { u"a"_s, u"b,c"_s } } },
        { "texts stay texts", "007,1e3,TRUE,NULL,N/A\n", ',',
            { { u"007"_s, u"1e3"_s, u"TRUE"_s, u"NULL"_s, u"N/A"_s } } },
        { "rows are not padded", "a,b,c\nd\n", ',', { { u"a"_s, u"b"_s, u"c"_s }, { u"d"_s } } },
        { "byte-order mark dropped", "\xEF\xBB\xBFh\n", ',', { { u"h"_s } } },
        { "UTF-8 text", "Bj\xC3\xB6rk\n", ',', { { u"Bj\u00F6rk"_s } } },
        { "nothing", "", ',', {} },
    };
    for (const Case &c : cases) {
        const auto rows = CsvReader::read(c.bytes, c.delimiter);
        // Stops the test at the first refused input, because the rows can be read from the result
        // only when there are some.
        ASSERT_TRUE(rows.ok()) << c.name << ": " << rows.error().message().toStdString();
        EXPECT_EQ(*rows, c.rows) << c.name;
    }
}

TEST(CsvReaderTest, RefusesBadQuotingNamingWhere)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        CsvReadError error;
    };
    using Kind = CsvReadError::Kind;
    const Case cases[] = {
        { "quote inside an unquoted cell", "a,b\nc,d\"e\n", { Kind::strayQuote, 2, 2, 2 } },
        { "text after a closing quote", "h\n\n\"x\"y\n", { Kind::strayQuote, 2, 1, 3 } },
        { "blank after a closing quote", "\"x\" ,b\n", { Kind::strayQuote, 1, 1, 1 } },
        { "quote after a blank", "a, \"b\"\n", { Kind::strayQuote, 1, 2, 1 } },
        { "unclosed quote", "a,b\nc,\"d\ne\n", { Kind::unclosedQuote, 2, 2, 4 } },
    };
    for (const Case &c : cases) {
        const auto rows = CsvReader::read(c.bytes);
        ASSERT_FALSE(rows.ok()) << c.name;
        EXPECT_EQ(rows.error(), c.error) << c.name << ": " << rows.error().message().toStdString();
    }
    EXPECT_EQ(CsvReader::read("a,b\nc,d\"e\n").error().message(),
        u"The CSV file has a stray quotation mark on line 2 (row 2, cell 2)."_s);
    EXPECT_EQ(CsvReader::read("\"a").error().message(),
        u"The CSV file ends inside a quoted cell (row 1, cell 1): a closing quotation mark is missing."_s);
}

TEST(CsvReaderTest, LimitsHoldExactlyAtTheirValue)
{
    // Three rows, two cells in a row and four in a cell. Each limit is met exactly in an accepted
    // input and passed by one in a refused one.
    const CsvReader::Limits limits { 3, 2, 4 };
    using Kind = CsvReadError::Kind;
    EXPECT_TRUE(CsvReader::read("a\nb\nc\n\n", ',', limits).ok());
    // The blank line in the accepted input above does not count as a fourth row, but "d" does.
    // Cell and line are left at 0 here and the last number is the limit that was passed.
    EXPECT_EQ(CsvReader::read("a\nb\nc\nd", ',', limits).error(), CsvReadError(Kind::tooManyRows, 4, 0, 0, 3));
    EXPECT_TRUE(CsvReader::read("a,b\n", ',', limits).ok());
    EXPECT_EQ(CsvReader::read("a\nb,c,d\n", ',', limits).error(), CsvReadError(Kind::tooManyColumns, 2, 3, 0, 2));
    // Size is counted on the text and not on the quoted form: the second cell takes six bytes in
    // the file but holds just ab and one quotation mark.
    EXPECT_TRUE(CsvReader::read("abcd,\"ab\"\"\"\n", ',', limits).ok());
    EXPECT_EQ(CsvReader::read("a,abcde\n", ',', limits).error(), CsvReadError(Kind::cellTooLarge, 1, 2, 0, 4));
    EXPECT_EQ(CsvReader::read("a\nb,c,d\n", ',', limits).error().message(),
        u"Row 2 of the CSV file has more than 2 cells."_s);
}

TEST(CsvReaderTest, OneHugeCellIsRefusedBeforeItIsWhole)
{
    // 64 MiB in one unterminated quoted cell against a 1 MiB limit: refused
    // while parsing, not at the end (which would say the quote is unclosed).
    QByteArray bytes(64 * 1024 * 1024, 'x');
    bytes[0] = '"';
    const auto rows = CsvReader::read(bytes, ',', { 10, 10, 1024 * 1024 });
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().kind(), CsvReadError::Kind::cellTooLarge);
}

TEST(CsvReaderTest, StrictDecodingNamesTheCell)
{
    const QByteArray bytes = "a,b\nc,\xC3(\n";
    // The byte C3 opens a two-byte sequence that "(" cannot complete. Lenient decoding puts U+FFFD
    // in its place and keeps the bracket.
    EXPECT_EQ(CsvReader::read(bytes).value().at(1).at(1), u"\uFFFD("_s);
    const auto strict = CsvReader::read(bytes, ',', {}, CsvReader::Decoding::strictUtf8);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().message(), u"Cell 2 of row 2 of the CSV file is not UTF-8 text."_s);
    EXPECT_TRUE(CsvReader::read("\xC3\xB6,x\n", ',', {}, CsvReader::Decoding::strictUtf8).ok());
    // Only the file's own leading byte-order mark is dropped, in either decoding.
    for (const auto decoding : { CsvReader::Decoding::lenient, CsvReader::Decoding::strictUtf8 }) {
        // The literal is split because "a" and "b" are hexadecimal digits and would otherwise be
        // taken into the \xBF escape before them. Of the two marks at the start the second stays
        // as U+FEFF in the first cell.
        const auto marks = CsvReader::read("\xEF\xBB\xBF\xEF\xBB\xBF"
                                           "a,\xEF\xBB\xBF"
                                           "b\n",
            ',', {}, decoding);
        ASSERT_TRUE(marks.ok());
        EXPECT_EQ(*marks, CsvReader::Rows({ { u"\uFEFFa"_s, u"\uFEFFb"_s } }));
    }
}

TEST(CsvReaderTest, ReadsBackWhatTheWriterWrites)
{
    // The cells hold what forces quoting: marks, a line break and the semicolon used as delimiter.
    // None starts like a formula, as the writer would put an apostrophe in front and the text
    // would come back changed.
    const QList<QStringList> rows = {
        { u"Title"_s, u"Notes"_s },
        { u"say \"hi\""_s, u"two\r\nlines, and ;"_s },
        { u" padded "_s, u""_s },
    };
    for (const auto quoting : { CsvWriter::Quoting::everyCell, CsvWriter::Quoting::whenNeeded }) {
        CsvWriter writer(quoting, u';');
        for (const QStringList &row : rows)
            writer.addRow(row);
        const auto read = CsvReader::read(writer.text().toUtf8(), ';');
        ASSERT_TRUE(read.ok()) << read.error().message().toStdString();
        EXPECT_EQ(*read, rows);
    }
}

} // namespace
