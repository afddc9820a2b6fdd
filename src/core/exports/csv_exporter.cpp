/*
 * Turns copies into CSV text, either with the fixed 41 columns or with fields the caller picks.
 * Both ways make the header line first and give CopyExportText::inBlocks() a function that makes
 * the lines of one run of copies, which it joins in order behind the header. Field texts come from
 * MarkdownExporter::text(), so the two exports agree on them, while numbers, dates and JSON cells
 * are formed here. Blocks run on the pool but only read the records and fill writers of their own.
 * header() and row() are tied by position alone and must change together.
 */
#include "core/exports/csv_exporter.h"

#include "core/exports/copy_export_text.h"
#include "core/exports/markdown_exporter.h"
#include "core/judgement/pressing_judgement.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/values/json_writer.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox::CSVExporter {

namespace {

// A title's place decides which cell of row() stands under it, so a column added, moved or removed
// here needs the same change there. The list is built on first use and shared afterwards.
const QStringList &header()
{
    static const QStringList titles = {
        u"Artist"_s,
        u"Artist Sort Name"_s,
        u"Title"_s,
        u"Format"_s,
        u"Barcode"_s,
        u"Label"_s,
        u"Catalog Number"_s,
        u"Country"_s,
        u"Year"_s,
        u"Media Condition"_s,
        u"Sleeve Condition"_s,
        u"Location"_s,
        u"Purchase Price"_s,
        u"Paid Currency"_s,
        u"Estimated Value"_s,
        u"Currency"_s,
        u"Value Checked"_s,
        u"Value Status"_s,
        u"Value Source"_s,
        u"MusicBrainz ID"_s,
        u"Discogs ID"_s,
        u"Tags"_s,
        u"Notes"_s,
        u"Matrix Runout"_s,
        u"Edition Notes"_s,
        u"Vinyl Color"_s,
        u"Record Count"_s,
        u"Original Year"_s,
        u"Genres"_s,
        u"Styles"_s,
        u"Vinyl Size"_s,
        u"Vinyl Speed"_s,
        u"Tracks"_s,
        u"Credits"_s,
        u"Logged Plays"_s,
        u"Last Played"_s,
        u"Pressing Status"_s,
        u"Observed Runouts"_s,
        u"Pressing Evidence"_s,
        u"Linked Labels"_s,
        u"Storage Status"_s,
    };
    return titles;
}

// A missing value gives an empty cell, not 0, so an unknown year cannot be taken for a real
// number.
CsvCell number(std::optional<qint64> value)
{
    return CsvCell::number(value ? QString::number(*value) : QString());
}

// The currency is no part of the cell; row() puts it in the column that follows.
CsvCell amount(const std::optional<Decimal> &value)
{
    return CsvCell::number(value ? value->toString() : QString());
}

CsvCell date(const std::optional<Timestamp> &value)
{
    return CsvCell::number(value ? value->toIso8601() : QString());
}

// Compact JSON in the order the value writes its keys; empty when the value
// holds something JSON cannot.
template <class Write> QString json(Write write)
{
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    write(writer);
    // Asked after writing and before the bytes are taken, so a value that failed halfway leaves an
    // empty cell and not a torn piece of JSON.
    if (writer.error())
        return QString();
    return QString::fromUtf8(writer.takeBytes());
}

// Presence is tested, not length: a labels value without entries is still written as JSON, while a
// missing one leaves the cell empty.
QString labelsJson(const MusicMetadata &music)
{
    if (!music.labels())
        return QString();
    return json([&](JsonWriter &writer) { writer.value(*music.labels()); });
}

std::optional<Timestamp> lastPlayed(const RecordItem &record)
{
    const QList<ListeningEntry> &log = record.listeningLog();
    // For an empty log std::max_element() returns the end iterator, which must not be dereferenced
    // below.
    if (log.isEmpty())
        return std::nullopt;
    // Compares play times, so the log may be in any order: plays in May, July and June give the
    // one in July.
    const auto latest = std::max_element(log.cbegin(), log.cend(),
        [](const ListeningEntry &a, const ListeningEntry &b) { return a.playedAt < b.playedAt; });
    return latest->playedAt;
}

} // namespace

QString valueStatus(const RecordItem &record, Timestamp now)
{
    return CopyExportText::valueStatus(record, now);
}

// A copy without a source gets an empty cell. For Discogs the credit is written even when the copy
// has no release id; only the address after it is then left out.
QString valueSource(const RecordItem &record)
{
    if (!record.value().source)
        return QString();
    switch (*record.value().source) {
    case LookupSource::musicBrainz:
        return u"MusicBrainz"_s;
    case LookupSource::manual:
        return u"Manual"_s;
    case LookupSource::discogs:
        if (const auto id = record.discogsReleaseID())
            return u"Data provided by Discogs "_s
                + CopyExportText::discogsReleasePage(*id).toString(QUrl::FullyEncoded);
        return u"Data provided by Discogs"_s;
    }
    // Reached only by a value outside the listed sources. The switch has no default, so a compiler
    // can warn when a new source is not handled.
    return QString();
}

