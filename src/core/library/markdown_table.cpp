#include "core/library/markdown_table.h"

#include <QStringEncoder>

#include <algorithm>

namespace sleevebox {

MarkdownTable::MarkdownTable(const QStringList &header)
{
    m_rows.append(row(header));
    QStringList separator;
    for (qsizetype i = 0; i < header.size(); ++i)
        separator.append(QStringLiteral("---"));
    m_rows.append(row(separator));
}

void MarkdownTable::addRow(const QStringList &cells)
{
    m_rows.append(row(cells));
}

QString MarkdownTable::text(const QString &title) const
{
    return QStringLiteral("# ") + title + QStringLiteral("\n\n") + m_rows.join(u'\n') + u'\n';
}

QString MarkdownTable::escapeCell(const QString &cell)
{
    const auto special = [](QChar c) {
        return c == u'&' || c == u'<' || c == u'>' || c == u'\\' || c == u'|' || c == u'\r' || c == u'\n';
    };
    const QChar *const end = cell.cend();
    const QChar *next = std::find_if(cell.cbegin(), end, special);
    // Most cells hold none of these; they are shared, not copied.
    if (next == end)
        return cell;
    // One pass, plain runs copied whole: nothing written is looked at again,
    // so "<br>" stays as it is and only the user's own backslashes are doubled.
    QString escaped;
    escaped.reserve(cell.size() + 16);
    const QChar *run = cell.cbegin();
    while (next != end) {
        escaped.append(run, next - run);
        switch (next->unicode()) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        case u'\\':
            escaped += u"\\\\";
            break;
        case u'|':
            escaped += u"\\|";
            break;
        case u'\r':
            if (next + 1 != end && next[1] == u'\n')
                ++next; // CR LF is one break
            escaped += u"<br>";
            break;
        default:
            escaped += u"<br>";
        }
        run = ++next;
        next = std::find_if(next, end, special);
    }
    escaped.append(run, end - run);
    return escaped;
}

QString MarkdownTable::row(const QStringList &cells)
{
    QStringList escaped;
    escaped.reserve(cells.size());
    for (const QString &cell : cells)
        escaped.append(escapeCell(cell));
    return line(escaped);
}

QString MarkdownTable::line(const QStringList &cells)
{
    QString text;
    appendLine(text, cells);
    return text;
}

void MarkdownTable::appendLine(QString &text, const QStringList &cells)
{
    text += u"| ";
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += u" | ";
        text += cells.at(i);
    }
    text += u" |";
}

qsizetype MarkdownTable::utf8LineBound(const QStringList &cells)
{
    qsizetype most = 4;
    for (const QString &cell : cells)
        most += (QtPrivate::isAscii(cell) ? cell.size() : cell.size() * 3) + 3;
    return most;
}

char *MarkdownTable::writeLineUtf8(char *out, const QStringList &cells)
{
    const auto put = [&out](QByteArrayView bytes) { out = std::copy(bytes.begin(), bytes.end(), out); };
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    put("| ");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            put(" | ");
        const QString &cell = cells.at(i);
        char *const cellStart = out;
        out = utf8.appendToBuffer(out, cell);
        // toUtf8() writes "?" for a lone surrogate where the encoder writes
        // U+FFFD: such a cell is written again as toUtf8() makes it.
        if (utf8.hasError()) {
            utf8.resetState();
            out = cellStart;
            put(cell.toUtf8());
        }
    }
    put(" |");
    return out;
}

} // namespace sleevebox
