/*
 * Turns JSON text into a flat array of nodes that refer to each other by index and to their text
 * by offset. A recursive parser makes one pass, appending nodes and child slots to a shared Data,
 * and reports bad input by throwing a ParseFailure, which the entry points turn into a
 * CodingError. After that the Data is held as const, and the tree's accessors just index into it.
 * Containers inside lists can be checked but left as byte spans; expanding one parses its span
 * again into a second tree, linked to the first so that paths still start at the outer root. Input
 * comes either as one byte array or in pieces that are asked for as the parse reaches them.
 */
#include "core/values/json_tree.h"

#include "core/values/utf8.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Nodes name their relatives by index, not by pointer, because the vector holding them may move
// while the parse appends to it.
struct Node {
    JsonTree::Type type;
    quint8 flags; // string: text lives in the decoded buffer; number: integer form; boolean: value
    JsonTree::Index parent;
    // An object's child slots alternate key and value, so three members starting at slot 10 fill
    // slots 10 to 15, with b = 3.
    quint32 a; // string/number: offset; array/object: first child slot
    quint32 b; // string/number: length; array: element count; object: member count
};

// Bit 1 means something different for strings, numbers and booleans, so it is read together with
// the type. Bit 2 is set on deferred containers and on no scalar, so it can be tested whatever the
// type.
constexpr quint8 decodedFlag = 1;
constexpr quint8 integerFlag = 1;
constexpr quint8 deferredFlag = 2; // array/object kept as its span of bytes: a = offset, b = length
// Index 0 is the root and a valid parent, so the largest index marks the absence of one.
constexpr JsonTree::Index noParent = std::numeric_limits<JsonTree::Index>::max();

// The offset counts from the start of the whole buffer, a skipped byte order mark included. The
// reason points at a string literal, so it stays valid after the parser is unwound.
struct ParseFailure {
    qsizetype offset;
    const char *reason;
};

void appendUtf8(QByteArray &out, char32_t c)
{
    char bytes[4];
    out.append(bytes, Utf8::write(bytes, c) - bytes);
}

} // namespace

// Filled by one Parser run, then shared as const by the tree and by every tree expanded from it.
struct JsonTree::Data {
    // May merely point at the caller's bytes (see the fromRawData uses). Those bytes then have to
    // outlive the tree and any tree expanded from it.
    QByteArray source;
    QByteArray decoded; // strings that held escapes, resolved to UTF-8
    std::vector<Node> nodes;
    // Each container's slots are contiguous and are written when it closes, so an inner
    // container's slots come before those of the one around it.
    std::vector<Index> children;
    // The tree a deferred element was expanded from, for coding paths.
    std::shared_ptr<const Data> outer;
    // Has a meaning only when outer is set.
    Index outerNode = 0;
    // Set by the parse that reads pieces; it stays 0 for the other trees.
    qsizetype counted = 0;
};

namespace {

// Recursive descent over a cursor, m_p. Each value parser starts with the cursor on the value's
// first byte and leaves it just past the last one. A failure throws at the cursor and ends the
// parse for good.
class Parser {
public:
    // Containers that are elements of arrays at most `deferredDepth` deep (the
    // root is 1) are deferred; 0 defers nothing.
    // With `pieces`, the bytes are asked for as the parse reaches them, from
    // `pieces->data` on, and `end` is the count already there.
    Parser(JsonTree::Data &data, qsizetype start, qsizetype end, qsizetype maximumNodes, int deferredDepth,
        const JsonTree::Pieces *pieces = nullptr)
        : m_data(data)
        , m_maximumNodes(maximumNodes < 0 ? std::numeric_limits<qsizetype>::max() : maximumNodes)
        , m_deferring(deferredDepth > 0)
        , m_deferredDepth(deferredDepth)
        , m_pieces(pieces)
    {
        // Offsets are measured from this address, which is read once, so a buffer filled in pieces
        // must stay in place while it grows. In that mode data.source is still empty during the
        // parse.
        m_begin = reinterpret_cast<const uchar *>(pieces ? pieces->data : data.source.constData());
        m_end = m_begin + end;
        m_p = m_begin + start;
    }

