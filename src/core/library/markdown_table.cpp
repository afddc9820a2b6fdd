#include "core/library/markdown_table.h"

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
    QString escaped = cell;
    escaped.replace(u'&', QStringLiteral("&amp;"));
    escaped.replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;"));
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'|', QStringLiteral("\\|"));
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(u'\n', QStringLiteral("<br>"));
    escaped.replace(u'\r', QStringLiteral("<br>"));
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
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
}

} // namespace sleevebox
