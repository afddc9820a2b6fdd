#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace sleevebox::test {

// Points HOME and the XDG folders at a fresh temporary folder for its lifetime,
// so the support folder and QSettings of a test are its own.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    QString path() const { return m_dir.path(); }
    // A path inside the temporary home.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
    bool m_had[4] = {};
};

} // namespace sleevebox::test
