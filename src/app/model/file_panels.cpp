#include "app/model/file_panels.h"

#include "core/base/settings_store.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// What Qt's panels hand on to the next one through their settings file
// (layout, history, view), as the last panel run left it.
QByteArray &lastPanelState()
{
    static QByteArray state;
    return state;
}

QString defaultTitle(const QFileDialog &panel)
{
    if (panel.acceptMode() == QFileDialog::AcceptSave)
        return QFileDialog::tr("Save As");
    return panel.fileMode() == QFileDialog::Directory ? QFileDialog::tr("Find Directory") : QFileDialog::tr("Open");
}

void scrollToStart(QAbstractItemView *view)
{
    if (!view)
        return;
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
}

// A kept panel as a new one over the same window comes, up to the request's
// own settings: its class's options only, hidden files not shown, the usual
// labels, modes and size, nothing selected or typed, the last panel's layout,
// history and view, and the folder last shown by any panel before its own.
// Returns that last folder.
QString setBack(QFileDialog &panel, int options, int filter, QSize size, const QString &nameFilter)
{
    panel.setOptions(QFileDialog::Options(options));
    panel.setFilter(QDir::Filters(filter));
    panel.setLabelText(QFileDialog::Accept, QString());
    panel.setLabelText(QFileDialog::FileName, QString());
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setFileMode(QFileDialog::AnyFile);
    panel.setDefaultSuffix(QString());
    panel.setWindowState(Qt::WindowNoState);
    panel.resize(size);
    if (!lastPanelState().isEmpty())
        panel.restoreState(lastPanelState());
    const QString last = panel.directory().absolutePath();
    panel.setNameFilter(nameFilter.isEmpty() ? QFileDialog::tr("All Files (*)") : nameFilter);
    // An emptied name selects the folder itself: the name goes first.
    if (auto *name = panel.findChild<QLineEdit *>(u"fileNameEdit"_s))
        name->clear();
    if (auto *list = panel.findChild<QListView *>(u"listView"_s)) {
        list->selectionModel()->clear();
        scrollToStart(list);
    }
    scrollToStart(panel.findChild<QTreeView *>(u"treeView"_s));
    return last;
}

// The request's own settings, on a new or a kept panel.
void fit(QFileDialog &panel, const FilePanels::Request &request, FilePanels::Mode mode)
{
    using Mode = FilePanels::Mode;
    panel.setObjectName(u"file-panel"_s);
    panel.setToolTip(request.toolTip);
    if (!request.acceptLabel.isEmpty())
        panel.setLabelText(QFileDialog::Accept, request.acceptLabel);
    panel.setAcceptMode(mode == Mode::save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    switch (mode) {
    case Mode::save:
        if (!request.defaultSuffix.isEmpty())
            panel.setDefaultSuffix(request.defaultSuffix);
        if (!request.fileNameLabel.isEmpty())
            panel.setLabelText(QFileDialog::FileName, request.fileNameLabel);
        if (!request.suggestedName.isEmpty())
            panel.selectFile(request.suggestedName);
        break;
    case Mode::open:
        panel.setFileMode(QFileDialog::ExistingFile);
        break;
    case Mode::openFiles:
        panel.setFileMode(QFileDialog::ExistingFiles);
        break;
    case Mode::folder:
        panel.setFileMode(QFileDialog::Directory);
        panel.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (request.fitPanel)
        request.fitPanel(panel);
}

} // namespace

FilePanels::FilePanels(SettingsStore &settings)
    : m_settings(settings)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [this] { handOnLastState(); });
}

void FilePanels::handOnLastState()
{
    if (lastPanelState().isEmpty())
        return;
    for (const Kept &kept : std::as_const(m_kept)) {
        if (kept.panel && !kept.panel->isVisible())
            kept.panel->restoreState(lastPanelState());
    }
}

FilePanels::~FilePanels()
{
    for (const Kept &kept : std::as_const(m_kept))
        delete kept.panel.data();
}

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

