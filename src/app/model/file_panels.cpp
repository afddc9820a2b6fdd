#include "app/model/file_panels.h"

#include "core/base/settings_store.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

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
    case Kind::csvImport:
        return u"zq8.sleevebox.lastFolder.csvImport"_s;
    case Kind::coverImage:
        return u"zq8.sleevebox.lastFolder.coverImage"_s;
    case Kind::photos:
        return u"zq8.sleevebox.lastFolder.photos"_s;
    case Kind::photoExport:
        return u"zq8.sleevebox.lastFolder.photoExport"_s;
    case Kind::advertisement:
        return u"zq8.sleevebox.lastFolder.advertisement"_s;
    }
    return {};
}

FilePanels::Request FilePanels::request(Kind kind, const QString &title, QWidget *parent)
{
    Request request;
    request.kind = kind;
    request.title = title;
    request.parent = parent;
    return request;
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

QFileDialog *FilePanels::makePanel(const Request &request) const
{
    auto *dialog = new QFileDialog(
        request.parent ? request.parent : parentWindow(), request.title, folder(request.kind), request.filter);
    dialog->setObjectName(u"file-panel"_s);
    dialog->setToolTip(request.toolTip);
    if (!request.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    return dialog;
}

std::optional<QString> FilePanels::save(const Request &request)
{
    const std::unique_ptr<QFileDialog> dialog(makePanel(request));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    if (!request.defaultSuffix.isEmpty())
        dialog->setDefaultSuffix(request.defaultSuffix);
    if (!request.fileNameLabel.isEmpty())
        dialog->setLabelText(QFileDialog::FileName, request.fileNameLabel);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    return run(*dialog, request.kind);
}

std::optional<QString> FilePanels::open(const Request &request)
{
    const std::unique_ptr<QFileDialog> dialog(makePanel(request));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return run(*dialog, request.kind);
}

std::optional<QStringList> FilePanels::openFiles(const Request &request)
{
    const std::unique_ptr<QFileDialog> dialog(makePanel(request));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    return runForFiles(*dialog, request.kind);
}

std::optional<QString> FilePanels::chooseFolder(const Request &request)
{
    const std::unique_ptr<QFileDialog> dialog(makePanel(request));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    const std::optional<QStringList> chosen = runForFiles(*dialog, request.kind);
    if (!chosen)
        return std::nullopt;
    // The next panel opens in the chosen folder itself, not in the one around it.
    const QString folder = chosen->constFirst();
    m_settings.setValue(folderKey(request.kind), QFileInfo(folder).absoluteFilePath());
    return folder;
}

std::optional<QString> FilePanels::run(QFileDialog &dialog, Kind kind)
{
    const std::optional<QStringList> chosen = runForFiles(dialog, kind);
    if (!chosen)
        return std::nullopt;
    return chosen->constFirst();
}

std::optional<QStringList> FilePanels::runForFiles(QFileDialog &dialog, Kind kind)
{
    dialog.setObjectName(u"file-panel"_s);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen = dialog.selectedFiles();
    chosen.removeAll(QString());
    if (chosen.isEmpty())
        return std::nullopt;
    // Each write syncs the settings file to disk, a wait on the window: an
    // unchanged folder is not written again.
    const QString folder = QFileInfo(chosen.constFirst()).absolutePath();
    if (m_settings.value(folderKey(kind)).toString() != folder)
        m_settings.setValue(folderKey(kind), folder);
    return chosen;
}

} // namespace sleevebox
