#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace sleevebox {

class SettingsStore;

// The app's save, open and folder panels: over the window the user is in (the
// main window when none is active), opened in the folder last used for that
// purpose, else in Documents, else in the home folder, never in the program's
// working directory.
//
// Qt's panel writes its own settings file (synced to disk) when it is
// destroyed, a disk wait on the window after every use; so each window keeps
// its panel, destroyed with the window, and each request sets the kept panel
// back to what a new one would show before it is run.
class FilePanels {
public:
    enum class Kind {
        report,
        exportFile, // CSV and Markdown exports and packing lists
        backup, // backups saved, restored and verified
        csvImport, // CSV files to import
        coverImage, // a copy's cover image
        photos, // a copy's photos added
        photoExport, // a copy's photo saved as a file
        advertisement, // the folder a sale advertisement is exported to
    };

    // What the panel asks for.
    enum class Mode {
        save, // a file to write
        open, // an existing file
        openFiles, // existing files
        folder, // an existing folder
    };

    struct Request {
        Kind kind = Kind::exportFile;
        QString title;
        QString filter;
        QString suggestedName; // a save panel's proposed file name
        QString defaultSuffix;
        QString fileNameLabel;
        QString toolTip;
        QString acceptLabel; // the accept button's text, when not the usual one
        QWidget *parent = nullptr; // the panel's window; else the window the user is in
        // A panel of the caller's own class: `panelType` names the class (each
        // window keeps one panel of each), `makePanel` makes one over a window
        // in a folder, `fitPanel` fits a kept one to this request.
        const char *panelType = nullptr;
        std::function<QFileDialog *(QWidget *parent, const QString &folder)> makePanel;
        std::function<void(QFileDialog &panel)> fitPanel;
    };

    explicit FilePanels(SettingsStore &settings);
    ~FilePanels();
    FilePanels(const FilePanels &) = delete;
    FilePanels &operator=(const FilePanels &) = delete;

    // A request of that purpose, titled, over `parent` (the window the user
    // is in when null).
    static Request request(Kind kind, const QString &title, QWidget *parent);

    // The front main window, set by the shell; asked when no window is active.
    void setMainWindow(std::function<QWidget *()> window) { m_mainWindow = std::move(window); }

    // The chosen file; nothing when the user cancels.
    std::optional<QString> save(const Request &request);
    std::optional<QString> open(const Request &request);
    // Several files to open; nothing when the user cancels.
    std::optional<QStringList> openFiles(const Request &request);
    // A folder; nothing when the user cancels.
    std::optional<QString> chooseFolder(const Request &request);

    // The folder a panel of the kind opens in.
    QString folder(Kind kind) const;
    QWidget *parentWindow() const;
    // The panel of a request, set up as a new one would be, not run: the
    // window's kept panel, or a new one that the window then keeps.
    QFileDialog *panel(const Request &request, Mode mode);

    // Qt writes a panel's layout, history and view when it is destroyed, the
    // last one destroyed winning: every kept panel takes the last used one's,
    // so the file is left as if each panel had been destroyed after its use.
    // Run when the application is about to quit.
    void handOnLastState();

    // A CSV or Markdown export's request.
    static Request exportRequest(const QString &title, const QString &suggestedName, bool markdown);
    static QString folderKey(Kind kind);

private:
    // A window's panel of one class, and how it was when new.
    struct Kept {
        QPointer<QWidget> parent;
        bool parented = false; // else it stands over no window, and is deleted with this
        const char *panelType = nullptr;
        QPointer<QFileDialog> panel;
        int options = 0;
        int filter = 0;
        QSize size;
    };

    std::optional<QStringList> run(const Request &request, Mode mode);
    Kept *kept(QWidget *parent, const char *panelType);

    SettingsStore &m_settings;
    std::function<QWidget *()> m_mainWindow;
    QList<Kept> m_kept;
    QObject m_context; // of the quit connection
};

} // namespace sleevebox