    // How far the bytes reach once the parse is over.
    qsizetype size() const { return m_end - m_begin; }
    // Every value and key parsed, kept or not.
    qsizetype counted() const { return m_counted; }

    void run()
    {
        // A deferring parse keeps few nodes whatever the size. A budget is
        // taken whole at once: the room is only touched as nodes fill it, and
        // a buffer that never moves costs no second copy while it grows.
        const bool bounded = m_maximumNodes != std::numeric_limits<qsizetype>::max();
        // Without a budget, the guess is one node per 8 bytes: 800 bytes reserve room for 101.
        const qsizetype expected = m_deferring ? 1024 : bounded ? m_maximumNodes : (m_end - m_p) / 8 + 1;
        m_data.nodes.reserve(size_t(std::min<qsizetype>(expected, m_maximumNodes)));
        // Each node is listed as a child at most once, so the budget is room enough here too.
        if (bounded && !m_deferring)
            m_scratch.reserve(size_t(m_maximumNodes));
        // The root is the first node added and thus gets index 0, which tellElement and codingPath
        // rely on.
        parseValue(noParent, 0);
        skipWhitespace();
        // "1 2" fails here at byte 2; trailing whitespace is accepted.
        if (has(1))
            fail("Unexpected data after the top-level value.");
    }

private:
    // Reports wherever the cursor stands, so callers leave it on the offending byte before
    // failing.
    [[noreturn]] void fail(const char *reason) const { throw ParseFailure { m_p - m_begin, reason }; }

    // Whether `n` more bytes are there, asking the pieces for them when not.
    bool has(qsizetype n) { return m_end - m_p >= n || more(n); }
    // The count passed to fill is a total from the start of the buffer, not an increment: at
    // offset 100, needing 4 bytes asks for 104. A smaller answer means the input has ended, and
    // the result is false.
    bool more(qsizetype n)
    {
        if (!m_pieces)
            return false;
        m_end = m_begin + m_pieces->fill((m_p - m_begin) + n);
        return m_end - m_p >= n;
    }
    int sequenceLength()
    {
        // Four bytes is the longest UTF-8 sequence. Asking for them first keeps a character split
        // between two pieces from looking cut off. The result is ignored because fewer may be left
        // at the end, and the length check is bounded by m_end.
        has(4);
        return Utf8::sequenceLength(m_p, m_end);
    }

