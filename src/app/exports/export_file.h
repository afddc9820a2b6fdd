#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace sleevebox {

class AppModel;

// Writes an export to the file the user chose, atomically as UTF-8: nothing
// when no file was chosen; the alert "Export failed" when the write fails;
// otherwise the status "Exported <count> records as CSV." (or "Markdown").
void writeExportFile(
    AppModel &model, const std::optional<QString> &path, const QString &text, qsizetype count, bool markdown);

// The same off the main thread: the text is built on a worker while the save
// panel (`choosePath`) is open and written there; the outcome is reported as
// above once back on the main thread, while `context` lives.
void exportInBackground(AppModel &model, QObject *context, std::function<QByteArray()> build, qsizetype count,
    bool markdown, const std::function<std::optional<QString>()> &choosePath);

} // namespace sleevebox
