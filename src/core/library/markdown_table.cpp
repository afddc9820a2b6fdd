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
    // Most cells hold none of these; they are shared, not copied.
    const auto special = [](QChar c) {
        return c == u'&' || c == u'<' || c == u'>' || c == u'\\' || c == u'|' || c == u'\r' || c == u'\n';
    };
    if (std::none_of(cell.cbegin(), cell.cend(), special))
        return cell;
    // One pass: nothing written is looked at again, so "<br>" stays as it is
    // and only the user's own backslashes are doubled.
    QString escaped;
    escaped.reserve(cell.size() + 16);
    for (qsizetype i = 0; i < cell.size(); ++i) {
        switch (const QChar c = cell[i]; c.unicode()) {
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
            if (i + 1 < cell.size() && cell[i + 1] == u'\n')
                ++i; // CR LF is one break
            escaped += u"<br>";
            break;
        case u'\n':
            escaped += u"<br>";
            break;
        default:
            escaped += c;
        }
    }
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

void MarkdownTable::appendLineUtf8(QByteArray &text, const QStringList &cells)
{
    // Room for the longest UTF-8 the line can take, cut back once written.
    qsizetype most = 4;
    for (const QString &cell : cells)
        most += cell.size() * 3 + 3;
    const qsizetype start = text.size();
    text.resize(start + most);
    char *out = text.data() + start;
    const auto put = [&out](QByteArrayView bytes) { out = std::copy(bytes.begin(), bytes.end(), out); };
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    put("| ");
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            put(" | ");
        // toUtf8() writes "?" for a lone surrogate where the encoder would
        // write U+FFFD; such a cell is given toUtf8()'s own bytes.
        const QString &cell = cells.at(i);
        if (QStringView(cell).isValidUtf16())
            out = utf8.appendToBuffer(out, cell);
        else
            put(cell.toUtf8());
    }
    put(" |");
    text.resize(out - text.constData());
}

} // namespace sleevebox