    void skipWhitespace()
    {
        while (has(1) && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Values inside a deferred element are counted against the budget but not kept.
    JsonTree::Index addNode(JsonTree::Type type, JsonTree::Index parent, quint32 a = 0, quint32 b = 0, quint8 flags = 0)
    {
        // Keys count as well as values, so {"a":1} uses up 3. The test comes before the skipping
        // one so that deferred contents cannot get round the budget.
        if (m_counted >= m_maximumNodes)
            fail("Too many values for the size of the data.");
        ++m_counted;
        // The 0 is a placeholder, not the new node's index. It still names an existing node, the
        // root, so parseArray can look up its parent's type, but nothing may be written through
        // it.
        if (m_skipping > 0)
            return 0;
        m_data.nodes.push_back(Node { type, flags, parent, a, b });
        return JsonTree::Index(m_data.nodes.size() - 1);
    }

    // The scratch vector is a stack shared by all open containers: each piles its children on top
    // of its parent's and takes them off when it closes.
    void addChild(JsonTree::Index child)
    {
        if (m_skipping == 0)
            m_scratch.push_back(child);
    }

    // An element checked as strictly as any value, kept as its span of bytes.
    JsonTree::Index parseDeferred(JsonTree::Index parent, int depth)
    {
        // Whitespace goes first so that the recorded span starts exactly at the bracket. Scalars
        // are not worth deferring and become ordinary nodes.
        skipWhitespace();
        if (!has(1) || (*m_p != '{' && *m_p != '['))
            return parseValue(parent, depth);
        const uchar *start = m_p;
        const JsonTree::Type type = *m_p == '{' ? JsonTree::Type::object : JsonTree::Type::array;
        // While this is above zero, addNode, addChild and finishContainer keep nothing, yet
        // syntax, nesting depth and the budget are checked as usual.
        ++m_skipping;
        parseValue(parent, depth);
        --m_skipping;
        // Counted while skipped; kept as one node.
        m_data.nodes.push_back(Node { type, deferredFlag, parent, quint32(start - m_begin), quint32(m_p - start) });
        return JsonTree::Index(m_data.nodes.size() - 1);
    }

    // Moves the container's children from the scratch stack into their final slots. For [1,[2,3]]
    // the nodes are 0 for the outer list, 1, 2 for the inner list, 3 and 4. The inner list closes
    // first and takes slots 0 and 1 (nodes 3, 4); the outer one then takes slots 2 and 3 (nodes 1,
    // 2), so its a is 2 and its b is 2.
    void finishContainer(JsonTree::Index node, size_t scratchStart, quint32 count)
    {
        if (m_skipping > 0)
            return;
        m_data.nodes[node].a = quint32(m_data.children.size());
        // For an object this is the number of members, half the number of slots copied.
        m_data.nodes[node].b = count;
        m_data.children.insert(m_data.children.end(), m_scratch.begin() + qptrdiff(scratchStart), m_scratch.end());
        m_scratch.resize(scratchStart);
    }

    // The depth passed in is the number of containers already open around the value. The first
    // byte alone decides which parser takes over.
    JsonTree::Index parseValue(JsonTree::Index parent, int depth)
    {
        skipWhitespace();
        if (!has(1))
            fail("Unexpected end of data.");
        switch (*m_p) {
        case '{':
            return parseObject(parent, depth + 1);
        case '[':
            return parseArray(parent, depth + 1);
        case '"':
            return parseString(parent);
        case 't':
            expectLiteral("true");
            // The last argument, the flags, carries the value: 1 for true, 0 for false.
            return addNode(JsonTree::Type::boolean, parent, 0, 0, 1);
        case 'f':
            expectLiteral("false");
            return addNode(JsonTree::Type::boolean, parent, 0, 0, 0);
        case 'n':
            expectLiteral("null");
            return addNode(JsonTree::Type::null, parent);
        default:
            if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
                return parseNumber(parent);
            // A trailing comma in a list, as in [1,], ends up here because ']' cannot start a
            // value.
            fail("Unexpected character.");
        }
    }

    // Does not look at what follows the literal: "truex" is refused by the caller, which finds no
    // separator, closing bracket or end there.
    void expectLiteral(const char *literal)
    {
        for (const char *c = literal; *c; ++c, ++m_p) {
            if (!has(1) || *m_p != uchar(*c))
                fail("Invalid literal.");
        }
    }

    JsonTree::Index parseObject(JsonTree::Index parent, int depth)
    {
        // Checked before going deeper, so the limit also bounds the recursion on the call stack.
        if (depth > JsonTree::maximumDepth)
            fail("Too deeply nested.");
        const JsonTree::Index node = addNode(JsonTree::Type::object, parent);
        const size_t scratchStart = m_scratch.size();
        ++m_p;
        skipWhitespace();
        quint32 count = 0;
        if (has(1) && *m_p == '}') {
            ++m_p;
        } else {
            for (;;) {
                skipWhitespace();
                // After a comma this demands another key, so {"a":1,} is refused.
                if (!has(1) || *m_p != '"')
                    fail("Expected a key.");
                const JsonTree::Index key = parseString(node);
                skipWhitespace();
                if (!has(1) || *m_p != ':')
                    fail("Expected ':' after a key.");
                ++m_p;
                // A list that is the member's value reads this as soon as it starts. While
                // skipping, key is just the placeholder 0 and must not replace a real one.
                if (m_skipping == 0)
                    m_memberKey = key;
                const JsonTree::Index value = parseValue(node, depth);
                // Key before value, next to each other: memberKey, memberValue and findMember
                // compute slots from this order. Repeated keys are all kept.
                addChild(key);
                addChild(value);
                ++count;
                skipWhitespace();
                if (!has(1))
                    fail("Unexpected end of data in an object.");
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p == '}') {
                    ++m_p;
                    break;
                }
                fail("Expected ',' or '}' in an object.");
            }
        }
        finishContainer(node, scratchStart, count);
        return node;
    }

    JsonTree::Index parseArray(JsonTree::Index parent, int depth)
    {
        if (depth > JsonTree::maximumDepth)
            fail("Too deeply nested.");
        // The list's key in its parent object, taken before its elements' own keys.
        const JsonTree::Index key
            = parent != noParent && m_data.nodes[parent].type == JsonTree::Type::object ? m_memberKey : noParent;
        const JsonTree::Index node = addNode(JsonTree::Type::array, parent);
        const size_t scratchStart = m_scratch.size();
        ++m_p;
        skipWhitespace();
        quint32 count = 0;
        if (has(1) && *m_p == ']') {
            ++m_p;
        } else {
            // With a deferred depth of 1 the elements of a root list are deferred. In
            // {"list":[{}]} the list is at depth 2, so its elements need a depth of 2.
            const bool deferring = m_deferring && m_skipping == 0 && depth <= m_deferredDepth;
            for (;;) {
                const JsonTree::Index value = deferring ? parseDeferred(node, depth) : parseValue(node, depth);
                // The element is told as soon as it is complete, before its list is. Scalars are
                // not told but still take a position: for [7,{"a":1}] the object is reported at
                // position 1.
                if (deferring && m_pieces && m_pieces->element && (m_data.nodes[value].flags & deferredFlag))
                    tellElement(node, key, count, value);
                addChild(value);
                ++count;
                skipWhitespace();
                if (!has(1))
                    fail("Unexpected end of data in an array.");
                if (*m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (*m_p == ']') {
                    ++m_p;
                    break;
                }
                fail("Expected ',' or ']' in an array.");
            }
        }
        finishContainer(node, scratchStart, count);
        return node;
    }

    // A deferred element of the root list or of a list that is a member of an object.
    void tellElement(JsonTree::Index list, JsonTree::Index listKey, quint32 position, JsonTree::Index element)
    {
        // Stays empty for the root list, which has no key.
        QByteArrayView key;
        if (list != 0) {
            if (listKey == noParent)
                return;
            const Node &k = m_data.nodes[listKey];
            // The undecoded key is read from m_begin because data.source is not set until a parse
            // in pieces is over.
            const char *base = (k.flags & decodedFlag) ? m_data.decoded.constData()
                                                       : reinterpret_cast<const char *>(m_begin);
            key = QByteArrayView(base + k.a, k.b);
        }
        const Node &e = m_data.nodes[element];
        // A decoded key lies in a buffer that may move when later strings are decoded, so its view
        // holds just for the duration of this call.
        m_pieces->element(key, list, position, QByteArrayView(reinterpret_cast<const char *>(m_begin) + e.a, e.b));
    }

    // Checks the JSON number grammar and keeps the text without converting it, so no precision or
    // range is lost here. For -12.5e3 the node covers 7 bytes and lacks the integer flag; 1.0 and
    // 1e3 lack it too, while -0 has it.
    JsonTree::Index parseNumber(JsonTree::Index parent)
    {
        const uchar *start = m_p;
        const auto digit = [&] { return has(1) && *m_p >= '0' && *m_p <= '9'; };
        bool integer = true;
        if (*m_p == '-')
            ++m_p;
        if (!digit())
            fail("Invalid number.");
        // A leading 0 has to stand alone before the point or exponent: 0.5 passes, 01 does not.
        if (*m_p == '0') {
            ++m_p;
            if (digit())
                fail("Invalid number: leading zero.");
        } else {
            while (digit())
                ++m_p;
        }
        if (has(1) && *m_p == '.') {
            integer = false;
            ++m_p;
            if (!digit())
                fail("Invalid number: no digits after the point.");
            while (digit())
                ++m_p;
        }
        if (has(1) && (*m_p == 'e' || *m_p == 'E')) {
            integer = false;
            ++m_p;
            if (has(1) && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (!digit())
                fail("Invalid number: no exponent digits.");
            while (digit())
                ++m_p;
        }
        return addNode(
            JsonTree::Type::number, parent, quint32(start - m_begin), quint32(m_p - start), integer ? integerFlag : 0);
    }

    int hexDigit(uchar c) const
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        fail("Invalid \\u escape.");
    }

    char32_t readHex4()
    {
        if (!has(4))
            fail("Invalid \\u escape.");
        // The cursor moves on after all four digits are read, so a bad digit is reported at the
        // first of the four. For 00e9 the value goes 0, 0, 14, 14 * 16 + 9 = 233.
        char32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value * 16 + char32_t(hexDigit(m_p[i]));
        m_p += 4;
        return value;
    }

    // The bytes from `start` to the string's closing quote (one not escaped by
    // an odd run of backslashes), or 0 when there is none.
    qsizetype rawStringLength(const uchar *start) const
    {
        // Looks just at the bytes already there and asks for no more, so with pieces the quote may
        // not be found yet. The result is used to size a buffer, and a 0 merely means that the
        // buffer grows as it is appended to.
        for (const uchar *at = m_p; at < m_end; ++at) {
            at = static_cast<const uchar *>(std::memchr(at, '"', size_t(m_end - at)));
            if (!at)
                return 0;
            // In ab\"c" the first quote has one backslash before it and is passed over; the second
            // has none, which gives a length of 5. Two backslashes before a quote are an escaped
            // backslash, so that quote does close the string.
            qsizetype backslashes = 0;
            while (at - backslashes > start && at[-1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                return at - start;
        }
        return 0;
    }

    // A string without escapes is checked in place and kept as a span of the source, with no copy.
    // The first backslash switches to the second half, which builds the resolved text in a buffer.
    JsonTree::Index parseString(JsonTree::Index parent)
    {
        ++m_p; // opening quote
        const uchar *start = m_p;
        // Fast scan: most strings have no escapes.
        while (has(1)) {
            const uchar c = *m_p;
            if (c == '"') {
                const JsonTree::Index node
                    = addNode(JsonTree::Type::string, parent, quint32(start - m_begin), quint32(m_p - start));
                ++m_p;
                return node;
            }
            if (c == '\\')
                break;
            if (c < 0x20)
                fail("Unescaped control character in a string.");
            if (c >= 0x80) {
                const int length = sequenceLength();
                if (length == 0)
                    fail("Invalid UTF-8 in a string.");
                m_p += length;
            } else {
                ++m_p;
            }
        }
        // The loop ends either on a backslash or because the input ran out; this tells the two
        // apart.
        if (!has(1))
            fail("Unterminated string.");

        // Slow path: resolve escapes into the decoded buffer (a scratch one
        // while skipping: the expanded element decodes them again).
        if (m_skipping > 0)
            m_throwaway.clear();
        QByteArray &out = m_skipping > 0 ? m_throwaway : m_data.decoded;
        // The decoded buffer is shared by all strings of the tree, so this one's offset is where
        // the buffer ends now.
        const qsizetype decodedStart = out.size();
        // Escapes only shorten a string: its raw length is room enough, taken at
        // once (doubling), so a long escaped string is not copied as it grows.
        if (const qsizetype needed = decodedStart + rawStringLength(start); needed > out.capacity())
            out.reserve(std::max(needed, 2 * out.capacity()));
        // The part before the first backslash has already been checked by the fast scan and is
        // copied as it is.
        out.append(reinterpret_cast<const char *>(start), m_p - start);
        while (has(1)) {
            // Plain ASCII up to the next escape, quote or other byte taken in runs.
            const uchar *run = m_p;
            while (has(1) && *m_p >= 0x20 && *m_p < 0x80 && *m_p != '"' && *m_p != '\\')
                ++m_p;
            if (m_p != run)
                out.append(reinterpret_cast<const char *>(run), m_p - run);
            if (!has(1))
                break;
            const uchar c = *m_p;
            if (c == '"') {
                ++m_p;
                return addNode(JsonTree::Type::string, parent, quint32(decodedStart),
                    quint32(out.size() - decodedStart), decodedFlag);
            }
            if (c < 0x20)
                fail("Unescaped control character in a string.");
            if (c >= 0x80) {
                const int length = sequenceLength();
                if (length == 0)
                    fail("Invalid UTF-8 in a string.");
                out.append(reinterpret_cast<const char *>(m_p), length);
                m_p += length;
                continue;
            }
            if (c != '\\') {
                out.append(char(c));
                ++m_p;
                continue;
            }
            ++m_p;
            if (!has(1))
                fail("Unterminated string.");
            // Taken before it is known to be valid; the default case steps back so that the error
            // points at the bad letter.
            const uchar escape = *m_p++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.append(char(escape));
                break;
            case 'b':
                out.append('\b');
                break;
            case 'f':
                out.append('\f');
                break;
            case 'n':
                out.append('\n');
                break;
            case 'r':
                out.append('\r');
                break;
            case 't':
                out.append('\t');
                break;
            case 'u': {
                char32_t code = readHex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (!has(2) || m_p[0] != '\\' || m_p[1] != 'u')
                        fail("Unpaired surrogate escape.");
                    m_p += 2;
                    const char32_t low = readHex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("Unpaired surrogate escape.");
                    // Each half carries 10 bits. For D83D DE00 this is 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    fail("Unpaired surrogate escape.");
                }
                appendUtf8(out, code);
                break;
            }
            default:
                --m_p;
                fail("Invalid escape in a string.");
            }
        }
        fail("Unterminated string.");
    }

    JsonTree::Data &m_data;
    // A negative limit is stored as the largest qsizetype, which stands for no limit.
    qsizetype m_maximumNodes;
    bool m_deferring;
    int m_deferredDepth;
    int m_skipping = 0;
    qsizetype m_counted = 0;
    const uchar *m_begin;
    // Moves forward as pieces arrive; bytes at or past it must not be read before has() agrees.
    const uchar *m_end;
    const JsonTree::Pieces *m_pieces = nullptr;
    // Holds the key of the most recently started member, so nested objects overwrite it. That is
    // why parseArray copies it on entry.
    JsonTree::Index m_memberKey = 0;
    const uchar *m_p;
    std::vector<JsonTree::Index> m_scratch;
    QByteArray m_throwaway;
};

// Keys are compared as UTF-8 bytes, so a key given in another encoding is converted first.
QByteArray utf8Key(QAnyStringView key)
{
    return key.toString().toUtf8();
}

} // namespace

// A default tree holds a single null root, so that index 0 is valid in it as in any parsed tree.
JsonTree::JsonTree()
    : JsonTree([] {
        auto data = std::make_shared<Data>();
        data->nodes.push_back(Node { Type::null, 0, noParent, 0, 0 });
        return std::shared_ptr<const Data>(std::move(data));
    }())
{ }

JsonTree::JsonTree(std::shared_ptr<const Data> data)
    : d(std::move(data))
{ }

CodingResult<JsonTree> JsonTree::parse(const QByteArray &bytes, qsizetype maximumNodes)
{
    return parse(bytes, maximumNodes, 0);
}

CodingResult<JsonTree> JsonTree::parseDeferring(const QByteArray &bytes, qsizetype maximumNodes, int listDepth)
{
    return parse(bytes, maximumNodes, listDepth);
}

CodingResult<JsonTree> JsonTree::parse(const QByteArray &bytes, qsizetype maximumNodes, int deferredDepth)
{
    // Offsets are 32-bit; no file the app reads comes near 4 GB.
    if (bytes.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The given data was not valid JSON."_s,
            u"The data is too large."_s);
    auto data = std::make_shared<Data>();
    data->source = bytes;
    // The byte order mark is stepped over rather than cut off, so error offsets still match the
    // given bytes.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    try {
        Parser(*data, start, bytes.size(), maximumNodes, deferredDepth).run();
    } catch (const ParseFailure &failure) {
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The given data was not valid JSON."_s,
            QString::fromLatin1(failure.reason) + u" (at byte "_s + QString::number(failure.offset) + u")"_s);
    }
    return JsonTree(std::shared_ptr<const Data>(std::move(data)));
}

