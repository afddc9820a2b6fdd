/*
 * Encodes finished export text as UTF-8, writes it in one step and reports the result through the
 * model, as an alert or a status message.
 */
#include "app/model/export_file.h"

#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "core/store/atomic_file.h"

#include <QObject>

namespace sleevebox {

void writeExportFile(
    AppModel &model, const std::optional<QString> &path, const QString &text, qsizetype count, bool markdown)
{
    // Cancelling leaves the model's alert and status as they were.
    if (!path || path->isEmpty())
        return;
    if (auto error = AtomicFile::write(*path, text.toUtf8(), AtomicFile::Access::Private)) {
        model.setAlert(AlertMessage::make(QObject::tr("Export failed"), error->message()));
        return;
    }
    model.setStatusMessage(QObject::tr("Exported %1 records as %2.")
                               .arg(count)
                               .arg(markdown ? QStringLiteral("Markdown") : QStringLiteral("CSV")));
}

} // namespace sleevebox
