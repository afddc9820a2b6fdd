#pragma once

#include "core/exports/markdown_field.h"
#include "core/library/csv_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>

namespace sleevebox {

class RecordItem;
struct SoldRecord;

// Copies as CSV: the whole collection's 41 columns (lines ended by LF), or the
// chosen Markdown fields (lines ended by CR LF). Cells are quoted only where
// they need it, and every cell of stored text is guarded against spreadsheet
// formulas. Pure: the time a value's freshness is judged at is an argument.
namespace CSVExporter {

QString exportRecords(const QList<RecordItem> &records, Timestamp now);
// exportRecords() in UTF-8, each block converted on the pool as it is made.
QByteArray exportRecordsUtf8(const QList<RecordItem> &records, Timestamp now);
// The empty text when no field is chosen.
QString exportFields(const QList<RecordItem> &records, const MarkdownFields &fields, const QList<SoldRecord> &sales);

// The 41 cells of one copy.
QList<CsvCell> row(const RecordItem &record, Timestamp now);
QString valueStatus(const RecordItem &record, Timestamp now);
// "MusicBrainz", "Manual", or "Data provided by Discogs" and the release page.
QString valueSource(const RecordItem &record);

} // namespace CSVExporter

} // namespace sleevebox
