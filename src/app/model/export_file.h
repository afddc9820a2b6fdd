#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

class AppModel;

// Writes an export to the file the user chose, atomically as UTF-8: nothing
// when no file was chosen; the alert "Export failed" when the write fails;
// otherwise the status "Exported <count> records as CSV." (or "Markdown").
void writeExportFile(
    AppModel &model, const std::optional<QString> &path, const QString &text, qsizetype count, bool markdown);

} // namespace sleevebox