FilePanels::Kept *FilePanels::kept(QWidget *parent, const char *panelType)
{
    // A panel goes with its window.
    m_kept.removeIf([](const Kept &kept) { return !kept.panel || (kept.parented && !kept.parent); });
    for (Kept &kept : m_kept) {
        if (kept.parent == parent && kept.panelType == panelType && !kept.panel->isVisible())
            return &kept;
    }
    return nullptr;
}

QFileDialog *FilePanels::panel(const Request &request, Mode mode)
{
    QWidget *parent = request.parent ? request.parent : parentWindow();
    const QString folder = this->folder(request.kind);
    if (Kept *kept = this->kept(parent, request.panelType)) {
        QFileDialog &panel = *kept->panel;
        const QString last = setBack(panel, kept->options, kept->filter, kept->size, request.filter);
        panel.setDirectory(folder);
        fit(panel, request, mode);
        panel.setWindowTitle(request.title.isEmpty() ? defaultTitle(panel) : request.title);
        // A new panel can go back only to a last folder other than its own.
        if (QDir::cleanPath(last) == panel.directory().absolutePath()) {
            if (auto *back = panel.findChild<QToolButton *>(u"backButton"_s))
                back->setEnabled(false);
            if (auto *forward = panel.findChild<QToolButton *>(u"forwardButton"_s))
                forward->setEnabled(false);
        }
        // A new panel measures its lists when it first shows.
        for (QComboBox *list : panel.findChildren<QComboBox *>()) {
            const QComboBox::SizeAdjustPolicy policy = list->sizeAdjustPolicy();
            list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            list->setSizeAdjustPolicy(policy);
        }
        return &panel;
    }
    QFileDialog *panel = request.makePanel ? request.makePanel(parent, folder)
                                           : new QFileDialog(parent, request.title, folder, request.filter);
    m_kept.append(Kept { parent, parent != nullptr, request.panelType, panel, int(panel->options()),
        int(panel->filter()), panel->size() });
    if (!lastPanelState().isEmpty())
        panel->restoreState(lastPanelState());
    fit(*panel, request, mode);
    return panel;
}

std::optional<QString> FilePanels::save(const Request &request)
{
    const std::optional<QStringList> chosen = run(request, Mode::save);
    return chosen ? std::optional(chosen->constFirst()) : std::nullopt;
}

std::optional<QString> FilePanels::open(const Request &request)
{
    const std::optional<QStringList> chosen = run(request, Mode::open);
    return chosen ? std::optional(chosen->constFirst()) : std::nullopt;
}

std::optional<QStringList> FilePanels::openFiles(const Request &request)
{
    return run(request, Mode::openFiles);
}

std::optional<QString> FilePanels::chooseFolder(const Request &request)
{
    const std::optional<QStringList> chosen = run(request, Mode::folder);
    if (!chosen)
        return std::nullopt;
    // The next panel opens in the chosen folder itself, not in the one around it.
    const QString folder = chosen->constFirst();
    m_settings.setValue(folderKey(request.kind), QFileInfo(folder).absoluteFilePath());
    return folder;
}

std::optional<QStringList> FilePanels::run(const Request &request, Mode mode)
{
    const QPointer<QFileDialog> dialog = panel(request, mode);
    const int result = dialog->exec();
    if (!dialog) // gone with its window meanwhile
        return std::nullopt;
    lastPanelState() = dialog->saveState();
    if (result != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen = dialog->selectedFiles();
    chosen.removeAll(QString());
    if (chosen.isEmpty())
        return std::nullopt;
    // Each write syncs the settings file to disk, a wait on the window: an
    // unchanged folder is not written again.
    const QString folder = QFileInfo(chosen.constFirst()).absolutePath();
    if (m_settings.value(folderKey(request.kind)).toString() != folder)
        m_settings.setValue(folderKey(request.kind), folder);
    return chosen;
}

} // namespace sleevebox
