/*
 * Pins down the text that the CSV and Markdown exporters produce. One test compares whole exports
 * of the sample library with stored golden files; the others build small copies and check single
 * rules such as quoting, formula guarding, escaping, field order, value age and link choice. Both
 * exporters get the fixed now() from the samples, so ages and timestamps come out the same on each
 * run. Many checks address cells by zero-based column number, so inserting a column shifts those
 * numbers as well as the expected headers.
 */
#include "export_samples.h"

#include "core/exports/csv_exporter.h"
#include "core/exports/markdown_exporter.h"

#include "support/golden_file.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

// Readable failures: the text, not its bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::exportsamples;

namespace {

// Built from the full field list, so a field added to allMarkdownFields enters the three fields
// exports and changes their golden files.
const MarkdownFields everyField(allMarkdownFields.begin(), allMarkdownFields.end());

// The folder is joined to the macro by literal concatenation, so SLEEVEBOX_TEST_DATA must expand
// to a plain string literal.
QString golden(const QString &name, const QString &actual)
{
    return test::goldenText(QStringLiteral(SLEEVEBOX_TEST_DATA "/export/") + name, actual);
}

TEST(ExportGoldenFiles, EveryFormOfTheSampleLibraryHoldsByteForByte)
{
    struct Case {
        const char *file;
        QString text;
    };
    // Order matters: the UTF-8 checks below reuse the first and the fifth text by index.
    const Case cases[] = {
        { "collection.csv", CSVExporter::exportRecords(library(), now()) },
        { "fields.csv", CSVExporter::exportFields(library(), everyField, sales()) },
        { "fields-table.md", MarkdownExporter::exportFields(library(), everyField, MarkdownLayout::table, sales()) },
        { "fields-list.md", MarkdownExporter::exportFields(library(), everyField, MarkdownLayout::list, sales()) },
        { "collection.md", MarkdownExporter::exportDocument(library(), u"Sleevebox Collection"_s, now()) },
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports each form
    // that differs.
    for (const Case &c : cases)
        EXPECT_EQ(c.text, golden(QString::fromLatin1(c.file), c.text)) << c.file;
    // The UTF-8 forms the File menu writes are the same texts.
    EXPECT_EQ(CSVExporter::exportRecordsUtf8(library(), now()), cases[0].text.toUtf8());
    EXPECT_EQ(
        MarkdownExporter::exportDocumentUtf8(library(), u"Sleevebox Collection"_s, now()), cases[4].text.toUtf8());
}

// --- CSV -------------------------------------------------------------------

const QString csvHeader = u"Artist,Artist Sort Name,Title,Format,Barcode,Label,Catalog Number,Country,Year,"
                          u"Media Condition,Sleeve Condition,Location,Purchase Price,Paid Currency,Estimated Value,"
                          u"Currency,Value Checked,Value Status,Value Source,MusicBrainz ID,Discogs ID,Tags,Notes,"
                          u"Matrix Runout,Edition Notes,Vinyl Color,Record Count,Original Year,Genres,Styles,"
                          u"Vinyl Size,Vinyl Speed,Tracks,Credits,Logged Plays,Last Played,Pressing Status,"
                          u"Observed Runouts,Pressing Evidence,Linked Labels,Storage Status"_s;

// Gives a copy's cells in csvHeader order, with the formula guard applied where the exporter flags
// a cell. Quoting is left out, so expected cells hold plain quotes and line breaks. Counting from
// zero, 14 is Estimated Value, 21 Tags, 32 Tracks, 33 Credits and 39 Linked Labels.
QStringList csvCells(const RecordItem &record)
{
    QStringList cells;
    for (const CsvCell &cell : CSVExporter::row(record, now()))
        cells.append(cell.guardFormula ? CsvWriter::formulaGuarded(cell.text) : cell.text);
    return cells;
}

// With no copies the header line remains, closed by its LF, so the output is not an empty string.
TEST(CSVExporter, EmptyListIsTheHeaderLineAndLF)
{
    EXPECT_EQ(CSVExporter::exportRecords({}, now()), csvHeader + u"\n"_s);
}

// Quotes inside a cell are doubled and the cell is wrapped, while A and Vinyl stay bare. The note
// is wrapped for its comma and line break, and that break stays a raw LF inside the cell. Storage
// Status is the last column, so the text ends in Active.
TEST(CSVExporter, QuotesOnlyCellsThatNeedItAndEndsLinesWithLF)
{
    RecordItem copy = plainCopy(1, u"A"_s, u"Say \"hi\""_s, MediaFormat::vinyl);
    copy.setNotes(u"one, two\nthree"_s);
    const QString text = CSVExporter::exportRecords({ copy }, now());
    EXPECT_TRUE(text.endsWith(u",Active\n"_s));
    EXPECT_FALSE(text.contains(u'\r'));
    EXPECT_TRUE(text.contains(u"\nA,A,\"Say \"\"hi\"\"\",Vinyl,"_s));
    EXPECT_TRUE(text.contains(u",\"one, two\nthree\","_s));
}

// Covers the five neighbouring value columns, 14 to 18. Where there is an amount, just one of the
// three amount slots holds it, and each slot in turn must print as 10.
TEST(CSVExporter, ValueColumns)
{
    struct Case {
        const char *name;
        PriceRange value;
        std::optional<qint64> discogsID;
        QString estimated, currency, checked, status, source;
    };
    const Decimal ten(10);
    // Only Discogs values age. The limit is inclusive: with now() at 12:00:00, a check at 06:00:00
    // still counts as within six hours, and one at 05:59:59 is stale. A missing check time makes a
    // Discogs value stale but not a hand-entered one. For the last case, 1000 hours is 41 days and
    // 16 hours, which leads back to 20:00 on 20 November 2025. Without an amount, the checked and
    // status cells stay blank while the currency and source remain.
    const Case cases[] = {
        { "currency without amount", { u"EUR"_s, {}, {}, {}, LookupSource::discogs, {} }, 42, QString(), u"EUR"_s,
            QString(), QString(), u"Data provided by Discogs https://www.discogs.com/release/42"_s },
        { "Discogs without a release id", { u"EUR"_s, ten, {}, {}, LookupSource::discogs, hoursBefore(1) },
            std::nullopt, u"10"_s, u"EUR"_s, u"2026-01-01T11:00:00Z"_s, u"Checked within six hours"_s,
            u"Data provided by Discogs"_s },
        { "Discogs exactly six hours old", { u"EUR"_s, {}, ten, {}, LookupSource::discogs, hoursBefore(6) },
            std::nullopt, u"10"_s, u"EUR"_s, u"2026-01-01T06:00:00Z"_s, u"Checked within six hours"_s,
            u"Data provided by Discogs"_s },
        { "Discogs a second over six hours",
            { u"EUR"_s, {}, {}, ten, LookupSource::discogs, hoursBefore(6).addingSeconds(-1) }, std::nullopt, u"10"_s,
            u"EUR"_s, u"2026-01-01T05:59:59Z"_s, u"Stored estimate - refresh recommended"_s,
            u"Data provided by Discogs"_s },
        { "Discogs never checked", { u"EUR"_s, ten, {}, {}, LookupSource::discogs, {} }, std::nullopt, u"10"_s,
            u"EUR"_s, QString(), u"Stored estimate - refresh recommended"_s, u"Data provided by Discogs"_s },
        { "hand-entered, never checked", { u"EUR"_s, ten, {}, {}, LookupSource::manual, {} }, std::nullopt, u"10"_s,
            u"EUR"_s, QString(), u"Checked within six hours"_s, u"Manual"_s },
        { "MusicBrainz, old", { u"EUR"_s, ten, {}, {}, LookupSource::musicBrainz, hoursBefore(1000) }, std::nullopt,
            u"10"_s, u"EUR"_s, u"2025-11-20T20:00:00Z"_s, u"Checked within six hours"_s, u"MusicBrainz"_s },
    };
    for (const Case &c : cases) {
        RecordItem copy = plainCopy(1, u"A"_s, u"T"_s, MediaFormat::vinyl);
        copy.setValue(c.value);
        copy.setDiscogsReleaseID(c.discogsID);
        const QStringList cells = csvCells(copy);
        EXPECT_EQ(cells.mid(14, 5), (QStringList { c.estimated, c.currency, c.checked, c.status, c.source })) << c.name;
    }
}

// A track line is disc, colon, position, title and length, so 185 seconds becomes 3:05. A credit
// line is name, role and position, with the copy's own credits ahead of those on its tracks. When
// the length or position is missing, the space before it stays, which is why some expected lines
// end in a blank.
TEST(CSVExporter, TrackAndCreditLines)
{
    RecordItem copy = plainCopy(1, u"A"_s, u"T"_s, MediaFormat::vinyl);
    MusicMetadata music;
    music.setCredits({ MusicCredit { u"Ann"_s, u"Vocals"_s, std::nullopt, std::nullopt, QString() } });
    music.setTracks({ RecordTrack { 1, u"A1"_s, u"Intro"_s, 185,
                          { MusicCredit { u"Bob"_s, u"Drums"_s, std::nullopt, std::nullopt, u"A1"_s } } },
        RecordTrack { 2, u"B"_s, u"Side B"_s, std::nullopt, {} } });
    copy.setMusic(music);
    const QStringList cells = csvCells(copy);
    EXPECT_EQ(cells[32], u"1:A1 Intro 3:05\n2:B Side B "_s);
    EXPECT_EQ(cells[33], u"Ann - Vocals \nBob - Drums A1"_s);
}

TEST(CSVExporter, FieldsInDeclarationOrderWithSalePricesAndCRLF)
{
    // No chosen fields gives an empty string, without even line ends for the copies.
    EXPECT_EQ(CSVExporter::exportFields(library(), {}, sales()), QString());
    const QList<RecordItem> copies = library();
    // The fields are asked for in reverse, yet the columns come out as artist, title, sale price.
    // This form ends lines with CRLF, unlike the full collection export with its LF. The first
    // copy has no sale, so its last cell is blank; the second shows 15 EUR from the sales list,
    // not the 12.50 USD of its own listing.
    const QString text = CSVExporter::exportFields(
        copies.mid(0, 2), { MarkdownField::salePrice, MarkdownField::title, MarkdownField::artist }, sales());
    EXPECT_EQ(text, u"Artist,Title,Sale Price\r\nCan,Tago Mago,\r\nPipe | Band,Stars *and* stripes,15 EUR\r\n"_s);
}

// Cells starting with = or + get a leading apostrophe, so a spreadsheet takes them as text. That
// also holds for cells put together from parts, such as credits and tags. In the field export the
// guard comes first and the CSV quoting wraps the guarded text, so the apostrophe sits inside the
// quotes.
TEST(CSVExporter, StoredTextCannotRunAsAFormula)
{
    const QList<RecordItem> copies = library();
    const QStringList hostile = csvCells(copies[2]);
    EXPECT_EQ(hostile[0], u"'+44"_s);
    EXPECT_EQ(hostile[2], u"'=HYPERLINK(\"http://x\")"_s);
    EXPECT_EQ(hostile[33], u"'=cmd|' /C calc'!A0 - Producer "_s);
    EXPECT_EQ(csvCells(copies[1])[21], u"'=cmd"_s);
    const QString fields
        = CSVExporter::exportFields({ copies[2] }, { MarkdownField::artist, MarkdownField::title }, {});
    EXPECT_EQ(fields, u"Artist,Title\r\n'+44,\"'=HYPERLINK(\"\"http://x\"\")\"\r\n"_s);
    // The program's own numbers stay numbers.
    RecordItem negative = plainCopy(9, u"A"_s, u"T"_s, MediaFormat::vinyl);
    // A minus sign could start a formula too, but a price is a number the exporter writes itself,
    // so it gets no apostrophe and can still be summed.
    negative.setPurchasePrice(Decimal(-5));
    EXPECT_EQ(csvCells(negative)[12], u"-5"_s);
}

TEST(CSVExporter, JsonColumns)
{
    const QList<RecordItem> copies = library();
    // Column 39 holds the linked labels as compact JSON with a fixed key order. A list that was
    // set but is empty gives [], while labels never set give a blank cell.
    EXPECT_EQ(csvCells(copies[0])[39],
        uR"([{"kind":"label","source":"Discogs","sourceID":"1234","name":"United Artists Records"}])"_s);
    EXPECT_EQ(csvCells(copies[4])[39], u"[]"_s);
    EXPECT_EQ(csvCells(copies[1])[39], QString());
    // Only the opening brace is checked here; the golden files hold the whole evidence object.
    EXPECT_TRUE(csvCells(copies[0])[38].startsWith(u'{'));
}

// --- Markdown --------------------------------------------------------------

QString fieldExport(const RecordItem &record, const MarkdownFields &fields, MarkdownLayout layout)
{
    // Sales are left empty, so this helper cannot serve a test of the sale price field.
    return MarkdownExporter::exportFields({ record }, fields, layout, {});
}

// Titles are matched exactly, including case, so "list" does not stand for "List".
TEST(MarkdownExporter, FieldTitlesAndLayouts)
{
    EXPECT_EQ(markdownFieldFromString(u"Catalog No."), MarkdownField::catalogNumber);
    EXPECT_EQ(markdownFieldFromString(u"catalog no."), std::nullopt);
    EXPECT_EQ(markdownLayoutFromString(u"List"), MarkdownLayout::list);
    EXPECT_EQ(markdownLayoutFromString(u"list"), std::nullopt);
    EXPECT_EQ(defaultMarkdownFields(),
        (MarkdownFields { MarkdownField::artist, MarkdownField::title, MarkdownField::media }));
}

// Without fields both layouts are empty. Without copies they differ: the table keeps its header
// and separator lines, while the list has nothing to print.
TEST(MarkdownExporter, FieldExportTables)
{
    const RecordItem various = plainCopy(1, u"Various"_s, u"Vol. 1"_s, MediaFormat::vinyl);
    EXPECT_EQ(fieldExport(various, {}, MarkdownLayout::table), QString());
    EXPECT_EQ(fieldExport(various, {}, MarkdownLayout::list), QString());
    EXPECT_EQ(fieldExport(various, { MarkdownField::title, MarkdownField::artist }, MarkdownLayout::table),
        u"| Artist | Title |\n| --- | --- |\n| Various | Vol. 1 |\n"_s);
    EXPECT_EQ(MarkdownExporter::exportFields({}, { MarkdownField::notes }, MarkdownLayout::table, {}),
        u"| Notes |\n| --- |\n"_s);
    EXPECT_EQ(MarkdownExporter::exportFields({}, { MarkdownField::notes }, MarkdownLayout::list, {}), QString());
}

// Artist, title and media form the headline of a list item; the other fields follow as labelled
// parts joined by semicolons. Two spaces before the line break force a new line in Markdown, and
// the two-space indent keeps that line in the same item. With no headline field, the labelled
// parts start right after the dash. Label comes before notes even when notes are named first, and
// a CRLF inside a note becomes a single <br>.
TEST(MarkdownExporter, ListLines)
{
    RecordItem copy = plainCopy(1, u"Various"_s, u"Vol. 1"_s, MediaFormat::vinyl);
    copy.setLabel(u"L_1"_s);
    copy.setNotes(u"first\r\nsecond"_s);
    struct Case {
        MarkdownFields fields;
        QString line;
    };
    const Case cases[] = {
        { defaultMarkdownFields(), u"- **Various** - Vol\\. 1 (Vinyl)\n"_s },
        { { MarkdownField::notes }, u"- **Notes:** first<br>second\n"_s },
        { { MarkdownField::artist, MarkdownField::label }, u"- **Various**  \n  **Label:** L\\_1\n"_s },
        { { MarkdownField::media, MarkdownField::notes, MarkdownField::label },
            u"- (Vinyl)  \n  **Label:** L\\_1; **Notes:** first<br>second\n"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(fieldExport(copy, c.fields, MarkdownLayout::list), c.line);
    // Characters that could start a heading or a list, or read as one, are escaped: #, -, + and
    // the dot after a number.
    RecordItem heading = plainCopy(2, u"#1 - A+B"_s, u"1."_s, MediaFormat::cd);
    EXPECT_EQ(
        fieldExport(heading, defaultMarkdownFields(), MarkdownLayout::list), u"- **\\#1 \\- A\\+B** - 1\\. (CD)\n"_s);
}

// The field export also escapes underscores, which the titled document leaves alone. Index 17 is
// the Notes column of the titled table.
TEST(MarkdownExporter, EscapesInFieldExportAndTitledDocument)
{
    RecordItem copy = plainCopy(1, u"A"_s, u"T"_s, MediaFormat::vinyl);
    copy.setNotes(u"R&B <b> | x_y\nnext"_s);
    EXPECT_EQ(fieldExport(copy, { MarkdownField::notes }, MarkdownLayout::table),
        u"| Notes |\n| --- |\n| R&amp;B &lt;b&gt; \\| x\\_y<br>next |\n"_s);
    // The titled document escapes the entities and the pipe, not emphasis.
    EXPECT_EQ(MarkdownExporter::row(copy, now())[17], u"R&amp;B &lt;b&gt; \\| x_y<br>next"_s);
    EXPECT_EQ(MarkdownExporter::row(library()[2], now())[17], u"&lt;img src=x onerror=alert(1)&gt;"_s);
}

// A heading must stay on one line, so a line break becomes one space, and CRLF counts as one
// break. Here & and < get a backslash instead of the entities used in table cells.
TEST(MarkdownExporter, Heading)
{
    EXPECT_EQ(MarkdownExporter::heading(u"**Best** of"_s), u"\\*\\*Best\\*\\* of"_s);
    EXPECT_EQ(MarkdownExporter::heading(u"Jazz\nBlues\r\nSoul"_s), u"Jazz Blues Soul"_s);
    EXPECT_EQ(MarkdownExporter::heading(u"a\\`_{}[]<>()!#&b"_s), u"a\\\\\\`\\_\\{\\}\\[\\]\\<\\>\\(\\)\\!\\#\\&b"_s);
}

// The document made in UTF-8 block by block is the text's own UTF-8, across
// many blocks of copies with text outside ASCII.
TEST(MarkdownExporter, TitledDocumentInUtf8IsTheTextsOwnEncoding)
{
    // The sample library has five copies, so the loop stops at exactly 700 after 140 rounds.
    QList<RecordItem> records;
    while (records.size() < 700)
        records += library();
    // Lone surrogates inside, at the end and at the start of cells.
    RecordItem broken = records[3];
    // A lone surrogate has no valid UTF-8 form. Placing them inside, at the end and at the start
    // of cells checks that encoding piece by piece treats them just as encoding the whole text
    // does.
    broken.setTitle(u"Broken "_s + QChar(0xD800) + u"end"_s);
    broken.setNotes(u"ends high "_s + QChar(0xDBFF));
    broken.setLabel(QChar(0xDC00) + u" starts low"_s);
    // Cells made of parts: a CR ending one credit line meets the next line's break.
    MusicMetadata music;
    music.setCredits({ MusicCredit { u"Ann|"_s, u"Vo<c>"_s, std::nullopt, std::nullopt, u"side\r"_s },
        MusicCredit { u"Bob"_s, u"Drums"_s, std::nullopt, std::nullopt, QString() } });
    // Adds a line break followed by a lone surrogate, a negative disc number, and characters that
    // need escaping inside a joined cell.
    music.setTracks({ RecordTrack { 1, u"A1"_s, u"Intro\r\n"_s + QChar(0xD800), 185, {} },
        RecordTrack { -2, u"B&"_s, u"Side\\B"_s, std::nullopt, {} } });
    music.setGenres({ u"R&B"_s, u"a|b"_s });
    broken.setMusic(music);
    broken.setTags({ u"<x>"_s, u"y"_s });
    // Inserted halfway, with 350 ordinary copies on each side, so an encoding slip would also show
    // in the text that follows.
    records.insert(350, broken);
    const QByteArray encoded = MarkdownExporter::exportDocumentUtf8(records, u"Sammlung – Ü"_s, now());
    // The expected bytes come from building the full string and converting it once. The title
    // holds non-ASCII characters, so the part above the table is covered as well.
    EXPECT_EQ(encoded, MarkdownExporter::exportDocument(records, u"Sammlung – Ü"_s, now()).toUtf8());
    EXPECT_EQ(MarkdownExporter::exportDocumentUtf8({}, u"Empty"_s, now()),
        MarkdownExporter::exportDocument({}, u"Empty"_s, now()).toUtf8());
}

TEST(MarkdownExporter, TitledDocumentOfNoCopies)
{
    // One separator cell for each of the 34 header columns; a new column needs this count raised
    // too.
    QString separator = u"|"_s;
    for (int i = 0; i < 34; ++i)
        separator += u" --- |"_s;
    // The summary counts vinyl, CD and cassette only, so digital copies add to Records without a
    // line of their own.
    EXPECT_EQ(MarkdownExporter::exportDocument({}, u"Empty"_s, now()),
        u"# Empty\n\n- **Records:** 0\n- **Vinyl:** 0\n- **CD:** 0\n- **Cassette:** 0\n\n"
        u"| Artist | Artist Sort Name | Title | Format | Year | Label | Catalog No. | Barcode | Condition | Sleeve | "
        u"Location | Tags | Paid | Value | Value checked | Value status | Source | Notes | Matrix / Runout | "
        u"Edition Notes | Vinyl Color | Record Count | Original Year | Genres | Styles | Vinyl Size | Vinyl Speed | "
        u"Tracks | Credits | Logged Plays | Pressing Status | Observed Runouts | Physical Comparison | "
        u"Storage Status |\n"_s
            + separator + u'\n');
}

// The order of choice is a Discogs value with a release ID, then the source address, then the
// Discogs ID, then the MusicBrainz ID. A source that may not be opened is passed over, so the
// MusicBrainz ID can still supply the link. When nothing fits, the result is an empty string.
TEST(MarkdownExporter, SourceLinks)
{
    struct Case {
        const char *name;
        std::optional<LookupSource> valueSource;
        std::optional<qint64> discogs;
        std::optional<QString> musicBrainz;
        std::optional<QUrl> source;
        QString link;
    };
    // The space, parentheses, angle brackets and pipe must come out percent-encoded: a bare
    // parenthesis could close the link early, and a pipe would split the table cell.
    const QUrl page(u"https://example.com/a b/(x)?q=<y>|z"_s);
    // An https address that carries a user name gives no link either. The largest 64-bit ID checks
    // that the number is not narrowed on its way into the address.
    const Case cases[] = {
        { "Discogs value wins over a source", LookupSource::discogs, 42, std::nullopt, page,
            u"[Data provided by Discogs](https://www.discogs.com/release/42)"_s },
        { "source of a value from elsewhere", LookupSource::manual, 42, std::nullopt, page,
            u"[Open source](https://example.com/a%20b/%28x%29?q=%3Cy%3E%7Cz)"_s },
        // The one rule of the app's links: only https opens.
        { "plain http", std::nullopt, std::nullopt, std::nullopt, QUrl(u"http://example.com/"_s), QString() },
        { "credentials", std::nullopt, std::nullopt, std::nullopt, QUrl(u"https://a@example.com/"_s), QString() },
        { "Discogs id", std::nullopt, 7, u"mb"_s, std::nullopt, u"[Discogs](https://www.discogs.com/release/7)"_s },
        { "largest Discogs id", std::nullopt, std::numeric_limits<qint64>::max(), std::nullopt, std::nullopt,
            u"[Discogs](https://www.discogs.com/release/9223372036854775807)"_s },
        { "negative Discogs id", LookupSource::discogs, -10, std::nullopt, std::nullopt,
            u"[Data provided by Discogs](https://www.discogs.com/release/-10)"_s },
        { "MusicBrainz id", std::nullopt, std::nullopt, u"b84ee12a-09ef-421b-82de-0441a926375b"_s, std::nullopt,
            u"[MusicBrainz](https://musicbrainz.org/release/b84ee12a-09ef-421b-82de-0441a926375b)"_s },
        { "MusicBrainz id closing the link", std::nullopt, std::nullopt, u"x) [y](javascript:z"_s, std::nullopt,
            u"[MusicBrainz](https://musicbrainz.org/release/x%29%20[y]%28javascript:z)"_s },
        { "script address", std::nullopt, std::nullopt, std::nullopt, QUrl(u"javascript:alert(1)"_s), QString() },
        { "file address", std::nullopt, std::nullopt, std::nullopt, QUrl(u"file:///etc/passwd"_s), QString() },
        { "file address with a host", std::nullopt, std::nullopt, std::nullopt, QUrl(u"file://host/etc"_s), QString() },
        { "unsafe source, then the MusicBrainz id", std::nullopt, std::nullopt, u"id"_s, QUrl(u"file:///etc/passwd"_s),
            u"[MusicBrainz](https://musicbrainz.org/release/id)"_s },
        { "nothing", LookupSource::discogs, std::nullopt, std::nullopt, std::nullopt, QString() },
    };
    for (const Case &c : cases) {
        RecordItem copy = plainCopy(1, u"A"_s, u"T"_s, MediaFormat::vinyl);
        PriceRange value;
        // Only the source is filled in, as the choice of link does not need an amount.
        value.source = c.valueSource;
        copy.setValue(value);
        copy.setDiscogsReleaseID(c.discogs);
        copy.setMusicBrainzReleaseID(c.musicBrainz);
        copy.setSourceURL(c.source);
        EXPECT_EQ(MarkdownExporter::sourceLink(copy), c.link) << c.name;
    }
}

} // namespace
