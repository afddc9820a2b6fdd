#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace sleevebox {

class SettingsStore;

// The app's save and open panels: over the window the user is in (the main
// window when none is active), opened in the folder last used for that kind
// of file, else in Documents, else in the home folder.
class FilePanels {
public:
    enum class Kind {
        report,
        exportFile, // CSV and Markdown exports and packing lists
        backup, // backups saved, restored and verified
    };

    struct Request {
        Kind kind = Kind::exportFile;
        QString title;
        QString filter;
        QString suggestedName; // a save panel's proposed file name
        QString defaultSuffix;
        QString fileNameLabel;
        QString toolTip;
    };

    explicit FilePanels(SettingsStore &settings);

    // The front main window, set by the shell; asked when no window is active.
    void setMainWindow(std::function<QWidget *()> window) { m_mainWindow = std::move(window); }

    // The chosen file; nothing when the user cancels.
    std::optional<QString> save(const Request &request);
    std::optional<QString> open(const Request &request);

    // The folder a panel of the kind opens in.
    QString folder(Kind kind) const;
    QWidget *parentWindow() const;

    // A CSV or Markdown export's request.
    static Request exportRequest(const QString &title, const QString &suggestedName, bool markdown);
    static QString folderKey(Kind kind);

    // Runs a panel made by its caller (parented and placed by the two above)
    // and remembers the chosen file's folder for its kind.
    std::optional<QString> run(QFileDialog &dialog, Kind kind);

private:
    SettingsStore &m_settings;
    std::function<QWidget *()> m_mainWindow;
};

} // namespace sleevebox
