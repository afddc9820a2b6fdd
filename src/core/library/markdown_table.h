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

    // Table lines written straight in UTF-8, cell by cell, exactly as the
    // lines of the cells (escaped by escapeCell() or as they are) would be
    // in toUtf8(), with no text made for a cell.
    class Utf8Lines {
    public:
        // Room for about `expected` bytes; more is made as needed.
        explicit Utf8Lines(qsizetype expected);
        // Starts the next cell: a line break and "| " before a line's first.
        void cell();
        // Parts of the current cell, one after another: all escaped as the
        // whole cell would be, or all as they are.
        void escaped(QStringView text);
        void plain(QStringView text);
        // " |" after the line's last cell (a line has at least one).
        void endLine();
        QByteArray take();

    private:
        char *room(qsizetype most);
        void put(QByteArrayView bytes);
        void endCell();
        template <bool escape> void append(QStringView text);

        QByteArray m_bytes;
        qsizetype m_used = 0;
        bool m_lineOpen = false;
        bool m_afterCr = false;
        char16_t m_high = 0;
    };

private:
    static QString row(const QStringList &cells);

    QStringList m_rows;
};

} // namespace sleevebox
