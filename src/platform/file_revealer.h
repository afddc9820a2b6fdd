#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QUrl>

#include <functional>

namespace sleevebox {

// Shows files of the application in the desktop's file viewer. Neither call
// reports anything when the viewer cannot show the item.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // A viewer window on the file's folder with the file selected.
    virtual void reveal(const QString &filePath) = 0;
    // A viewer window on the folder.
    virtual void openFolder(const QString &folderPath) = 0;
};

// The freedesktop file manager interface (org.freedesktop.FileManager1
// ShowItems) on the session bus; without a file manager answering there, the
// file's folder opens through the desktop's URL handler instead.
class DesktopFileRevealer final : public FileRevealer {
public:
    using Opener = std::function<void(const QUrl &)>;

    // The session bus and QDesktopServices when not given (tests pass theirs).
    explicit DesktopFileRevealer(const QDBusConnection &bus = QDBusConnection::sessionBus(), Opener open = {});

    void reveal(const QString &filePath) override;
    void openFolder(const QString &folderPath) override;

    // The ShowItems call for one local file.
    static QDBusMessage showItemsCall(const QString &filePath);

private:
    QDBusConnection m_bus;
    Opener m_open;
};

} // namespace sleevebox
