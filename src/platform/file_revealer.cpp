/*
 * Shows a file in the desktop's file manager through an asynchronous D-Bus ShowItems call, so the
 * caller never waits for the reply. When the bus is not connected, or the call ends in an error or
 * times out, the file's folder is opened with the stored opener instead. Opening a folder uses
 * that opener directly.
 */
#include "platform/file_revealer.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace sleevebox {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager that is slow to start still gets this long before the folder opens instead.
constexpr int kCallTimeoutMs = 5000;

} // namespace

DesktopFileRevealer::DesktopFileRevealer(const QDBusConnection &bus, Opener open)
    : m_bus(bus)
    , m_open(open ? std::move(open) : Opener([](const QUrl &url) { QDesktopServices::openUrl(url); }))
{ }

QDBusMessage DesktopFileRevealer::showItemsCall(const QString &filePath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toString(QUrl::FullyEncoded);
    // The second argument is the startup notification id; none is known here.
    call << QStringList { uri } << QString();
    return call;
}

void DesktopFileRevealer::reveal(const QString &filePath)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    // Copied so that the reply handler does not capture this object, which may be gone when the
    // reply arrives.
    const Opener open = m_open;
    if (!m_bus.isConnected()) {
        open(QUrl::fromLocalFile(folder));
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(showItemsCall(filePath), kCallTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, open, folder] {
        if (watcher->isError())
            open(QUrl::fromLocalFile(folder));
        watcher->deleteLater();
    });
}

void DesktopFileRevealer::openFolder(const QString &folderPath)
{
    m_open(QUrl::fromLocalFile(folderPath));
}

} // namespace sleevebox
