/*
 * Compares exported text character by character: CSV and Markdown for sold copies and wanted
 * releases, and the cell writing beneath both. CSV guards cells that a spreadsheet could take for
 * a formula and ends rows with CR LF; Markdown escapes characters that would break a table and
 * ends lines with LF. The samples therefore carry pipes, quotation marks, line breaks and leading
 * signs, so that one record exercises both formats. The UTF-8 line builder is checked against the
 * plain string functions, which serve as its reference.
 */
#include "library_samples.h"

#include "core/library/csv_writer.h"
#include "core/library/markdown_table.h"
#include "core/library/sales_exporter.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/library/wantlist_exporter.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Kept without the line end, which the tests add themselves. With nothing to export, the header
// row is still written.
const QString salesHeader = uR"q("Copy ID","Artist","Artist Sort Name","Title","Format","Barcode","Sold Date",)q"
                            uR"q("Sale Price","Fees","Net Proceeds","Currency","Channel","Notes")q"_s;
const QString wantlistHeader = uR"q("Artist","Artist Sort Name","Title","Format","Catalog Number",)q"
                               uR"q("Preferred Pressing","Target Price","Currency","Notes","Source")q"_s;

// The guard looks past leading blanks and line breaks at the first character: =, +, - or @ gets an
// apostrophe. It goes before the blanks, so "  +1" becomes "'  +1". A sign further inside, as in
// "a=b", and a cell of blanks stay as they are.
TEST(CsvWriterTest, QuotingAndFormulaGuard)
{
    struct Case {
        QString cell;
        QString written;
    };
    const Case cases[] = {
        { u""_s, uR"q("")q"_s },
        { u"say \"hi\""_s, uR"q("say ""hi""")q"_s },
        { u"two\r\nlines"_s, u"\"two\r\nlines\""_s },
        { u"=SUM(A1)"_s, uR"q("'=SUM(A1)")q"_s },
        { u"  +1"_s, uR"q("'  +1")q"_s },
        { u"-2"_s, uR"q("'-2")q"_s },
        { u"@cmd"_s, uR"q("'@cmd")q"_s },
        { u"\n=x"_s, u"\"'\n=x\""_s },
        { u"a=b"_s, uR"q("a=b")q"_s },
        { u"   "_s, uR"q("   ")q"_s },
    };
    for (const Case &c : cases) {
        CsvWriter writer;
        writer.addRow(QStringList { c.cell });
        EXPECT_EQ(writer.text(), c.written + u"\r\n"_s) << c.cell.toStdString();
    }
    // A cell marked as a number keeps its minus sign without an apostrophe, unlike the text "-2"
    // above. Without this, negative amounts would reach a spreadsheet as text.
    CsvWriter numbers;
    numbers.addRow({ CsvCell::number(u"-5"_s), CsvCell(u"x"_s) });
    EXPECT_EQ(numbers.text(), u"\"-5\",\"x\"\r\n"_s);
    // Quoting and guarding are separate: "=1" gets its apostrophe but no quotation marks, while
    // the comma in "a,b" calls for them.
    CsvWriter minimal(CsvWriter::Quoting::whenNeeded);
    minimal.addRow(QStringList { u"plain"_s, u"a,b"_s, u"=1"_s });
    EXPECT_EQ(minimal.text(), u"plain,\"a,b\",'=1\r\n"_s);
}

// Fees of 12 exceed the price of 10.50, so the net proceeds are -1.5 and test a negative number.
// The artist looks like a formula, and the pipe in the title matters to Markdown alone.
SoldRecord sampleSale()
{
    RecordItem copy = record(1, u"Blue | Train"_s, u"=HYPERLINK(\"x\")"_s, MediaFormat::bluRayAudio);
    copy.setArtistSortName(u"Coltrane, John"_s);
    copy.setBarcodeNormalized(u"0123"_s);
    return SoldRecord { copy, Decimal::fromString(u"10.50").value(), Decimal(12), u"EUR"_s, at(2024, 3, 5, 14, 7),
        u"Shop"_s, u"said \"mint\"\nline two"_s };
}

TEST(SalesExporterTest, Csv)
{
    EXPECT_EQ(SalesExporter::exportText({}, false), salesHeader + u"\r\n"_s);
    // The artist is guarded but the net proceeds are not, since they are written as a number.
    // 10.50 loses its last zero, and the line break inside the notes stays a bare LF although the
    // row ends with CR LF.
    EXPECT_EQ(SalesExporter::exportText({ sampleSale() }, false),
        salesHeader + u"\r\n"_s
            + uR"q("00000000-0000-4000-8000-000000000001","'=HYPERLINK(""x"")","Coltrane, John",)q"
              uR"q("Blue | Train","Blu-ray Audio","0123","2024-03-05T14:07:00Z","10.5","12","-1.5",)q"
              uR"q("EUR","Shop","said ""mint"")q"_s
            + u"\nline two\"\r\n"_s);
}

TEST(SalesExporterTest, Markdown)
{
    const QString header = u"| Copy ID | Artist | Artist Sort Name | Title | Format | Barcode | Sold Date | Sale Price "
                           u"| Fees | Net Proceeds | Currency | Channel | Notes |\n"
                           u"| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"_s;
    EXPECT_EQ(SalesExporter::exportText({}, true), u"# Sleevebox Sales\n\n"_s + header);
    SoldRecord value = sampleSale();
    value.channel = u"a|b"_s;
    // The text already holds an entity, whose ampersand must be escaped again to show as typed. CR
    // LF and a lone CR give one <br> each, and the backslash before the first break is doubled.
    value.notes = u"<b>&amp;\\\r\nnext\rlast"_s;
    EXPECT_EQ(SalesExporter::exportText({ value }, true),
        u"# Sleevebox Sales\n\n"_s + header
            + u"| 00000000-0000-4000-8000-000000000001 | =HYPERLINK(\"x\") | Coltrane, John | Blue \\| Train | "
              u"Blu-ray Audio | 0123 | 2024-03-05T14:07:00Z | 10.5 | 12 | -1.5 | EUR | a\\|b | "
              u"&lt;b&gt;&amp;amp;\\\\<br>next<br>last |\n"_s);
}

// What one replacement inserts must not be escaped by another: "|" gives "\|" and not "\\|", and a
// typed "<br>" stays visible while a real line break becomes the tag. CR LF counts as one break,
// but LF CR counts as two.
TEST(MarkdownTableTest, CellsAreEscapedInOnePass)
{
    const struct {
        QString cell;
        QString escaped;
    } cases[] = {
        { u""_s, u""_s },
        { u"plain text"_s, u"plain text"_s },
        { u"|a|"_s, u"\\|a\\|"_s },
        { u"<<&>>"_s, u"&lt;&lt;&amp;&gt;&gt;"_s },
        { u"&lt;"_s, u"&amp;lt;"_s },
        { u"a\\b\\"_s, u"a\\\\b\\\\"_s },
        { u"\r\n\r\n"_s, u"<br><br>"_s },
        { u"one\n\ntwo"_s, u"one<br><br>two"_s },
        { u"ends\r"_s, u"ends<br>"_s },
        { u"\rstarts"_s, u"<br>starts"_s },
        { u"\n\r"_s, u"<br><br>"_s },
        { u"<br>"_s, u"&lt;br&gt;"_s },
        { u"Über | Straße\nzwei"_s, u"Über \\| Straße<br>zwei"_s },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MarkdownTable::escapeCell(c.cell), c.escaped) << qPrintable(c.cell);
}

// Lines written in UTF-8 are the lines' own toUtf8(), with each cell escaped
// or as it is, for every surrogate shape (a lone one becomes "?"), and a cell
// split into two parts anywhere, even inside CR LF or a surrogate pair.
TEST(MarkdownTableTest, LinesInUtf8AreTheLinesOwnEncoding)
{
    // The two halves of one character beyond the 16-bit range. Together they encode as four bytes;
    // apart, or in the wrong order, each is a lone half.
    const QChar high(0xD83C), low(0xDFB5);
    const QStringList lines[] = {
        { QString() },
        { u"plain"_s, u"a|b & <c> \\d"_s, u"one\r\ntwo\n\rthree\r"_s },
        { u"Über | Straße\nzwei"_s, u"Ωmega 日本語"_s, u"tab\tx"_s + QChar(0) + QChar(0x7F) + QChar(0x80) },
        { QString(high) + low, u"x"_s + high + low + u"&"_s, QString(high) + u"\r"_s + low },
        { QString(high), QString(low), QString(low) + high, QString(high) + high + low, u"ab"_s + high + u"|"_s },
    };
    for (const QStringList &cells : lines) {
        for (const bool escape : { true, false }) {
            SCOPED_TRACE(qPrintable(cells.join(u'/')));
            QStringList shown;
            MarkdownTable::Utf8Lines utf8(0);
            for (const QString &cell : cells) {
                shown.append(escape ? MarkdownTable::escapeCell(cell) : cell);
                utf8.cell();
                escape ? utf8.escaped(cell) : utf8.plain(cell);
            }
            // The second line has a cell with nothing put in it. It shows that a line break is
            // written before each line and not after it, and that an empty cell still gets both
            // its blanks.
            utf8.endLine();
            utf8.cell();
            utf8.endLine();
            EXPECT_EQ(utf8.take(), "\n" + MarkdownTable::line(shown).toUtf8() + "\n|  |");
        }
        for (const QString &cell : cells) {
            // Runs from 0 to the full size, so an empty first or last part is tried too. The
            // builder has to remember how the first part ended: CR followed by LF in the next part
            // is still one <br>, and a high half waits for its low one.
            for (qsizetype split = 0; split <= cell.size(); ++split) {
                MarkdownTable::Utf8Lines utf8(0);
                utf8.cell();
                utf8.escaped(QStringView(cell).first(split));
                utf8.escaped(QStringView(cell).sliced(split));
                utf8.endLine();
                EXPECT_EQ(utf8.take(), "\n" + MarkdownTable::line({ MarkdownTable::escapeCell(cell) }).toUtf8())
                    << qPrintable(cell) << " split at " << split;
            }
        }
    }
}

// The catalog number starts with a minus but is text, so CSV guards it and Markdown shows it
// plainly. The artist fills the sort name column as well, and 20.00 is written as 20.
TEST(WantlistExporterTest, CsvAndMarkdown)
{
    EXPECT_EQ(WantlistExporter::exportText({}, false), wantlistHeader + u"\r\n"_s);

    RecordItem release = record(2, u"Title"_s, u"Artist"_s, MediaFormat::cd);
    release.setCatalogNumber(u"-CAT 1"_s);
    release.setSourceURL(QUrl(u"https://www.discogs.com/release/1"_s));
    const WantedRelease entry { uuid(3), release, u"first press"_s, Decimal::fromString(u"20.00").value(), u"USD"_s,
        u"a \"b\"\nc"_s, Timestamp(0.0) };
    EXPECT_EQ(WantlistExporter::exportText({ entry }, false),
        wantlistHeader + u"\r\n"_s
            + uR"q("Artist","Artist","Title","CD","'-CAT 1","first press","20","USD","a ""b"")q"_s
            + u"\nc\",\"https://www.discogs.com/release/1\"\r\n"_s);

    // Without a target price the cell is empty but the currency stays. For Markdown just the title
    // with the first columns and the whole last row are compared.
    const WantedRelease noPrice { uuid(4), release, QString(), std::nullopt, u"USD"_s, u"x|y"_s, Timestamp(0.0) };
    const QString markdown = WantlistExporter::exportText({ noPrice }, true);
    EXPECT_TRUE(markdown.startsWith(u"# Sleevebox Wantlist\n\n| Artist | Artist Sort Name |"_s));
    EXPECT_TRUE(markdown.endsWith(u"| Artist | Artist | Title | CD | -CAT 1 |  |  | USD | x\\|y | "
                                  u"https://www.discogs.com/release/1 |\n"_s));
}

} // namespace
