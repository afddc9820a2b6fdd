#include "core/values/json_writer.h"

#include "core/values/text.h"
#include "core/values/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A buffer of many megabytes is touched page by page as it fills; in large
// pages that costs a few hundred faults instead of one per 4 KiB, which on a
// virtual machine is most of the time a large file takes to write.
void adviseLargePages(char *data, qsizetype bytes)
{
    constexpr quintptr large = quintptr(2) << 20;
    if (bytes < qsizetype(8 * large))
        return;
    const quintptr from = (quintptr(data) + large - 1) & ~(large - 1);
    const quintptr to = (quintptr(data) + quintptr(bytes)) & ~(large - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), size_t(to - from), MADV_HUGEPAGE);
}

// Each ASCII character's escape: its length (0: written as itself) and its
// text, copied as a whole six bytes.
struct AsciiEscape {
    uchar length = 0;
    char text[6] = {};
};
using AsciiEscapes = std::array<AsciiEscape, 128>;

constexpr AsciiEscapes makeAsciiEscapes(bool escapeSlash)
{
    constexpr char hexDigits[] = "0123456789abcdef";
    AsciiEscapes escapes {};
    for (int c = 0; c < 0x20; ++c)
        escapes[c] = { 6, { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0xF] } };
    escapes['\b'] = { 2, { '\\', 'b' } };
    escapes['\f'] = { 2, { '\\', 'f' } };
    escapes['\n'] = { 2, { '\\', 'n' } };
    escapes['\r'] = { 2, { '\\', 'r' } };
    escapes['\t'] = { 2, { '\\', 't' } };
    escapes['"'] = { 2, { '\\', '"' } };
    escapes['\\'] = { 2, { '\\', '\\' } };
    if (escapeSlash)
        escapes['/'] = { 2, { '\\', '/' } };
    return escapes;
}

constexpr AsciiEscapes slashEscaped = makeAsciiEscapes(true);
constexpr AsciiEscapes slashKept = makeAsciiEscapes(false);

// How many of the first `length` UTF-8 bytes are written as they are: every
// byte but the ASCII ones with an escape. Sixteen at a time where it can.
qsizetype plainUtf8Length(const char *data, qsizetype length, bool escapeSlash)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8(escapeSlash ? '/' : '"');
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        // A control character is below the space (bytes compared unsigned).
        const __m128i control = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, space), v), _mm_set1_epi8(-1));
        const __m128i special = _mm_or_si128(_mm_or_si128(control, _mm_cmpeq_epi8(v, quote)),
            _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, slash)));
        if (const int mask = _mm_movemask_epi8(special))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    const AsciiEscapes &escapes = escapeSlash ? slashEscaped : slashKept;
    for (; i < length; ++i) {
        const uchar c = uchar(data[i]);
        if (c < 0x80 && escapes[c].length != 0)
            return i;
    }
    return length;
}

// How many of the first units are ASCII written as they are, copied to `out`
// as bytes (`out` has room for one byte per unit). Eight at a time where it can.
qsizetype copyPlainAscii(const char16_t *text, qsizetype length, char *out, bool escapeSlash)
{
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i belowSpace = _mm_set1_epi16(0x1F);
    const __m128i ascii = _mm_set1_epi16(0x80);
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i slash = _mm_set1_epi16(escapeSlash ? '/' : '"');
    for (; i + 8 <= length; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        // Units from 0x8000 compare as negative: not above 0x1F, so not plain.
        const __m128i inRange = _mm_and_si128(_mm_cmpgt_epi16(v, belowSpace), _mm_cmplt_epi16(v, ascii));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)), _mm_cmpeq_epi16(v, slash));
        const int plain = _mm_movemask_epi8(_mm_andnot_si128(special, inRange));
        if (plain != 0xFFFF) {
            const qsizetype run = __builtin_ctz(unsigned(~plain)) / 2;
            for (qsizetype k = 0; k < run; ++k)
                out[i + k] = char(text[i + k]);
            return i + run;
        }
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(v, v));
    }
#endif
    const AsciiEscapes &escapes = escapeSlash ? slashEscaped : slashKept;
    for (; i < length; ++i) {
        const char16_t c = text[i];
        if (c >= 0x80 || escapes[c].length != 0)
            return i;
        out[i] = char(c);
    }
    return length;
}

template <class Out> void appendUtf8(Out &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
        return;
    }
    char bytes[4];
    out.append(bytes, Utf8::write(bytes, c) - bytes);
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
template <class Out> void appendUtf16AsUtf8(Out &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
}

// Any string view as UTF-8, appended.
template <class Out> void appendAsUtf8(Out &out, QAnyStringView text)
{
    text.visit([&](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            appendUtf16AsUtf8(out, view);
        } else if constexpr (std::is_same_v<View, QLatin1StringView>) {
            for (char c : view)
                appendUtf8(out, char32_t(uchar(c)));
        } else {
            out.append(view.data(), size_t(view.size()));
        }
    });
}

} // namespace

