#pragma once

#include "core/exports/markdown_field.h"
#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;
struct SoldRecord;

// Copies as Markdown: the chosen fields as a table or a list, or the titled
// document of the whole collection (heading, format counts, 34 columns). Pure:
// the time a value's freshness is judged at is an argument.
namespace MarkdownExporter {

// The chosen fields in declaration order; the empty text when none is chosen.
// Every value is escaped (escaped()); a sale's price is found by its copy's id.
QString exportFields(const QList<RecordItem> &records, const MarkdownFields &fields, MarkdownLayout layout,
    const QList<SoldRecord> &sales);
QString exportDocument(const QList<RecordItem> &records, const QString &title, Timestamp now);
// The same document in UTF-8, each block encoded where it is made.
QByteArray exportDocumentUtf8(const QList<RecordItem> &records, const QString &title, Timestamp now);
// The same in its parts, in order, each still being made on the pool, for a
// writer that hands them on as they are ready; `records` must outlive them.
QList<QFuture<QByteArray>> exportDocumentUtf8Parts(const QList<RecordItem> &records, const QString &title, Timestamp now);

// The first sale of each copy id.
QHash<QUuid, SoldRecord> salesByID(const QList<SoldRecord> &sales);
// One field of one copy, unescaped (also the cells of the field-chosen CSV).
QString text(const RecordItem &record, MarkdownField field, const QHash<QUuid, SoldRecord> &salesByID);
// The table-cell escape, then a backslash before each of "`*_[]".
QString escaped(const QString &text);
// The 34 cells of the titled document, escaped where they hold stored text.
QStringList row(const RecordItem &record, Timestamp now);
// A link to the copy's source page; empty when there is none. Only a web
// address with a host is linked, with characters that would end or break the
// link percent-encoded.
QString sourceLink(const RecordItem &record);
// The title on one line, with Markdown's special characters escaped.
QString heading(const QString &title);

} // namespace MarkdownExporter

} // namespace sleevebox
