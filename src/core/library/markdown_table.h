#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sleevebox {

// The Markdown form the sales and wantlist exports share: a title line, an
// empty line and a table whose every cell is escaped, so that no text of a
// copy can break the table or inject markup.
class MarkdownTable {
public:
    explicit MarkdownTable(const QStringList &header);

    void addRow(const QStringList &cells);

    // "# <title>", an empty line, header, separator and rows joined by LF, final LF.
    QString text(const QString &title) const;

    // "&", "<", ">" as entities, "\" doubled, "|" after a backslash, then
    // CR LF, LF and CR each as "<br>".
    static QString escapeCell(const QString &cell);

    // "| ", the cells as given joined by " | ", then " |".
    static QString line(const QStringList &cells);
    // The same line added to the end of `text`, without a copy of its own.
    static void appendLine(QString &text, const QStringList &cells);
    // The most bytes the line takes in UTF-8 (exactly that for ASCII).
    static qsizetype utf8LineBound(const QStringList &cells);
    // The same line in UTF-8, as toUtf8() would make it, written at `out`
    // (room for utf8LineBound); returns the end of what was written.
    static char *writeLineUtf8(char *out, const QStringList &cells);

private:
    static QString row(const QStringList &cells);

    QStringList m_rows;
};

} // namespace sleevebox
