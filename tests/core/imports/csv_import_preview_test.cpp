/*
 * Checks how CSVImportDocument::preview turns mapped cells into import rows, where a row carries
 * either a record or an error text and may be marked as a duplicate. A golden file covers a whole
 * fixture, a parameterised suite runs one cell through one field at a time, and single tests cover
 * row numbers, release keys and duplicates. The last two tests send a record through CSVExporter
 * and back, so exporter and importer are held to the same format. Library records and the default
 * currency are passed in by each test.
 */
#include "core/exports/csv_exporter.h"
#include "core/imports/csv_import_document.h"
#include "core/library/library_samples.h"
#include "core/model/record_item.h"

#include "support/golden_file.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

// Inline lets several test files define this same global function without breaking the
// one-definition rule when they are linked together.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// A fixed time lets the created and updated stamps of imported records be compared exactly.
const Timestamp previewTime(800000000);

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(SLEEVEBOX_TEST_DATA "/csv/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString golden(const QString &name, const QString &actual)
{
    return test::goldenText(QStringLiteral(SLEEVEBOX_TEST_DATA "/csv/") + name, actual);
}

// A dash stands for a missing value, which keeps it apart from a real price of "0".
QString optionalText(const std::optional<Decimal> &value)
{
    return value ? value->toString() : u"-"_s;
}

QString optionalNumber(std::optional<qint64> value)
{
    return value ? QString::number(*value) : u"-"_s;
}

// Every field the import sets, one line a row; ids and dates are left out
// (fresh ones every run) and checked separately.
QString describe(const ImportRow &row)
{
    // The row number comes first. An error row ends right after its text, before the record is
    // dereferenced, because such a row has none to describe.
    QString line = QString::number(row.id) + u" | "_s;
    if (row.error)
        return line + u"error: "_s + *row.error;
    const RecordItem &r = *row.record;
    const MusicMetadata &m = r.music();
    // The barcode is written as entered and as normalized, and absent optional values as a dash,
    // so a golden line shows both what was read and what was left unset.
    line += row.duplicate ? u"duplicate"_s : u"ready"_s;
    line += u" | title="_s + r.title() + u" | artist="_s + r.artist() + u" | barcode="_s + r.barcodeOriginal()
        + u" -> "_s + r.barcodeNormalized() + u" | format="_s + toString(r.format()) + u" | catalog="_s
        + r.catalogNumber() + u" | year="_s + optionalNumber(r.releaseYear()) + u" | condition="_s
        + toString(r.condition()) + u"/"_s + toString(r.sleeveCondition()) + u" | tags="_s + r.tags().join(u'|')
        + u" | notes="_s + r.notes() + u" | paid="_s + optionalText(r.purchasePrice()) + u" "_s
        + r.purchaseCurrency().value_or(u"-"_s) + u" | value="_s + optionalText(r.value().median) + u" "_s
        + r.value().currency + u" "_s + (r.value().source ? toString(*r.value().source) : u"-"_s) + u" | discogs="_s
        + optionalNumber(r.discogsReleaseID()) + u" | storage="_s + toString(r.storageStatus()) + u" | count="_s
        + optionalNumber(r.recordCount()) + u" | music="_s + optionalNumber(m.originalYear()) + u" "_s
        + m.genres().join(u'|') + u" "_s + (m.vinylSize() ? toString(*m.vinylSize()) : u"-"_s) + u" "_s
        + (m.vinylSpeed() ? toString(*m.vinylSpeed()) : u"-"_s) + (m.manuallyEdited() ? u" edited"_s : u""_s);
    return line;
}

RecordItem libraryCopy()
{
    RecordItem record = librarysamples::record(1, u"Neu!"_s, u"Neu!"_s, MediaFormat::vinyl);
    record.setDiscogsReleaseID(1000);
    return record;
}

TEST(CSVImportPreview, GoldenOverEveryRuleOfTheFixture)
{
    const auto document = CSVImportDocument::parse(fixture(u"preview.csv"_s), u',');
    ASSERT_TRUE(document) << document.error().message().toStdString();
    // The library holds one record, and EUR fills in for rows that name no purchase currency.
    const QList<ImportRow> rows
        = document->preview(document->suggestedMapping(), { libraryCopy() }, u"EUR"_s, previewTime);
    QString text;
    for (const ImportRow &row : rows)
        text += describe(row) + u'\n';
    EXPECT_EQ(text, golden(u"preview.golden"_s, text));

    // IDs are new on each run and can't be in the golden text. Collecting them in a set shows they
    // are distinct: two records sharing an ID would leave the set smaller than the number of rows
    // with a record.
    QSet<QUuid> ids;
    for (const ImportRow &row : rows) {
        if (!row.record)
            continue;
        EXPECT_EQ(row.record->createdAt(), previewTime);
        EXPECT_EQ(row.record->updatedAt(), previewTime);
        EXPECT_FALSE(row.record->id().isNull());
        ids.insert(row.record->id());
    }
    EXPECT_EQ(ids.size(), std::count_if(rows.begin(), rows.end(), [](const ImportRow &row) { return row.record; }));
}

// One column feeds one field; the row's outcome as the golden file writes it.
struct FieldCase {
    // Becomes the last part of the test's name, so it has to be unique within the suite and made
    // of characters GoogleTest accepts there.
    const char *name;
    ImportField field;
    QString cell;
    QString expected; // an error text, or the field's value
};

// Covers the fields used by the worked examples. A field without a case falls through to empty
// text, so a new example for another field needs its own case here, or its real value would not be
// compared.
QString fieldValue(const RecordItem &r, ImportField field)
{
    switch (field) {
    case ImportField::barcode:
        return r.barcodeNormalized();
    case ImportField::paid:
        return optionalText(r.purchasePrice());
    case ImportField::currency:
        return r.purchaseCurrency().value_or(QString());
    case ImportField::year:
        return optionalNumber(r.releaseYear());
    case ImportField::condition:
        return toString(r.condition());
    case ImportField::storageStatus:
        return toString(r.storageStatus());
    case ImportField::vinylSize:
        return r.music().vinylSize() ? toString(*r.music().vinylSize()) : QString();
    case ImportField::valueCurrency:
        return r.value().currency;
    case ImportField::notes:
        return r.notes();
    case ImportField::count:
        return optionalNumber(r.recordCount());
    default:
        return {};
    }
}

class FieldRules : public testing::TestWithParam<FieldCase> { };

TEST_P(FieldRules, OneCellGivesItsValueOrItsError)
{
    const FieldCase &c = GetParam();
    // Built straight from headers and rows, so no CSV syntax takes part and a cell may hold quotes
    // or commas as they are. The title is filled in because a row without one fails before other
    // fields are looked at.
    const CSVImportDocument document({ u"Title"_s, u"Cell"_s }, { { u"A"_s, c.cell } });
    // The mapping is given by hand, so the header "Cell" has no influence on which field is fed.
    const ImportMapping mapping { { ImportField::title, 0 }, { c.field, 1 } };
    // CHF is passed as the default on purpose: an empty purchase currency takes it, while an empty
    // value currency gives EUR, which shows that the second doesn't come from this argument.
    const QList<ImportRow> rows = document.preview(mapping, {}, u"CHF"_s, previewTime);
    ASSERT_EQ(rows.size(), 1);
    // The error text and the field's value share one expected string. Reading the record is valid
    // only when there is no error.
    const QString outcome = rows[0].error ? *rows[0].error : fieldValue(*rows[0].record, c.field);
    EXPECT_EQ(outcome, c.expected);
}

// Barcodes lose spaces but not hyphens, and full-width digits become ASCII while superscript and
// circled ones are refused. Prices take a decimal comma but no grouping: "12,50" is 12.5 and
// "1.234,56" fails. The limit of 38 concerns significant digits, since "1." with 60 zeros passes
// as 1 and a single 1 in the 51st decimal place is kept. Years run from above 0 to 9999, with a
// leading plus allowed, and record counts reach 999. Grades match without regard to case, but
// vinyl sizes don't.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, FieldRules,
    testing::Values(FieldCase { "grouped13", ImportField::barcode, u"4 006680 123454"_s, u"4006680123454"_s },
        FieldCase { "hyphen", ImportField::barcode, u"4006680-123454"_s, u"Invalid barcode"_s },
        FieldCase { "seven", ImportField::barcode, u"1234567"_s, u"Invalid barcode"_s },
        FieldCase { "twelve", ImportField::barcode, u"720642442418"_s, u"720642442418"_s },
        FieldCase { "fullWidth", ImportField::barcode, u"７２０６４２４４２４１８"_s, u"720642442418"_s },
        FieldCase { "superscript", ImportField::barcode, u"⁷²⁰⁶⁴²⁴⁴²⁴¹⁸"_s, u"Invalid barcode"_s },
        FieldCase { "circled", ImportField::barcode, u"①②③④⑤⑥⑦⑧"_s, u"Invalid barcode"_s },
        FieldCase { "usd", ImportField::currency, u"usd"_s, u"USD"_s },
        FieldCase { "usDollar", ImportField::currency, u"US$"_s, u"Invalid Paid Currency"_s },
        FieldCase { "defaultCurrency", ImportField::currency, QString(), u"CHF"_s },
        FieldCase { "decimalComma", ImportField::paid, u"12,50"_s, u"12.5"_s },
        FieldCase { "grouped", ImportField::paid, u"1.234,56"_s, u"Invalid Purchase Price"_s },
        FieldCase { "euroSign", ImportField::paid, u"€12"_s, u"Invalid Purchase Price"_s },
        FieldCase { "negative", ImportField::paid, u"-3"_s, u"Invalid Purchase Price"_s },
        FieldCase { "leadingPoint", ImportField::paid, u".5"_s, u"Invalid Purchase Price"_s },
        FieldCase { "zero", ImportField::paid, u"0"_s, u"0"_s },
        FieldCase { "digits38", ImportField::paid, QString(38, u'9'), QString(38, u'9') },
        FieldCase { "digits39", ImportField::paid, QString(39, u'9'), u"Invalid Purchase Price"_s },
        FieldCase { "trailingZeros", ImportField::paid, u"1."_s + QString(60, u'0'), u"1"_s },
        FieldCase { "tinyFraction", ImportField::paid, u"0."_s + QString(50, u'0') + u"1"_s,
            u"0."_s + QString(50, u'0') + u"1"_s },
        FieldCase { "yearZero", ImportField::year, u"0"_s, u"Invalid Year"_s },
        FieldCase { "yearPlus", ImportField::year, u"+1971"_s, u"1971"_s },
        FieldCase { "yearPoint", ImportField::year, u"1971.0"_s, u"Invalid Year"_s },
        FieldCase { "year9999", ImportField::year, u"9999"_s, u"9999"_s },
        FieldCase { "year10000", ImportField::year, u"10000"_s, u"Invalid Year"_s },
        FieldCase { "yearHuge", ImportField::year, u"99999999999999999999"_s, u"Invalid Year"_s },
        FieldCase { "count999", ImportField::count, u"999"_s, u"999"_s },
        FieldCase { "count1000", ImportField::count, u"1000"_s, u"Invalid Record Count"_s },
        FieldCase { "vgPlus", ImportField::condition, u"vg+"_s, u"Very Good+"_s },
        FieldCase { "nmOrM", ImportField::condition, u"Near Mint (NM or M-)"_s, u"Near Mint"_s },
        FieldCase { "vgPlusWords", ImportField::condition, u"Very Good Plus (VG+)"_s, u"Very Good+"_s },
        FieldCase { "plusWords", ImportField::condition, u"very good plus"_s, u"Invalid Media Condition"_s },
        FieldCase { "emptyGrade", ImportField::condition, QString(), u"Unknown"_s },
        FieldCase { "inStorage", ImportField::storageStatus, u"  in storage "_s, u"In Storage"_s },
        FieldCase { "stored", ImportField::storageStatus, u"Stored"_s, u"Invalid Storage Status"_s },
        FieldCase { "inchMark", ImportField::vinylSize, u"12\""_s, u"Invalid vinyl size or speed"_s },
        FieldCase { "twelveInch", ImportField::vinylSize, u"12 inch"_s, u"12 inch"_s },
        FieldCase { "capitalInch", ImportField::vinylSize, u"12 Inch"_s, u"Invalid vinyl size or speed"_s },
        FieldCase { "noValueCurrency", ImportField::valueCurrency, QString(), u"EUR"_s },
        FieldCase { "guardedNotes", ImportField::notes, u"'+44"_s, u"+44"_s },
        FieldCase { "apostropheKept", ImportField::notes, u"'74 reissue"_s, u"'74 reissue"_s }),
    [](const testing::TestParamInfo<FieldCase> &info) { return std::string(info.param.name); });