CodingResult<JsonTree> JsonTree::parseDeferring(const Pieces &pieces, qsizetype maximumNodes, int listDepth)
{
    auto data = std::make_shared<Data>();
    // The first three bytes are compared only if fill says that they are there.
    const qsizetype start = pieces.fill(3) >= 3 && QByteArrayView(pieces.data, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The start is passed as the end too: nothing past the mark counts as present, so the parser's
    // first has() asks for it.
    Parser parser(*data, start, start, maximumNodes, listDepth, &pieces);
    try {
        parser.run();
    } catch (const ParseFailure &failure) {
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The given data was not valid JSON."_s,
            QString::fromLatin1(failure.reason) + u" (at byte "_s + QString::number(failure.offset) + u")"_s);
    }
    // The total length is not known until the input has been read, so the limit is tested after
    // the parse here.
    if (parser.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The given data was not valid JSON."_s,
            u"The data is too large."_s);
    // No copy is made, so the pieces' buffer must outlive the tree.
    data->source = QByteArray::fromRawData(pieces.data, parser.size());
    data->counted = parser.counted();
    return JsonTree(std::shared_ptr<const Data>(std::move(data)));
}

// Parses the bytes as a tree of its own, with nothing deferred and no budget. It has no outer
// tree, so its coding paths begin at this element. The bytes are not copied and must outlive the
// result.
CodingResult<JsonTree> JsonTree::parseElement(QByteArrayView bytes)
{
    auto data = std::make_shared<Data>();
    data->source = QByteArray::fromRawData(bytes.data(), bytes.size());
    try {
        Parser(*data, 0, bytes.size(), unlimitedNodes, 0).run();
    } catch (const ParseFailure &failure) {
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The given data was not valid JSON."_s,
            QString::fromLatin1(failure.reason) + u" (at byte "_s + QString::number(failure.offset) + u")"_s);
    }
    return JsonTree(std::shared_ptr<const Data>(std::move(data)));
}