JsonWriter::JsonWriter(KeyOrder keyOrder, BinaryWriter writeBinary, Output output)
    : m_keyOrder(keyOrder)
    , m_writeBinary(std::move(writeBinary))
    , m_checkOnly(output == Output::checkOnly)
{ }

JsonWriter::~JsonWriter() = default;

void JsonWriter::fail(const QString &reason)
{
    if (!m_error)
        m_error = reason;
}

void JsonWriter::beforeValue()
{
    if (m_frames.empty()) {
        if (m_checkOnly ? std::exchange(m_topLevelWritten, true) : !m_out.empty())
            fail(u"A second top-level value was written."_s);
        return;
    }
    Frame &frame = m_frames.back();
    if (frame.isObject) {
        if (!m_expectValueAfterKey)
            fail(u"A value inside an object was written without a key."_s);
        m_expectValueAfterKey = false;
        return;
    }
    if (frame.hasValue && !m_checkOnly)
        m_out.push_back(',');
    frame.hasValue = true;
}

void JsonWriter::beginObject()
{
    if (m_checkOnly && m_frames.empty())
        m_topLevelArray = false;
    beforeValue();
    if (!m_checkOnly)
        m_out.push_back('{');
    m_frames.push_back(Frame { true, false, qsizetype(m_keys.size()), qsizetype(m_members.size()) });
}

void JsonWriter::endObject()
{
    if (m_frames.empty() || !m_frames.back().isObject || m_expectValueAfterKey) {
        fail(u"An object was closed that is not open, or before the value of its last key."_s);
        return;
    }
    const Frame frame = m_frames.back();
    if (!m_checkOnly) {
        if (m_keyOrder == KeyOrder::sorted && qsizetype(m_members.size()) - frame.membersStart > 1) {
            m_members.back().end = qsizetype(m_out.size());
            sortMembers(frame);
        }
        m_out.push_back('}');
    }
    m_keys.resize(size_t(frame.keysStart));
    m_members.resize(size_t(frame.membersStart));
    m_frames.pop_back();
}

void JsonWriter::beginArray()
{
    if (m_checkOnly && m_frames.empty())
        m_topLevelArray = !m_topLevelWritten; // a second value fails anyway
    beforeValue();
    if (!m_checkOnly)
        m_out.push_back('[');
    m_frames.push_back(Frame { false, false, qsizetype(m_keys.size()), qsizetype(m_members.size()) });
}

void JsonWriter::endArray()
{
    if (m_frames.empty() || m_frames.back().isObject) {
        fail(u"An array was closed that is not open."_s);
        return;
    }
    if (!m_checkOnly)
        m_out.push_back(']');
    m_frames.pop_back();
}

void JsonWriter::appendElements(JsonWriter &array)
{
    if (array.m_error)
        fail(*array.m_error);
    const bool closed = array.m_frames.empty() && !array.m_expectValueAfterKey;
    // Without bytes, the writer's state tells what its text would.
    const bool holdsArray = m_checkOnly
        ? array.m_topLevelWritten && array.m_topLevelArray
        : array.m_out.size() >= 2 && array.m_out.data()[0] == '[' && array.m_out.data()[array.m_out.size() - 1] == ']';
    const bool complete = array.m_checkOnly == m_checkOnly && closed && holdsArray;
    if (!complete) {
        fail(u"Elements were taken from a writer that holds no complete array."_s);
        return;
    }
    if (m_frames.empty() || m_frames.back().isObject) {
        fail(u"Elements were added outside an array."_s);
        return;
    }
    if (m_checkOnly)
        return;
    const size_t length = array.m_out.size() - 2;
    if (length == 0)
        return;
    beforeValue();
    m_out.append(array.m_out.data() + 1, length);
}

