#pragma once

#include <QList>
#include <QString>

namespace sleevebox {

struct WantedRelease;

// The wantlist as CSV (every cell quoted, CR LF, formula guard on text cells)
// or as a Markdown table, one row per entry in the order given.
namespace WantlistExporter {

QString exportText(const QList<WantedRelease> &entries, bool markdown);

} // namespace WantlistExporter

} // namespace sleevebox