// Keys are included, and a deferred element counts as one node however much it holds.
qsizetype JsonTree::nodeCount() const
{
    return qsizetype(d->nodes.size());
}

qsizetype JsonTree::valueCount() const
{
    return d->counted;
}

JsonTree::Type JsonTree::type(Index node) const
{
    return d->nodes[node].type;
}

// Meant for boolean nodes: strings and numbers use the same flags for other things.
bool JsonTree::boolValue(Index node) const
{
    return d->nodes[node].flags != 0;
}

QByteArrayView JsonTree::numberText(Index node) const
{
    const Node &n = d->nodes[node];
    return QByteArrayView(d->source.constData() + n.a, n.b);
}

bool JsonTree::isIntegerText(Index node) const
{
    return (d->nodes[node].flags & integerFlag) != 0;
}

// The view points into the tree's own buffers, so it must not be used after the tree's data is
// gone.
QByteArrayView JsonTree::stringUtf8(Index node) const
{
    const Node &n = d->nodes[node];
    const QByteArray &buffer = (n.flags & decodedFlag) ? d->decoded : d->source;
    return QByteArrayView(buffer.constData() + n.a, n.b);
}

QString JsonTree::string(Index node) const
{
    const QByteArrayView utf8 = stringUtf8(node);
    // fromUtf8 drops a leading byte order mark; inside a string it is text.
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder keepingMark(
            QStringConverter::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return keepingMark.decode(utf8);
    }
    return QString::fromUtf8(utf8.data(), utf8.size());
}