TEST(CSVImportPreview, EmptyTitleComesBeforeABadBarcode)
{
    // Both cells are bad and the row reports one error, the title's, so the order of the checks is
    // part of the behaviour. A failed row isn't marked as a duplicate.
    const CSVImportDocument document({ u"Title"_s, u"Barcode"_s }, { { QString(), u"x"_s } });
    const QList<ImportRow> rows = document.preview(document.suggestedMapping(), {}, u"EUR"_s, previewTime);
    EXPECT_EQ(rows[0].error, u"Title is required"_s);
    EXPECT_FALSE(rows[0].duplicate);
}

TEST(CSVImportPreview, RowsAreNumberedFromTwoAcrossBlankLines)
{
    const auto document = CSVImportDocument::parse("Title\nA\n\n\nB\n"_ba, u',');
    ASSERT_TRUE(document);
    const QList<ImportRow> rows = document->preview(document->suggestedMapping(), {}, u"EUR"_s, previewTime);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[1].id, 3);
}

TEST(CSVImportPreview, ADefaultCurrencyThatIsNoCodeFailsRowsWithoutOne)
{
    // The first row has no cell for the currency and falls back on "Euro", which isn't a
    // three-letter code, so that row fails. The second brings its own "gbp", which is upper-cased
    // and accepted. A bad default therefore doesn't stop the whole preview.
    const CSVImportDocument document({ u"Title"_s, u"Paid Currency"_s }, { { u"A"_s }, { u"B"_s, u"gbp"_s } });
    const QList<ImportRow> rows = document.preview(document.suggestedMapping(), {}, u"Euro"_s, previewTime);
    EXPECT_EQ(rows[0].error, u"Invalid Paid Currency"_s);
    EXPECT_EQ(rows[1].record->purchaseCurrency(), u"GBP"_s);
}

