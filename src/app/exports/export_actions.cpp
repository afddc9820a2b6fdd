/*
 * Turns owned copies into CSV or Markdown bytes and writes them to a file the user picks. The
 * menu-style exports go through exportAndReport, which hands a build function to run and turns the
 * outcome into an alert or a status message. In run the text is built on a worker while the save
 * panel is open, and the write is chained to that future, so it needs both the finished text and a
 * path. The build functions see only the list and time passed to them, never the live model.
 */
#include "app/exports/export_actions.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/file_panels.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/exports/csv_exporter.h"
#include "core/exports/markdown_exporter.h"
#include "core/library/smart_collection.h"
#include "core/store/atomic_file.h"

#include <QFuture>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

ExportedText wholeCollection(const QList<RecordItem> &records, Timestamp now, bool markdown)
{
    return { markdown ? MarkdownExporter::exportDocumentUtf8(records, u"Sleevebox Collection"_s, now)
                      : CSVExporter::exportRecordsUtf8(records, now),
        records.size() };
}

// Kept apart from the formatting so that an export can count the same list it writes out.
QList<RecordItem> matches(const SmartCollection &collection, const QList<RecordItem> &records)
{
    return collection.query.apply(records);
}

QString smartCollectionText(
    const SmartCollection &collection, const QList<RecordItem> &matched, Timestamp now, bool markdown)
{
    return markdown ? MarkdownExporter::exportDocument(matched, collection.name, now)
                    : CSVExporter::exportRecords(matched, now);
}

QString kindWord(bool markdown)
{
    return markdown ? u"Markdown"_s : u"CSV"_s;
}

} // namespace

ExportActions::ExportActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_savePanel([&model](const QString &suggestedName, bool markdown) {
        return model.filePanels().save(FilePanels::exportRequest(QString(), suggestedName, markdown));
    })
{ }

// Swaps characters one for one, so the length stays the same: "Jazz/Soul: 70s" becomes "Jazz-Soul-
// 70s". An empty name stays empty.
QString ExportActions::safeCollectionName(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c == u'/' || c == u':' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'-';
    }
    return safe;
}

void ExportActions::exportCSV()
{
    exportAndReport(
        m_model.records(),
        [](const QList<RecordItem> &records, Timestamp now) { return wholeCollection(records, now, false); },
        u"Sleevebox Collection.csv"_s, false);
}

void ExportActions::exportMarkdown()
{
    exportAndReport(
        m_model.records(),
        [](const QList<RecordItem> &records, Timestamp now) { return wholeCollection(records, now, true); },
        u"Sleevebox Collection.md"_s, true);
}

void ExportActions::exportSmartCollection(const SmartCollection &collection, bool asMarkdown)
{
    // The collection is captured by value because the build runs on a worker, possibly after the
    // caller's reference has ended. Matching happens there too, not on the calling thread.
    exportAndReport(
        m_model.records(),
        [collection, asMarkdown](const QList<RecordItem> &records, Timestamp now) {
            const QList<RecordItem> matched = matches(collection, records);
            return ExportedText { smartCollectionText(collection, matched, now, asMarkdown).toUtf8(), matched.size() };
        },
        u"Sleevebox "_s + safeCollectionName(collection.name) + (asMarkdown ? u".md"_s : u".csv"_s), asMarkdown);
}

// Matches and formats on the calling thread and returns only when done, unlike the exports that go
// through run.
QString ExportActions::smartCollectionExportContent(const SmartCollection &collection, bool asMarkdown) const
{
    return smartCollectionText(collection, matches(collection, m_model.records()), Timestamp::now(m_clock), asMarkdown);
}

void ExportActions::exportAndReport(
    const QList<RecordItem> &records, Build build, const QString &suggestedName, bool markdown)
{
    run(records, std::move(build), suggestedName, markdown, this, [this, markdown](const ExportOutcome &outcome) {
        // A cancelled export has no error and is not written, so it shows neither message but
        // still emits the signal.
        if (outcome.error)
            m_model.setAlert(AlertMessage::make(tr("Export failed"), *outcome.error));
        else if (outcome.written())
            m_model.setStatusMessage(tr("Exported %1 records as %2.").arg(outcome.count).arg(kindWord(markdown)));
        Q_EMIT finished(outcome);
    });
}

void ExportActions::run(const QList<RecordItem> &records, Build build, const QString &suggestedName, bool markdown,
    QObject *context, std::function<void(const ExportOutcome &)> done)
{
    // The copies share their data with the library, so handing them over costs
    // nothing; the worker starts before the panel opens.
    QFuture<ExportedText> text = QtConcurrent::run(
        [records, now = Timestamp::now(m_clock), build = std::move(build)] { return build(records, now); });
    const std::optional<QString> path = m_savePanel(suggestedName, markdown);
    // An empty path counts as a cancel. `done` then runs before this function returns, and the
    // text already being built is dropped unused.
    if (!path || path->isEmpty()) {
        done(ExportOutcome { true, std::nullopt, 0 });
        return;
    }
    QFuture<ExportOutcome> written = text.then(QtFuture::Launch::Async, [path = *path](const ExportedText &exported) {
        // The count is filled in before the write, so a failed write carries it too; written()
        // tells the two apart, not the count.
        ExportOutcome outcome { false, std::nullopt, exported.count };
        if (auto error = AtomicFile::write(path, exported.bytes, AtomicFile::Access::Private))
            outcome.error = error->message();
        return outcome;
    });
    // A watcher owned by the receiver: the sheet may close while the file is written.
    deliverToMainThread(
        written, context, [done](const ExportOutcome &outcome) { done(outcome); },
        [done](const QString &message) {
            done(ExportOutcome { false, message, 0 });
        });
}

} // namespace sleevebox
