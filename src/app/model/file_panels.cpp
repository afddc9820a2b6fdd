#include "app/model/file_panels.h"

#include "core/base/settings_store.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace sleevebox {

FilePanels::FilePanels(SettingsStore &settings)
    : m_settings(settings)
{ }

QString FilePanels::folderKey(Kind kind)
{
    switch (kind) {
    case Kind::report:
        return u"zq8.sleevebox.lastFolder.report"_s;
    case Kind::exportFile:
        return u"zq8.sleevebox.lastFolder.export"_s;
    case Kind::backup:
        return u"zq8.sleevebox.lastFolder.backup"_s;
    }
    return {};
}

FilePanels::Request FilePanels::exportRequest(const QString &title, const QString &suggestedName, bool markdown)
{
    Request request;
    request.kind = Kind::exportFile;
    request.title = title;
    request.filter = markdown ? QObject::tr("Markdown (*.md)") : QObject::tr("CSV (*.csv)");
    request.suggestedName = suggestedName;
    request.defaultSuffix = markdown ? u"md"_s : u"csv"_s;
    return request;
}

QString FilePanels::folder(Kind kind) const
{
    // A folder since removed or unmounted falls back, as a first panel does.
    const QString last = m_settings.value(folderKey(kind)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QWidget *FilePanels::parentWindow() const
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return m_mainWindow ? m_mainWindow() : nullptr;
}

std::optional<QString> FilePanels::save(const Request &request)
{
    QFileDialog dialog(parentWindow(), request.title, folder(request.kind), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileNameLabel.isEmpty())
        dialog.setLabelText(QFileDialog::FileName, request.fileNameLabel);
    dialog.setToolTip(request.toolTip);
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(request.suggestedName);
    return run(dialog, request.kind);
}

std::optional<QString> FilePanels::open(const Request &request)
{
    QFileDialog dialog(parentWindow(), request.title, folder(request.kind), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setToolTip(request.toolTip);
    return run(dialog, request.kind);
}

std::optional<QString> FilePanels::run(QFileDialog &dialog, Kind kind)
{
    dialog.setObjectName(u"file-panel"_s);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty())
        return std::nullopt;
    m_settings.setValue(folderKey(kind), QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace sleevebox