TEST(CSVImportPreview, ReleaseKeysOfATwelveDigitCode)
{
    // A 12-digit code and the same digits with a leading zero name one product in the 12- and
    // 13-digit barcode systems, so both forms are listed as keys. The exact list also shows that a
    // record without artist, title and catalog number adds no catalog key.
    RecordItem record;
    record.setBarcodeNormalized(u"720642442418"_s);
    EXPECT_EQ(CSVImportDocument::releaseKeys(record),
        (QStringList { u"barcode:720642442418"_s, u"barcode:0720642442418"_s }));
    RecordItem other;
    other.setBarcodeNormalized(u"0720642442418"_s);
    EXPECT_TRUE(CSVImportDocument::sameRelease(record, other));
}

TEST(CSVImportPreview, CatalogKeyJoinsLowerCasedPartsAndTheFormat)
{
    // The unit separator, 0x1F, keeps the parts apart, so that text moving from artist to title
    // can't produce the same key.
    RecordItem record;
    record.setArtist(u"Can"_s);
    record.setTitle(u"Tago Mago"_s);
    record.setCatalogNumber(u"UAS 29211"_s);
    record.setFormat(MediaFormat::bluRayAudio);
    record.setMusicBrainzReleaseID(u"ABC-def"_s);
    // The MusicBrainz key comes first and is lower-cased too. The literal is split before
    // "blu-ray" because a hex escape takes as many hex digits as follow: "\x1fb" would be read as
    // one character.
    EXPECT_EQ(CSVImportDocument::releaseKeys(record),
        (QStringList {
            u"musicbrainz:abc-def"_s, u"catalog:can\x1ftago mago\x1fuas 29211\x1f"_s + u"blu-ray audio"_s }));
}

