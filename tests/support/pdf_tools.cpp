/*
 * Runs poppler's command-line tools on a PDF and parses what they print. A failed run yields empty
 * output, which each parser turns into an empty result.
 */
#include "support/pdf_tools.h"

#include "support/programs.h"

#include <QProcess>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

namespace {

// A missing program, a crash, a non-zero exit code or more than 60 seconds all give empty bytes,
// so callers can't tell them apart.
QByteArray run(const QString &program, const QStringList &arguments)
{
    const QString path = requiredProgram(program, "poppler-utils");
    if (path.isEmpty())
        return {};
    QProcess process;
    process.start(path, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

} // namespace

QMap<QString, QString> pdfInfo(const QString &path)
{
    QMap<QString, QString> fields;
    const QString output = QString::fromUtf8(run(u"pdfinfo"_s, { path }));
    for (const QString &line : output.split(u'\n')) {
        // Splits at the first colon, so a value may hold colons itself, as a time does.
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0)
            fields.insert(line.first(colon), line.sliced(colon + 1).trimmed());
    }
    return fields;
}

QStringList pdfPageTexts(const QString &path)
{
    // pdftotext ends every page with a form feed.
    QStringList pages = QString::fromUtf8(run(u"pdftotext"_s, { u"-layout"_s, path, u"-"_s })).split(u'\f');
    // Two pages give "A\fB\f", which splits into "A", "B" and an empty rest. Just that one rest is
    // dropped, so a blank last page still counts.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QStringList pdfImageEncodings(const QString &path)
{
    QStringList images;
    const QStringList lines = QString::fromUtf8(run(u"pdfimages"_s, { u"-list"_s, path })).split(u'\n');
    // Two heading lines, then: page num type width height color comp bpc enc ...
    for (qsizetype line = 2; line < lines.size(); ++line) {
        const QStringList fields = lines[line].split(u' ', Qt::SkipEmptyParts);
        // Field 2 is the type and field 8 the encoding; the size check skips the empty line at the
        // end.
        if (fields.size() > 8)
            images.append(fields[2] + u' ' + fields[8]);
    }
    return images;
}

} // namespace sleevebox::test
