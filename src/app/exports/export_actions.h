#pragma once

#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Clock;
struct SmartCollection;

// The text of an export, made on a worker, and how many copies it holds.
struct ExportedText {
    QByteArray bytes; // UTF-8, no byte-order mark
    qsizetype count = 0;
};

// How one export ended; nothing was written unless `written`.
struct ExportOutcome {
    bool cancelled = false;
    std::optional<QString> error; // the write failed with this description
    qsizetype count = 0;
    bool written() const { return !cancelled && !error; }
};

// The whole collection or one smart collection out as a CSV or Markdown file.
// The text is built on a worker from the copies and the time taken when the
// export starts, while the save panel asks for a file; the file is then
// replaced atomically, also off the main thread, so a large library never
// freezes the window. The library is not changed.
class ExportActions : public QObject {
    Q_OBJECT

public:
    // Asks where to save; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName, bool markdown)>;
    using Build = std::function<ExportedText(const QList<RecordItem> &records, Timestamp now)>;

    ExportActions(AppModel &model, const Clock &clock);

    // Every owned copy, in stored order.
    void exportCSV();
    void exportMarkdown();
    // The collection's matches in its sort order, titled with its name.
    void exportSmartCollection(const SmartCollection &collection, bool asMarkdown);
    QString smartCollectionExportContent(const SmartCollection &collection, bool asMarkdown) const;
    // "/", ":", "\" and control characters each become "-".
    static QString safeCollectionName(const QString &name);

    // The road every export takes: `build` runs on a worker while the panel
    // is open; `done` runs on the main thread unless `context` was destroyed.
    void run(const QList<RecordItem> &records, Build build, const QString &suggestedName, bool markdown,
        QObject *context, std::function<void(const ExportOutcome &)> done);

    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

Q_SIGNALS:
    // An export of the app model's actions ended (written, failed or cancelled).
    void finished(const sleevebox::ExportOutcome &outcome);

private:
    void exportAndReport(const QList<RecordItem> &records, Build build, const QString &suggestedName, bool markdown);

    AppModel &m_model;
    const Clock &m_clock;
    SavePanel m_savePanel;
};

} // namespace sleevebox
