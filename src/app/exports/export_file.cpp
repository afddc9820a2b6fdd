/*
 * Turns export text into a file and tells the model how it went, either at once on the calling
 * thread or through a chain of futures. Both routes share two helpers: one writes and hands back
 * an error text or nothing, the other shows that text as an alert or, with nothing, sets the
 * success status.
 */
#include "app/exports/export_file.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "core/store/atomic_file.h"

#include <QFuture>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

namespace {

void report(AppModel &model, const std::optional<QString> &error, qsizetype count, bool markdown)
{
    if (error) {
        model.setAlert(AlertMessage::make(QObject::tr("Export failed"), *error));
        return;
    }
    model.setStatusMessage(QObject::tr("Exported %1 records as %2.")
                               .arg(count)
                               .arg(markdown ? QStringLiteral("Markdown") : QStringLiteral("CSV")));
}

std::optional<QString> written(const QString &path, const QByteArray &bytes)
{
    if (auto error = AtomicFile::write(path, bytes, AtomicFile::Access::Private))
        return error->message();
    return std::nullopt;
}

} // namespace

void writeExportFile(
    AppModel &model, const std::optional<QString> &path, const QString &text, qsizetype count, bool markdown)
{
    if (!path || path->isEmpty())
        return;
    report(model, written(*path, text.toUtf8()), count, markdown);
}

void exportInBackground(AppModel &model, QObject *context, std::function<QByteArray()> build, qsizetype count,
    bool markdown, const std::function<std::optional<QString>()> &choosePath)
{
    // Started before the path is asked for, so building and choosing overlap; without a path the
    // result is dropped.
    QFuture<QByteArray> text = QtConcurrent::run(std::move(build));
    const std::optional<QString> path = choosePath();
    if (!path || path->isEmpty())
        return;
    // Holds its own copy of the path, as the local one may be gone when this runs.
    QFuture<std::optional<QString>> outcome
        = text.then(QtFuture::Launch::Async, [path = *path](const QByteArray &bytes) { return written(path, bytes); });
    // A bare message becomes a filled optional, so report() treats it as a failure.
    deliverToMainThread(
        outcome, context,
        [&model, count, markdown](const std::optional<QString> &error) { report(model, error, count, markdown); },
        [&model, count, markdown](const QString &message) { report(model, message, count, markdown); });
}

} // namespace sleevebox