void JsonWriter::key(QAnyStringView key)
{
    if (m_frames.empty() || !m_frames.back().isObject || m_expectValueAfterKey) {
        fail(u"A key was written outside an object or twice in a row."_s);
        return;
    }
    Frame &frame = m_frames.back();
    if (m_checkOnly) {
        frame.hasValue = true;
        m_expectValueAfterKey = true;
        return;
    }
    if (frame.hasValue) {
        if (m_keyOrder == KeyOrder::sorted)
            m_members.back().end = qsizetype(m_out.size());
        m_out.push_back(',');
    }
    frame.hasValue = true;
    if (m_keyOrder != KeyOrder::sorted) {
        // Nothing to sort by: the key is escaped straight from its own text.
        m_out.push_back('"');
        key.visit([&](auto view) {
            using View = decltype(view);
            if constexpr (std::is_same_v<View, QStringView>) {
                appendEscaped(view);
            } else if constexpr (std::is_same_v<View, QUtf8StringView>) {
                appendEscapedUtf8(view.data(), view.size());
            } else {
                const size_t before = m_keys.size();
                appendAsUtf8(m_keys, view);
                appendEscapedUtf8(m_keys.data() + before, qsizetype(m_keys.size() - before));
                m_keys.resize(before);
            }
        });
        m_out.append("\":", 2);
        m_expectValueAfterKey = true;
        return;
    }
    const qsizetype keyOffset = qsizetype(m_keys.size());
    appendAsUtf8(m_keys, key);
    const qsizetype keyLength = qsizetype(m_keys.size()) - keyOffset;
    m_members.push_back(Member { keyOffset, keyLength, qsizetype(m_out.size()), -1 });
    m_out.push_back('"');
    appendEscapedUtf8(m_keys.data() + keyOffset, keyLength);
    m_out.append("\":", 2);
    m_expectValueAfterKey = true;
}

void JsonWriter::sortMembers(const Frame &frame)
{
    const auto first = m_members.begin() + qptrdiff(frame.membersStart);
    const auto last = m_members.end();
    // UTF-8 byte order is code point order.
    const auto keyLess = [this](const Member &a, const Member &b) {
        const int order = std::memcmp(
            m_keys.data() + a.keyOffset, m_keys.data() + b.keyOffset, size_t(std::min(a.keyLength, b.keyLength)));
        return order != 0 ? order < 0 : a.keyLength < b.keyLength;
    };
    if (std::is_sorted(first, last, keyLess))
        return;
    m_sorted.assign(first, last);
    // An object of a few dozen keys is sorted in place, without the buffer
    // stable_sort takes from the heap on every call.
    if (m_sorted.size() <= 64) {
        for (size_t i = 1; i < m_sorted.size(); ++i) {
            const Member member = m_sorted[i];
            size_t j = i;
            for (; j > 0 && keyLess(member, m_sorted[j - 1]); --j)
                m_sorted[j] = m_sorted[j - 1];
            m_sorted[j] = member;
        }
    } else {
        std::stable_sort(m_sorted.begin(), m_sorted.end(), keyLess);
    }
    const qsizetype regionStart = first->start;
    m_region.clear();
    for (const Member &member : m_sorted) {
        if (!m_region.empty())
            m_region.push_back(',');
        m_region.append(m_out.data() + member.start, size_t(member.end - member.start));
    }
    m_out.resize(size_t(regionStart));
    m_out.append(m_region.data(), m_region.size());
}

void JsonWriter::appendEscaped(QStringView text)
{
    // In blocks, each with room for its worst case (six bytes per unit, a
    // control character's escape), written through a plain pointer; runs of
    // ASCII that needs no escape are copied eight units at a time.
    constexpr qsizetype block = 4096;
    const AsciiEscapes &escapes = m_escapeSlash ? slashEscaped : slashKept;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        const char16_t *const blockEnd = p + std::min<qsizetype>(block, end - p);
        char *const start = m_out.end(6 * (blockEnd - p) + 6);
        char *out = start;
        while (p < blockEnd) {
            const qsizetype run = copyPlainAscii(p, blockEnd - p, out, m_escapeSlash);
            p += run;
            out += run;
            if (p == blockEnd)
                break;
            const char16_t c = *p;
            if (c < 0x80) {
                std::memcpy(out, escapes[c].text, sizeof escapes[c].text);
                out += escapes[c].length;
                ++p;
            } else {
                char32_t code = c;
                ++p;
                if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
                    code = QChar::surrogateToUcs4(c, *p);
                    ++p;
                } else if (QChar::isSurrogate(c)) {
                    code = 0xFFFD; // unpaired
                }
                out = Utf8::write(out, code);
            }
        }
        m_out.commit(out - start);
    }
}

void JsonWriter::appendEscapedUtf8(const char *data, qsizetype length)
{
    const AsciiEscapes &escapes = m_escapeSlash ? slashEscaped : slashKept;
    qsizetype at = 0;
    while (true) {
        const qsizetype run = plainUtf8Length(data + at, length - at, m_escapeSlash);
        m_out.append(data + at, size_t(run));
        at += run;
        if (at == length)
            return;
        const AsciiEscape &escape = escapes[uchar(data[at])];
        m_out.append(escape.text, escape.length);
        ++at;
    }
}

void JsonWriter::writeNull()
{
    beforeValue();
    if (!m_checkOnly)
        m_out.append("null");
}

void JsonWriter::writeBool(bool value)
{
    beforeValue();
    if (!m_checkOnly)
        m_out.append(value ? "true" : "false");
}

void JsonWriter::writeInteger(qint64 value)
{
    beforeValue();
    if (m_checkOnly)
        return;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, size_t(result.ptr - buffer));
}