quint32 JsonTree::childCount(Index node) const
{
    const Node &n = d->nodes[node];
    // For a deferred node b is a length in bytes, which must not be taken for a number of
    // children.
    if (n.flags & deferredFlag)
        return 0;
    return (n.type == Type::array || n.type == Type::object) ? n.b : 0;
}

bool JsonTree::isDeferred(Index node) const
{
    const Node &n = d->nodes[node];
    return (n.type == Type::array || n.type == Type::object) && (n.flags & deferredFlag);
}

// Requires a deferred node; for an ordinary container a and b are a slot and a count, not a span.
QByteArrayView JsonTree::deferredBytes(Index node) const
{
    const Node &n = d->nodes[node];
    return QByteArrayView(d->source.constData() + n.a, n.b);
}

// Requires a deferred node. Nothing inside the new tree is deferred again, and its indexes are its
// own: index 0 there is the expanded element.
JsonTree JsonTree::expanded(Index node) const
{
    const Node &n = d->nodes[node];
    auto data = std::make_shared<Data>();
    // Sharing the whole source keeps the outer offsets valid, so the span can be parsed where it
    // lies and errors count from the start of the full text.
    data->source = d->source;
    // Keeps the outer data alive for as long as the expanded tree needs it for paths.
    data->outer = d;
    data->outerNode = node;
    try {
        Parser(*data, n.a, qsizetype(n.a) + n.b, unlimitedNodes, 0).run();
    } catch (const ParseFailure &failure) {
        // The span passed the same checks when the outer tree was parsed.
        throw CodingError(CodingError::Kind::dataCorrupted, codingPath(node), u"The given data was not valid JSON."_s,
            QString::fromLatin1(failure.reason) + u" (at byte "_s + QString::number(failure.offset) + u")"_s);
    }
    return JsonTree(std::shared_ptr<const Data>(std::move(data)));
}

