#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace sleevebox::test {

// Points HOME and the XDG folders (the runtime folder too) at a fresh temporary
// folder for its lifetime, so the support folder and QSettings of a test are its
// own. The folder is made in `parent` (made when missing), or in the temporary
// folder.
class TemporaryHome {
public:
    explicit TemporaryHome(const QString &parent = QString());
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    QString path() const { return m_dir.path(); }
    // A path inside the temporary home.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[5];
    bool m_had[5] = {};
};

// The temporary folder the outermost test program started with. A test program
// that runs itself again gives the child a temporary folder inside the child's
// home (see the shared main), which is too deep for a Unix socket's path and
// closed to other users: servers of the tests keep to this one.
QString systemTempPath();

} // namespace sleevebox::test
