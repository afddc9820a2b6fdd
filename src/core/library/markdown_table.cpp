/*
 * Writes Markdown tables in two ways: as a QString built from stored rows, and as UTF-8 bytes
 * appended cell by cell. The first path escapes each cell in row() and keeps the finished lines in
 * m_rows, which text() joins under a title. The second, Utf8Lines, holds one growing buffer plus
 * the state a cell split into parts needs: an unpaired surrogate and a CR just seen. Its calls go
 * cell(), escaped() or plain() for the parts, endLine(), and at the end take(). Both paths test
 * with isSpecial(), so a new escaped character needs a branch in each.
 */
#include "core/library/markdown_table.h"

#include "core/values/utf8.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace sleevebox {

namespace {

// The shift is taken modulo 64, so one function serves both words: '<' is 60 and gives bit 60 of
// the low word, '|' is 124 and gives bit 60 of the high word.
constexpr std::uint64_t bit(char16_t c)
{
    return std::uint64_t(1) << (c % 64);
}

// The characters a cell escapes, one bit each in two words: one test apiece.
constexpr bool isSpecial(char16_t c)
{
    constexpr std::uint64_t low = bit(u'&') | bit(u'<') | bit(u'>') | bit(u'\r') | bit(u'\n');
    constexpr std::uint64_t high = bit(u'\\') | bit(u'|');
    // The test against 128 keeps other characters from wrapping onto these bits: U+013C is 316,
    // which is 60 modulo 64, and would otherwise pass for '|'.
    return c < 128 && ((c < 64 ? low : high) & bit(c)) != 0;
}

} // namespace

// A header of two names gives "| a | b |" and then "| --- | --- |". The dashes go through row()
// too and come out unchanged, as '-' is not escaped.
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
    const auto special = [](QChar c) { return isSpecial(c.unicode()); };
    const QChar *const end = cell.cend();
    const QChar *next = std::find_if(cell.cbegin(), end, special);
    // Most cells hold none of these; they are shared, not copied.
    if (next == end)
        return cell;
    // One pass, plain runs copied whole: nothing written is looked at again,
    // so "<br>" stays as it is and only the user's own backslashes are doubled.
    QString escaped;
    // The 16 spare units take a few escapes without a second allocation; with more of them the
    // string grows by itself.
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
            // The end is tested before next[1] is read, because a CR may be the last character of
            // the cell.
            if (next + 1 != end && next[1] == u'\n')
                ++next; // CR LF is one break
            escaped += u"<br>";
            break;
        default:
            // What is left for the default is LF: isSpecial() picks out seven characters and the
            // other six have their own case.
            escaped += u"<br>";
        }
        // The run of plain text starts again after the escaped character: "a|b" is copied as the
        // runs "a" and "b" with "\|" between them.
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

// An empty list gives the two borders with nothing between them.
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

// The size of m_bytes is the capacity and m_used the part written; the bytes after m_used are
// uninitialised and must not be read.
MarkdownTable::Utf8Lines::Utf8Lines(qsizetype expected)
    : m_bytes(std::max<qsizetype>(expected, 64), Qt::Uninitialized)
{
}

// Makes sure that `most` more bytes fit and returns the place to write them. Doubling keeps the
// total copying linear over many appends. A resize may move the buffer, so a pointer from an
// earlier call is void afterwards.
char *MarkdownTable::Utf8Lines::room(qsizetype most)
{
    if (m_used + most > m_bytes.size())
        m_bytes.resize(std::max(m_used + most, m_bytes.size() * 2));
    return m_bytes.data() + m_used;
}

void MarkdownTable::Utf8Lines::put(QByteArrayView bytes)
{
    m_used = std::copy(bytes.begin(), bytes.end(), room(bytes.size())) - m_bytes.constData();
}

void MarkdownTable::Utf8Lines::cell()
{
    endCell();
    // The line break belongs to a line's first cell, so the bytes begin with LF and none follows
    // the last line.
    put(m_lineOpen ? QByteArrayView(" | ") : QByteArrayView("\n| "));
    m_lineOpen = true;
}

void MarkdownTable::Utf8Lines::endLine()
{
    endCell();
    put(" |");
    m_lineOpen = false;
}

// A high surrogate left at the end of a cell pairs with nothing.
void MarkdownTable::Utf8Lines::endCell()
{
    if (m_high != 0)
        put("?");
    m_high = 0;
    // Without this reset a CR at the end of one cell would swallow an LF at the start of the next.
    m_afterCr = false;
}

void MarkdownTable::Utf8Lines::escaped(QStringView text)
{
    append<true>(text);
}

void MarkdownTable::Utf8Lines::plain(QStringView text)
{
    append<false>(text);
}

// UTF-16 as toUtf8() writes it (a lone surrogate as "?"), escaped as
// escapeCell() escapes it; a surrogate pair or CR LF may span two parts.
template <bool escape> void MarkdownTable::Utf8Lines::append(QStringView text)
{
    // Five bytes a unit is the widest case, one '&' as "&amp;"; the extra byte is for the "?" owed
    // to a high surrogate left by the part before. The writes below rely on this and test no
    // bounds.
    char *out = room(text.size() * 5 + 1);
    // The state is kept in locals: stores through `out` could alias members.
    char16_t high = m_high;
    bool afterCr = m_afterCr;
    const auto write = [&out](QByteArrayView bytes) { out = std::copy(bytes.begin(), bytes.end(), out); };
    for (const QChar character : text) {
        const char16_t c = character.unicode();
        // The fast path for ASCII that needs no escape. It clears afterCr, so in CR, x, LF the LF
        // remains a break of its own.
        if (c < 0x80 && high == 0 && !(escape && isSpecial(c))) {
            *out++ = char(c);
            afterCr = false;
            continue;
        }
        if (high != 0) {
            if (QChar::isLowSurrogate(c)) {
                // Both halves become one character of four bytes: 0xD83C and 0xDFB5 give U+1F3B5.
                out = Utf8::write(out, QChar::surrogateToUcs4(std::exchange(high, 0), c));
                continue;
            }
            // The waiting high surrogate found no partner and becomes "?"; the current character
            // is then handled as usual, and may itself be a high surrogate that waits.
            high = 0;
            *out++ = '?';
        }
        const bool breakBefore = std::exchange(afterCr, false);
        if (c < 0x80) {
            // plain() switches on 0, so its characters reach the default branch and go out as they
            // are.
            switch (escape ? c : 0) {
            case u'&':
                write("&amp;");
                break;
            case u'<':
                write("&lt;");
                break;
            case u'>':
                write("&gt;");
                break;
            case u'\\':
                write("\\\\");
                break;
            case u'|':
                write("\\|");
                break;
            case u'\r':
                afterCr = true;
                write("<br>");
                break;
            case u'\n':
                if (!breakBefore) // CR LF is one break
                    write("<br>");
                break;
            default:
                *out++ = char(c);
            }
        } else if (!QChar::isSurrogate(c)) {
            out = Utf8::write(out, c);
        } else if (QChar::isHighSurrogate(c)) {
            high = c;
        } else {
            *out++ = '?';
        }
    }
    // Kept for the next part: a CR ending this one and an LF opening the next still make one
    // "<br>".
    m_high = high;
    m_afterCr = afterCr;
    m_used = out - m_bytes.constData();
}

QByteArray MarkdownTable::Utf8Lines::take()
{
    // The last part may have ended in a high surrogate that still owes its "?".
    endCell();
    m_bytes.truncate(m_used);
    m_used = 0;
    return std::exchange(m_bytes, QByteArray());
}

} // namespace sleevebox
