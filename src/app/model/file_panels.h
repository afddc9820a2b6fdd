#pragma once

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
    };

    explicit FilePanels(SettingsStore &settings);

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
    // The panel of a request, in its purpose's folder, made but not run.
    QFileDialog *makePanel(const Request &request) const;

    // A CSV or Markdown export's request.
    static Request exportRequest(const QString &title, const QString &suggestedName, bool markdown);
    static QString folderKey(Kind kind);

    // Runs a panel made by its caller (parented and placed by the two above)
    // and remembers the chosen file's folder for its kind.
    std::optional<QString> run(QFileDialog &dialog, Kind kind);

private:
    std::optional<QStringList> runForFiles(QFileDialog &dialog, Kind kind);

    SettingsStore &m_settings;
    std::function<QWidget *()> m_mainWindow;
};

} // namespace sleevebox
