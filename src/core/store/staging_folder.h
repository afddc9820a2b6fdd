#pragma once

#include "core/store/file_error.h"

#include <QByteArray>
#include <QFile>
#include <QLatin1StringView>
#include <QString>

#include <functional>

namespace sleevebox {

// A private folder (0700) beside a file being replaced, where the new file is
// made before it is renamed into place. Its writer holds an exclusive lock on
// it until it is removed, so a clean-up by another process (or a later write)
// removes only folders whose writer died, never one still being written.
class StagingFolder {
public:
    StagingFolder() = default;
    ~StagingFolder();
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    // A new folder named `prefix` and six random letters inside `parent`,
    // locked before it is handed out.
    FileStatus create(const QString &parent, QLatin1StringView prefix);
    QString path() const { return QFile::decodeName(m_path); }
    const QByteArray &encodedPath() const { return m_path; }
    // Removes the folder and its content now (also done on destruction).
    void remove();

    // Removes the folders in `parent` named `prefix` and six letters that
    // belong to this user and whose writer is gone. Returns how many.
    static int removeAbandoned(const QString &parent, QLatin1StringView prefix);

private:
    QByteArray m_path;
    int m_lockFd = -1;
};

} // namespace sleevebox
