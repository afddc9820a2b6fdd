#pragma once

#include <QList>
#include <QString>

namespace sleevebox {

struct SoldRecord;

// The sale history as CSV (every cell quoted, CR LF, formula guard on text
// cells) or as a Markdown table, one row per sale in the order given.
namespace SalesExporter {

QString exportText(const QList<SoldRecord> &sales, bool markdown);

} // namespace SalesExporter

} // namespace sleevebox