TEST(CSVImportPreview, DuplicatesAgainstTheLibraryAndEarlierRows)
{
    // A is the first with ID 5 and stays unmarked, B repeats it, and C matches the library's 1000.
    // D has an ID that can't be read, so it is an error and no duplicate. E has no ID and nothing
    // else to match on.
    const CSVImportDocument document({ u"Title"_s, u"Discogs ID"_s },
        { { u"A"_s, u"5"_s }, { u"B"_s, u"5"_s }, { u"C"_s, u"1000"_s }, { u"D"_s, u"x"_s }, { u"E"_s } });
    const QList<ImportRow> rows
        = document.preview(document.suggestedMapping(), { libraryCopy() }, u"EUR"_s, previewTime);
    EXPECT_FALSE(rows[0].duplicate);
    EXPECT_TRUE(rows[1].duplicate);
    EXPECT_TRUE(rows[2].duplicate);
    EXPECT_EQ(rows[3].error, u"Invalid Discogs ID"_s);
    EXPECT_FALSE(rows[3].duplicate);
    EXPECT_FALSE(rows[4].duplicate);
}

TEST(CSVImportPreview, DeeplyNestedPressingEvidenceIsARowError)
{
    // 200000 characters of balanced brackets. Input nested this deeply must end as an error on its
    // own row and not exhaust the stack. The second row leaves the evidence empty so that the
    // linked labels are what gets read.
    const QString nested = QString(100000, u'[') + QString(100000, u']');
    const CSVImportDocument document({ u"Title"_s, u"Pressing Evidence"_s, u"Linked Labels"_s },
        { { u"A"_s, nested }, { u"B"_s, QString(), nested } });
    const QList<ImportRow> rows = document.preview(document.suggestedMapping(), {}, u"EUR"_s, previewTime);
    ASSERT_TRUE(rows[0].error);
    EXPECT_FALSE(rows[0].error->isEmpty());
    ASSERT_TRUE(rows[1].error);
}