void JsonWriter::writeUnsigned(quint64 value)
{
    beforeValue();
    if (m_checkOnly)
        return;
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, size_t(result.ptr - buffer));
}

void JsonWriter::writeDouble(double value)
{
    beforeValue();
    if (!std::isfinite(value)) {
        fail(u"A number that is not finite cannot be written as JSON."_s);
        if (!m_checkOnly)
            m_out.append("null");
        return;
    }
    if (m_checkOnly)
        return;
    char buffer[32];
    // Whole numbers (dates on a second) read better as plain digits than in the
    // exponent form the shortest text may pick ("7e+08"); both round-trip.
    const bool plainWhole = value == std::trunc(value) && std::fabs(value) < 1e15 && !std::signbit(value);
    const auto result = plainWhole ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                                   : std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, size_t(result.ptr - buffer));
}

void JsonWriter::writeDecimal(const Decimal &value)
{
    beforeValue();
    if (value.isNaN()) {
        fail(u"A decimal that is not a number (NaN) cannot be written as JSON."_s);
        if (!m_checkOnly)
            m_out.append("null");
        return;
    }
    if (m_checkOnly)
        return;
    const QByteArray digits = value.toUtf8();
    m_out.append(digits.constData(), size_t(digits.size()));
}

void JsonWriter::writeString(QAnyStringView value)
{
    beforeValue();
    // Every text can be written: unpaired surrogates become U+FFFD.
    if (m_checkOnly)
        return;
    m_out.push_back('"');
    value.visit([&](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QStringView>) {
            appendEscaped(view);
        } else if constexpr (std::is_same_v<View, QUtf8StringView>) {
            appendEscapedUtf8(view.data(), view.size());
        } else {
            std::string utf8;
            appendAsUtf8(utf8, view);
            appendEscapedUtf8(utf8.data(), qsizetype(utf8.size()));
        }
    });
    m_out.push_back('"');
}

void JsonWriter::writeUuid(const QUuid &value)
{
    beforeValue();
    if (m_checkOnly)
        return;
    static constexpr char upperHex[] = "0123456789ABCDEF";
    char text[38];
    char *p = text;
    *p++ = '"';
    const auto hex = [&p](quint64 number, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            *p++ = upperHex[(number >> shift) & 0xF];
    };
    hex(value.data1, 8);
    *p++ = '-';
    hex(value.data2, 4);
    *p++ = '-';
    hex(value.data3, 4);
    *p++ = '-';
    hex(value.data4[0], 2);
    hex(value.data4[1], 2);
    *p++ = '-';
    for (int i = 2; i < 8; ++i)
        hex(value.data4[i], 2);
    *p++ = '"';
    m_out.append(text, size_t(p - text));
}

void JsonWriter::writeUrl(const QUrl &value)
{
    if (m_checkOnly) {
        beforeValue(); // every address has a text
        return;
    }
    writeString(value.toString(QUrl::FullyEncoded));
}

void JsonWriter::writeTimestamp(Timestamp value)
{
    writeDouble(value.secondsSinceReferenceDate());
}

void JsonWriter::writeBinary(const QByteArray &bytes)
{
    if (m_writeBinary) {
        m_writeBinary(*this, bytes);
        return;
    }
    if (m_checkOnly) {
        beforeValue();
        return;
    }
    const QByteArray base64 = bytes.toBase64();
    beforeValue();
    m_out.push_back('"');
    appendEscapedUtf8(base64.constData(), base64.size());
    m_out.push_back('"');
}

QByteArray JsonWriter::takeBytes()
{
    if (!m_frames.empty() || m_expectValueAfterKey)
        fail(u"The JSON document was taken before it was complete."_s);
    m_topLevelWritten = false;
    m_topLevelArray = false;
    m_frames.clear();
    m_members.clear();
    m_keys.clear();
    return m_out.take();
}

QByteArray JsonWriter::bytes() const
{
    return QByteArray(m_out.data(), qsizetype(m_out.size()));
}

void JsonWriter::Buffer::grow(qsizetype needed)
{
    const qsizetype capacity = std::max({ needed, 2 * m_capacity, qsizetype(256) });
    QByteArray larger;
    larger.resize(capacity);
    adviseLargePages(larger.data(), capacity);
    // memcpy from the null data of an empty buffer is undefined even for 0 bytes.
    if (m_size > 0)
        std::memcpy(larger.data(), m_data, size_t(m_size));
    m_bytes = std::move(larger);
    m_data = m_bytes.data();
    m_capacity = capacity;
}

QByteArray JsonWriter::Buffer::take()
{
    m_bytes.truncate(m_size);
    QByteArray result = std::move(m_bytes);
    m_bytes = QByteArray();
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    return result;
}

} // namespace sleevebox
