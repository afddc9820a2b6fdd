#pragma once

#include <QString>

namespace sleevebox::test {

// The path of an outside program a test runs. A missing one fails the test
// (never skips it), naming the Debian package that holds it: scripts/install-deps
// installs every such package.
QString requiredProgram(const QString &name, const char *package);

} // namespace sleevebox::test
