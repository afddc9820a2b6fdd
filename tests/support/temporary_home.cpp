/*
 * Points the home and XDG variables at a new temporary folder while a TemporaryHome lives, then
 * puts the earlier values back. The environment is shared by the whole process, so nested objects
 * must end in the reverse order of their making.
 */
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>

namespace sleevebox::test {

namespace {
const char *const kVariables[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

QString homeTemplate(const QString &parent)
{
    if (!parent.isEmpty())
        QDir().mkpath(parent);
    return QDir(parent.isEmpty() ? QDir::tempPath() : parent).filePath(QStringLiteral("sleevebox-home-XXXXXX"));
}
} // namespace

QString systemTempPath()
{
    const QString first = qEnvironmentVariable("SLEEVEBOX_TEST_SYSTEM_TMPDIR");
    return first.isEmpty() ? QDir::tempPath() : first;
}

TemporaryHome::TemporaryHome(const QString &parent)
    : m_dir(homeTemplate(parent))
{
    // Whether a variable was set is kept beside its value, because qgetenv gives empty bytes both
    // for an unset variable and for one set to nothing.
    for (int i = 0; i < 5; ++i) {
        m_had[i] = qEnvironmentVariableIsSet(kVariables[i]);
        m_saved[i] = qgetenv(kVariables[i]);
    }
    const QString root = m_dir.path();
    QDir(root).mkpath(QStringLiteral(".local/share"));
    QDir(root).mkpath(QStringLiteral(".config"));
    QDir(root).mkpath(QStringLiteral(".cache"));
    // Without one, Qt makes "runtime-<user>" in the temporary folder and leaves it there.
    QDir(root).mkpath(QStringLiteral("runtime"));
    // The XDG base directory specification wants a runtime folder that only its owner can use
    // (mode 0700), whatever the umask gave it.
    QFile::setPermissions(
        root + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root.toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
}

TemporaryHome::~TemporaryHome()
{
    for (int i = 0; i < 5; ++i) {
        if (m_had[i])
            qputenv(kVariables[i], m_saved[i]);
        else
            qunsetenv(kVariables[i]);
    }
}

} // namespace sleevebox::test
