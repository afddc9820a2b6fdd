/*
 * Looks a program up on the PATH. A missing one is recorded without ending the test, so callers
 * must handle the empty path.
 */
#include "support/programs.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace sleevebox::test {

QString requiredProgram(const QString &name, const char *package)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        ADD_FAILURE() << name.toStdString() << " is not on the PATH: install the package " << package
                      << " (scripts/install-deps installs it)";
    return path;
}

} // namespace sleevebox::test