TEST(CSVImportPreview, MappingPastTheRowReadsEmpty)
{
    const CSVImportDocument document({ u"Title"_s, u"Year"_s }, { { u"A"_s } });
    // Column 7 is past the header as well as the row. It reads as empty, and since the year is
    // optional the row still gives a record without one.
    const ImportMapping mapping { { ImportField::title, 0 }, { ImportField::year, 7 } };
    const QList<ImportRow> rows = document.preview(mapping, {}, u"EUR"_s, previewTime);
    ASSERT_TRUE(rows[0].record);
    EXPECT_FALSE(rows[0].record->releaseYear());
}

TEST(CSVImportPreview, ImportedEvidenceIsNeverConfirmed)
{
    PressingEvidence evidence;
    evidence.setNotes(u"Matches the sleeve"_s);
    // The source has to be confirmed before the export; otherwise the last two checks would hold
    // without testing anything. The notes show that the evidence itself did arrive and that just
    // the confirmation was dropped.
    evidence.setConfirmation(QString(64, u'a'), Timestamp(5));
    RecordItem source = librarysamples::record(3, u"Tago Mago"_s, u"Can"_s, MediaFormat::vinyl);
    source.setPressing(evidence);
    const QString csv = CSVExporter::exportRecords({ source }, previewTime);
    const auto document = CSVImportDocument::parse(csv.toUtf8(), u',');
    ASSERT_TRUE(document) << document.error().message().toStdString();
    const QList<ImportRow> rows = document->preview(document->suggestedMapping(), {}, u"EUR"_s, previewTime);
    ASSERT_EQ(rows.size(), 1);
    // GoogleTest evaluates the streamed message only when the assertion fails. The error is
    // therefore dereferenced only for a row without a record, which is the case where it is set.
    ASSERT_TRUE(rows[0].record) << rows[0].error->toStdString();
    EXPECT_EQ(rows[0].record->pressing().notes(), u"Matches the sleeve"_s);
    EXPECT_FALSE(rows[0].record->pressing().confirmationDigest());
    EXPECT_FALSE(rows[0].record->pressing().confirmedAt());
}

TEST(CSVImportPreview, TheCollectionExportComesBackWithItsGuardedCells)
{
    // Title, artist, notes and catalog number start with +, =, - and @, the characters a
    // spreadsheet may take for a formula. The exporter's guard has to come off again on import, or
    // these fields would return with an extra apostrophe.
    RecordItem source = librarysamples::record(4, u"+44 Sessions"_s, u"=Equals"_s, MediaFormat::cd);
    source.setNotes(u"-side A only"_s);
    source.setCatalogNumber(u"@HOME 1"_s);
    source.setTags({ u"live"_s });
    const QString csv = CSVExporter::exportRecords({ source }, previewTime);
    const auto document = CSVImportDocument::parse(csv.toUtf8(), u',');
    ASSERT_TRUE(document) << document.error().message().toStdString();
    const QList<ImportRow> rows = document->preview(document->suggestedMapping(), {}, u"EUR"_s, previewTime);
    ASSERT_TRUE(rows[0].record) << rows[0].error->toStdString();
    const RecordItem &r = *rows[0].record;
    EXPECT_EQ(r.title(), u"+44 Sessions"_s);
    EXPECT_EQ(r.artist(), u"=Equals"_s);
    EXPECT_EQ(r.notes(), u"-side A only"_s);
    EXPECT_EQ(r.catalogNumber(), u"@HOME 1"_s);
    EXPECT_EQ(r.format(), MediaFormat::cd);
    EXPECT_EQ(r.tags(), QStringList { u"live"_s });
    // The exported copy is the same release.
    EXPECT_TRUE(CSVImportDocument::sameRelease(r, source));
}

} // namespace
