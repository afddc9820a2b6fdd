/*
 * Decodes padded base64, whole or in parts, and encodes bytes. For a whole text the last quad is
 * decoded first, as only it may be padded, then the others in one run or in parallel pieces. The
 * streaming decoder passes on quads that cannot be the last and holds back up to four characters,
 * which end() gives to strictBase64(). Its parts must arrive in text order, with end() or finish()
 * after the last.
 */
#include "core/values/strict_base64.h"

#include "core/base/large_buffer.h"

#include <QString>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace sleevebox {

namespace {

// Each alphabet character's six bits; 64 marks any other character.
constexpr std::array<quint8, 256> sextets = [] {
    std::array<quint8, 256> table {};
    for (auto &entry : table)
        entry = 64;
    for (int i = 0; i < 26; ++i) {
        table[size_t('A' + i)] = quint8(i);
        table[size_t('a' + i)] = quint8(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table[size_t('0' + i)] = quint8(52 + i);
    table[size_t('+')] = 62;
    table[size_t('/')] = 63;
    return table;
}();

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits, so each three bytes take two lookups.
constexpr std::array<std::array<char, 2>, 4096> characterPairs = [] {
    // The upper six bits pick the first character: entry 77 is 1 * 64 + 13, so it holds "BN".
    std::array<std::array<char, 2>, 4096> table {};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = { alphabet[i >> 6], alphabet[i & 63] };
    return table;
}();

// Whole quads of alphabet characters into three bytes each; false at the first
// character outside the alphabet.
bool decodeQuads(const uchar *text, qsizetype quads, uchar *out)
{
    for (qsizetype q = 0; q < quads; ++q, text += 4, out += 3) {
        const quint32 a = sextets[text[0]], b = sextets[text[1]], c = sextets[text[2]], d = sextets[text[3]];
        // Valid sextets stay below 64, so bit 64 in the combined value means at least one
        // character was outside the alphabet.
        if ((a | b | c | d) & 64)
            return false;
        // "TWFu" gives 19, 22, 5 and 46, joined to 0x4D616E, the bytes of "Man".
        const quint32 group = a << 18 | b << 12 | c << 6 | d;
        out[0] = uchar(group >> 16);
        out[1] = uchar(group >> 8);
        out[2] = uchar(group);
    }
    return true;
}

// Above this many quads the text is decoded in parallel pieces.
constexpr qsizetype parallelQuads = 1 << 20;
// A piece is 1 MiB of text and 768 KiB of bytes; the smallest parallel text makes four.
constexpr qsizetype pieceQuads = 1 << 18;

} // namespace

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    const qsizetype size = text.size();
    if (size % 4 != 0)
        return std::nullopt;
    if (size == 0)
        return QByteArray();
    const auto *chars = reinterpret_cast<const uchar *>(text.data());
    // The last quad alone may hold one or two "=" at its end.
    const uchar *last = chars + size - 4;
    // Read from the end, so "=" in third place before another character counts as no padding and
    // is then refused as outside the alphabet.
    const int padding = last[3] != '=' ? 0 : last[2] != '=' ? 1 : 2;
    const qsizetype quads = size / 4 - 1;
    QByteArray decoded = largeBuffer(quads * 3 + 3 - padding);
    auto *out = reinterpret_cast<uchar *>(decoded.data());

    // "A" has six zero bits, so a padded quad passes through decodeQuads() too; only 3 - padding
    // of its bytes are kept, one for "TQ==".
    uchar tail[4] = { last[0], last[1], padding == 2 ? uchar('A') : last[2], padding >= 1 ? uchar('A') : last[3] };
    uchar tailBytes[3];
    if (!decodeQuads(tail, 1, tailBytes))
        return std::nullopt;
    for (int i = 0; i < 3 - padding; ++i)
        out[quads * 3 + i] = tailBytes[i];

    if (quads < parallelQuads) {
        if (!decodeQuads(chars, quads, out))
            return std::nullopt;
        return decoded;
    }
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < quads; start += pieceQuads)
        starts.push_back(start);
    std::atomic_bool valid = true;
    // Pieces write separate ranges of the output and so need no lock. The flag only ever turns
    // false, and the call returns after all pieces are done, so reading it afterwards is final.
    QtConcurrent::blockingMap(starts, [&](qsizetype start) {
        const qsizetype count = std::min(pieceQuads, quads - start);
        if (!decodeQuads(chars + start * 4, count, out + start * 3))
            valid = false;
    });
    if (!valid)
        return std::nullopt;
    return decoded;
}

