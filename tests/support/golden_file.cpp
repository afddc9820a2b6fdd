/*
 * Gives tests the expected text as UTF-8, or a message naming the path when the file can't be
 * read.
 */
#include "support/golden_file.h"

#include <QFile>

namespace sleevebox::test {

QString goldenText(const QString &path, const QString &actual)
{
    if (qEnvironmentVariableIsSet("SLEEVEBOX_UPDATE_GOLDEN")) {
        // This block ends before the read below, so the new text is flushed first.
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + path;
    return QString::fromUtf8(file.readAll());
}

} // namespace sleevebox::test