// The position is not checked and must be below childCount, which also rules out deferred nodes.
JsonTree::Index JsonTree::element(Index array, quint32 position) const
{
    return d->children[d->nodes[array].a + position];
}

// With a = 10, the member at position 2 has its key in slot 14 and its value in slot 15.
JsonTree::Index JsonTree::memberKey(Index object, quint32 position) const
{
    return d->children[d->nodes[object].a + 2 * position];
}

JsonTree::Index JsonTree::memberValue(Index object, quint32 position) const
{
    return d->children[d->nodes[object].a + 2 * position + 1];
}

std::optional<JsonTree::Index> JsonTree::findMember(Index object, QAnyStringView key) const
{
    const Node &n = d->nodes[object];
    if (n.type != Type::object || (n.flags & deferredFlag))
        return std::nullopt;
    // Declared outside the visitor because wanted may point into it during the search below.
    QByteArray converted;
    QByteArrayView wanted;
    key.visit([&](auto view) {
        using View = decltype(view);
        if constexpr (std::is_same_v<View, QUtf8StringView>) {
            wanted = QByteArrayView(view.data(), view.size());
        } else {
            converted = utf8Key(key);
            wanted = converted;
        }
    });
    // From the end, so that a repeated key reads as its last occurrence.
    for (quint32 i = n.b; i > 0; --i) {
        const Index keyNode = d->children[n.a + 2 * (i - 1)];
        // Comparing the lengths first settles most mismatches without touching the text.
        if (d->nodes[keyNode].b == quint32(wanted.size()) && stringUtf8(keyNode) == wanted)
            return d->children[n.a + 2 * (i - 1) + 1];
    }
    return std::nullopt;
}