char *writeBase64(QByteArrayView bytes, char *out)
{
    const auto *in = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype groups = bytes.size() / 3;
    for (qsizetype g = 0; g < groups; ++g, in += 3, out += 4) {
        const quint32 group = quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
        const auto &high = characterPairs[group >> 12];
        const auto &low = characterPairs[group & 0xfff];
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
    }
    const qsizetype left = bytes.size() - groups * 3;
    if (left == 0)
        return out;
    // Missing bytes count as zero bits: a lone "M" (0x4D) becomes 0x4D0000 and is written as
    // "TQ==".
    const quint32 group = quint32(in[0]) << 16 | (left == 2 ? quint32(in[1]) << 8 : 0);
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[(group >> 12) & 63];
    out[2] = left == 2 ? alphabet[(group >> 6) & 63] : '=';
    out[3] = '=';
    return out + 4;
}

// The size of m_bytes is only the room available; m_size counts the bytes decoded into it.
StrictBase64Decoder::StrictBase64Decoder(qsizetype expectedBytes)
    : m_bytes(largeBuffer(expectedBytes))
{
}

// A non-null m_out selects outside storage in the other methods. The decoder does not own it, so
// it must outlive the decoding.
StrictBase64Decoder::StrictBase64Decoder(char *out, qsizetype capacity)
    : m_out(out)
    , m_capacity(capacity)
{
}

bool StrictBase64Decoder::decodeQuads(const char *text, qsizetype quads)
{
    if (m_out) {
        if (m_size + quads * 3 > m_capacity)
            return false;
    } else if (m_size + quads * 3 > m_bytes.size()) {
        // At least doubles, so many small parts do not each cause a resize.
        m_bytes.resize(std::max(m_size + quads * 3, m_bytes.size() * 2));
    }
    // Qualified because this member hides the free function of the same name. m_size moves only on
    // success, so bytes written before a bad character are not counted.
    if (!sleevebox::decodeQuads(reinterpret_cast<const uchar *>(text), quads, reinterpret_cast<uchar *>(out()) + m_size))
        return false;
    m_size += quads * 3;
    return true;
}

bool StrictBase64Decoder::feed(QByteArrayView part)
{
    // A failure is permanent: later parts are ignored and keep returning false.
    if (!m_valid || part.isEmpty())
        return m_valid;
    // Every quad but the text's last is alphabet only, so one to four
    // characters stay held until more text shows they were not the last.
    qsizetype at = 0;
    if (m_heldCount > 0 && m_heldCount < 4) {
        at = std::min(4 - m_heldCount, part.size());
        std::copy_n(part.data(), at, m_held + m_heldCount);
        m_heldCount += at;
    }
    // The part is used up and the text may end here, so even a full held quad waits.
    if (at == part.size())
        return true;
    if (m_heldCount == 4 && !decodeQuads(m_held, 1))
        return m_valid = false;
    // The - 1 leaves one to four characters to hold: 8 remaining give one quad and 4 held, 9 give
    // two quads and 1 held.
    const qsizetype quads = (part.size() - at - 1) / 4;
    if (!decodeQuads(part.data() + at, quads))
        return m_valid = false;
    at += quads * 4;
    m_heldCount = part.size() - at;
    std::copy_n(part.data() + at, m_heldCount, m_held);
    return true;
}

bool StrictBase64Decoder::end()
{
    // Nothing held is valid only for a text without characters; one to three held mean its length
    // is no multiple of four.
    if (!m_valid || (m_heldCount != 0 && m_heldCount != 4))
        return m_valid = false;
    if (m_heldCount == 4) {
        auto last = strictBase64(QByteArrayView(m_held, 4));
        if (!last)
            return m_valid = false;
        // Checked against the real size, as a padded quad gives only one or two bytes and may fit
        // where three would not.
        if (m_out && m_size + last->size() > m_capacity)
            return m_valid = false;
        if (!m_out && m_size + last->size() > m_bytes.size())
            m_bytes.resize(m_size + last->size());
        std::copy(last->begin(), last->end(), out() + m_size);
        m_size += last->size();
    }
    // Emptied so that a repeated end() does not add the last quad twice.
    m_heldCount = 0;
    return true;
}

std::optional<QByteArray> StrictBase64Decoder::finish()
{
    if (!end())
        return std::nullopt;
    if (m_out)
        return QByteArray(m_out, m_size);
    // Cuts off the room that was reserved or grown but not filled.
    m_bytes.resize(m_size);
    return std::exchange(m_bytes, {});
}

std::optional<QByteArray> strictBase64(QStringView text)
{
    // Characters past Latin-1 become "?", outside the alphabet like the rest.
    return strictBase64(QByteArrayView(text.toLatin1()));
}

} // namespace sleevebox