// The cells stand in the order of header(). Tags, genres and styles are joined by "; " here, which
// is why tags do not go through field(): MarkdownExporter::text() joins them by ", ".
QList<CsvCell> row(const RecordItem &record, Timestamp now)
{
    // An empty sales map is enough because only the sale price looks into it, and that field is
    // not among these columns.
    const auto field = [&](MarkdownField field) { return CsvCell(MarkdownExporter::text(record, field, {})); };
    const MusicMetadata &music = record.music();
    const PriceRange &value = record.value();
    return {
        field(MarkdownField::artist),
        field(MarkdownField::artistSortName),
        field(MarkdownField::title),
        field(MarkdownField::media),
        field(MarkdownField::barcode),
        field(MarkdownField::label),
        field(MarkdownField::catalogNumber),
        field(MarkdownField::country),
        number(record.releaseYear()),
        field(MarkdownField::condition),
        field(MarkdownField::sleeve),
        field(MarkdownField::location),
        amount(record.purchasePrice()),
        CsvCell(record.effectivePurchaseCurrency()),
        amount(value.bestValue()),
        CsvCell(value.currency),
        date(value.checkedAt),
        CsvCell(valueStatus(record, now)),
        CsvCell(valueSource(record)),
        CsvCell(record.musicBrainzReleaseID().value_or(QString())),
        number(record.discogsReleaseID()),
        CsvCell(record.tags().join(u"; "_s)),
        field(MarkdownField::notes),
        CsvCell(record.matrixRunout()),
        CsvCell(record.editionNotes()),
        CsvCell(record.vinylColor()),
        number(record.recordCount()),
        number(music.originalYear()),
        CsvCell(music.genres().join(u"; "_s)),
        CsvCell(music.styles().join(u"; "_s)),
        CsvCell(music.vinylSize() ? toString(*music.vinylSize()) : QString()),
        CsvCell(music.vinylSpeed() ? toString(*music.vinylSpeed()) : QString()),
        CsvCell(CopyExportText::trackText(record)),
        CsvCell(CopyExportText::creditText(record)),
        number(record.listeningLog().size()),
        date(lastPlayed(record)),
        CsvCell(toString(PressingJudgement::status(record.pressing(), record))),
        CsvCell(PressingJudgement::summary(record.pressing())),
        CsvCell(json([&](JsonWriter &writer) { record.pressing().encode(writer); })),
        CsvCell(labelsJson(music)),
        CsvCell(toString(record.storageStatus())),
    };
}

namespace {

// Must use the same quoting, separator and line end as recordLines(), since the texts of both
// become one document.
QString headerLine()
{
    CsvWriter head(CsvWriter::Quoting::whenNeeded, u',', CsvWriter::LineEnd::lf);
    head.addRow(header());
    return head.text();
}

// Runs on a pool thread for the copies from `begin` up to but not including `end`. Each call has
// its own writer, so blocks share nothing they write to.
QString recordLines(const QList<RecordItem> &records, qsizetype begin, qsizetype end, Timestamp now)
{
    CsvWriter lines(CsvWriter::Quoting::whenNeeded, u',', CsvWriter::LineEnd::lf);
    for (qsizetype i = begin; i < end; ++i)
        lines.addRow(row(records[i], now));
    return lines.text();
}

} // namespace

QString exportRecords(const QList<RecordItem> &records, Timestamp now)
{
    // Capturing by reference is sound because inBlocks() returns the finished text, so no block
    // still runs once `records` and `now` are gone.
    return CopyExportText::inBlocks(
        records.size(), [&](qsizetype begin, qsizetype end) { return recordLines(records, begin, end, now); },
        headerLine());
}

QByteArray exportRecordsUtf8(const QList<RecordItem> &records, Timestamp now)
{
    // The byte form of inBlocks() has no default for its tail, so the empty one is passed.
    return CopyExportText::inBlocks(
        records.size(), [&](qsizetype begin, qsizetype end) { return recordLines(records, begin, end, now).toUtf8(); },
        headerLine().toUtf8(), QByteArray());
}

// Columns follow the declaration order of the fields, not the order they were chosen in. Without
// copies the result is the header line alone.
QString exportFields(const QList<RecordItem> &records, const MarkdownFields &fields, const QList<SoldRecord> &sales)
{
    const QList<MarkdownField> columns = inDeclarationOrder(fields);
    if (columns.isEmpty())
        return QString();
    QStringList titles;
    for (MarkdownField field : columns)
        titles.append(toString(field));
    // Looked up by copy id and built once before the blocks start, so they only read it and no
    // block searches the whole sales list.
    const QHash<QUuid, SoldRecord> sold = MarkdownExporter::salesByID(sales);
    CsvWriter head(CsvWriter::Quoting::whenNeeded);
    head.addRow(titles);
    return CopyExportText::inBlocks(
        records.size(),
        [&](qsizetype begin, qsizetype end) {
            CsvWriter lines(CsvWriter::Quoting::whenNeeded);
            for (qsizetype i = begin; i < end; ++i) {
                QList<CsvCell> cells;
                for (MarkdownField field : columns) {
                    const QString text = MarkdownExporter::text(records[i], field, sold);
                    // Only the year is a bare number. Amounts carry their currency in the same
                    // cell, as in "12 EUR", and so are written as text.
                    cells.append(field == MarkdownField::year ? CsvCell::number(text) : CsvCell(text));
                }
                lines.addRow(cells);
            }
            return lines.text();
        },
        head.text());
}

} // namespace sleevebox::CSVExporter