// Climbs from the node to the root, putting each step in front. In {"list":[{"id":5}]} the 5 gives
// .id, then [0], then .list, and the result is list[0].id. Nodes do not store their position, so
// each level searches the parent's children, which makes this costly for long lists.
QString JsonTree::codingPath(Index node) const
{
    QStringList parts;
    Index current = node;
    while (current != 0 && current < d->nodes.size()) {
        const Index parent = d->nodes[current].parent;
        if (parent == noParent)
            break;
        const Node &p = d->nodes[parent];
        if (p.type == Type::array) {
            for (quint32 i = 0; i < p.b; ++i) {
                if (d->children[p.a + i] == current) {
                    parts.prepend(u'[' + QString::number(i) + u']');
                    break;
                }
            }
        } else {
            for (quint32 i = 0; i < p.b; ++i) {
                // Compares just the value slots, so a key node adds no step of its own and yields
                // the path of its object.
                if (d->children[p.a + 2 * i + 1] == current) {
                    parts.prepend(u'.' + string(d->children[p.a + 2 * i]));
                    break;
                }
            }
        }
        current = parent;
    }
    QString path = parts.join(QString());
    // The outer path has to come first and the leading dot go afterwards: with list[0] outside and
    // .id inside, dropping the dot earlier would give list[0]id.
    if (d->outer)
        path.prepend(JsonTree(d->outer).codingPath(d->outerNode));
    if (path.startsWith(u'.'))
        path.remove(0, 1);
    return path;
}

QString JsonTree::codingPath(Index node, QAnyStringView key) const
{
    const QString base = codingPath(node);
    // The root's path is empty, and its members are then named without a leading dot.
    return base.isEmpty() ? key.toString() : base + u'.' + key.toString();
}

} // namespace sleevebox
