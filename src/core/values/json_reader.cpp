/*
 * Turns nodes of a parsed JSON tree into typed C++ values and throws a CodingError carrying the
 * node's path at the first one that does not fit. A value reader checks the JSON type first, then
 * converts the number text or string. Object readers look members up in the tree and hand back
 * value readers, passing the same options pointer on, so a string pool or binary hook set at the
 * root reaches nested values. The pool is the one piece of state that changes while reading; the
 * readers themselves only hold pointers and a node index.
 */
#include "core/values/json_reader.h"

#include "core/values/text.h"

#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The names carry their article because typeMismatch() puts them into a sentence: "Expected to
// decode Int but found a string instead."
QString describe(JsonTree::Type type)
{
    switch (type) {
    case JsonTree::Type::null:
        return u"null"_s;
    case JsonTree::Type::boolean:
        return u"a boolean"_s;
    case JsonTree::Type::number:
        return u"a number"_s;
    case JsonTree::Type::string:
        return u"a string"_s;
    case JsonTree::Type::array:
        return u"an array"_s;
    case JsonTree::Type::object:
        return u"an object"_s;
    }
    return {};
}

QString latin1(QByteArrayView text)
{
    return QString::fromLatin1(text.data(), text.size());
}

} // namespace

// The coding path is built only here, at the moment of failure, so a successful read does not pay
// for it.
void JsonValueReader::fail(CodingError::Kind kind, const QString &debugDescription) const
{
    throw CodingError(kind, codingPath(), debugDescription);
}

void JsonValueReader::corrupt(const QString &debugDescription, const QString &underlying) const
{
    throw CodingError(CodingError::Kind::dataCorrupted, codingPath(), debugDescription, underlying);
}

void JsonValueReader::typeMismatch(const QString &expected) const
{
    fail(CodingError::Kind::typeMismatch,
        u"Expected to decode "_s + expected + u" but found "_s + describe(type()) + u" instead."_s);
}

// A null node fails here as typeMismatch too. The valueNotFound error for null comes from callers
// that test for it first, such as JsonObjectReader::at() and JsonArrayReader::get().
void JsonValueReader::expectType(JsonTree::Type wanted, const QString &expected) const
{
    if (type() != wanted)
        typeMismatch(expected);
}

// An open-addressing hash table with linear probing. A slot whose text is null is free, and a
// probe that reaches one proves the string is not pooled yet. Entries are never removed one by
// one, so a probe chain has no gaps.
QString JsonStringPool::string(const JsonTree &tree, JsonTree::Index node)
{
    // Long texts (titles, notes) rarely repeat; hashing them would cost more than it saves.
    constexpr qsizetype longest = 48;
    const QByteArrayView utf8 = tree.stringUtf8(node);
    // Empty text stays out of the table, where a null text marks a free slot.
    if (utf8.isEmpty() || utf8.size() > longest)
        return tree.string(node);
    // Keeps the table at most half full, so the probe below always meets a free slot and ends.
    // With 1024 slots, 512 strings fit; the next call computes 2 * 513 = 1026 and doubles the
    // table first. An empty table grows here on first use, before the mask is taken.
    if (2 * (m_used + 1) > qsizetype(m_slots.size()))
        grow();
    const size_t hash = qHash(utf8);
    // Works as a modulo only because the size is a power of two: grow() starts at 1024 and
    // doubles.
    const size_t mask = m_slots.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot &slot = m_slots[at];
        if (slot.text.isNull()) {
            slot.text = tree.string(node);
            slot.hash = hash;
            ++m_used;
            return slot.text;
        }
        // The stored hash is compared first, so the text comparison between UTF-8 and UTF-16 runs
        // only for likely matches.
        if (slot.hash == hash && QAnyStringView::equal(QUtf8StringView(utf8), QStringView(slot.text)))
            return slot.text;
    }
}

void JsonStringPool::grow()
{
    // Room for the distinct short strings of a block of records at the first
    // step, so few tables are dropped on the way.
    const size_t size = m_slots.empty() ? 1024 : 2 * m_slots.size();
    std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
    const size_t mask = m_slots.size() - 1;
    // Slot positions depend on the mask, so every string is placed again, using its saved hash.
    // The strings are already distinct, so a free slot is all that is looked for, and m_used stays
    // as it was.
    for (Slot &slot : old) {
        if (slot.text.isNull())
            continue;
        size_t at = slot.hash & mask;
        while (!m_slots[at].text.isNull())
            at = (at + 1) & mask;
        m_slots[at] = std::move(slot);
    }
}

// toObject() and toArray() call this before handing out a reader. JsonArrayReader::get() avoids
// the error by expanding a deferred element into its own tree first.
void JsonValueReader::requireExpanded() const
{
    // A deferred element read in place would look empty; fail loudly instead.
    if (m_tree->isDeferred(m_node))
        corrupt(u"A deferred element was read without being expanded."_s);
}

bool JsonValueReader::toBool() const
{
    expectType(JsonTree::Type::boolean, u"Bool"_s);
    return m_tree->boolValue(m_node);
}

// Integer text is parsed directly; text with a fraction or exponent goes through Decimal, which
// keeps it exact where a double could round. So 1e3 gives 1000, while 1.5 and an integer beyond 64
// bits give nothing.
std::optional<qint64> JsonValueReader::wholeNumber() const
{
    if (type() != JsonTree::Type::number)
        return std::nullopt;
    const QByteArrayView text = m_tree->numberText(m_node);
    if (m_tree->isIntegerText(m_node)) {
        qint64 value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec == std::errc() && result.ptr == text.data() + text.size())
            return value;
    } else if (auto exact = Decimal::fromJsonNumber(text)) {
        // 1.0 or 1e3 are whole numbers written another way.
        if (auto whole = exact->toInt64())
            return *whole;
    }
    return std::nullopt;
}

// A number such as 1.5 has the right JSON type, so it ends as dataCorrupted, not typeMismatch.
qint64 JsonValueReader::toInt64() const
{
    expectType(JsonTree::Type::number, u"Int"_s);
    if (const auto value = wholeNumber())
        return *value;
    corrupt(u"Parsed JSON number <"_s + latin1(m_tree->numberText(m_node)) + u"> does not fit in Int."_s);
}

// Narrows in two steps: 2147483648 passes toInt64() and is refused here, before the cast could
// change its value.
int JsonValueReader::toInt() const
{
    const qint64 value = toInt64();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        corrupt(u"Parsed JSON number <"_s + QString::number(value) + u"> does not fit in Int32."_s);
    return int(value);
}

double JsonValueReader::toDouble() const
{
    expectType(JsonTree::Type::number, u"Double"_s);
    const QByteArrayView text = m_tree->numberText(m_node);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc())
        return value;
    // Out of range: too small reads as zero, too large cannot be held.
    const qsizetype exponentAt = std::max(text.indexOf('e'), text.indexOf('E'));
    if (exponentAt >= 0 && exponentAt + 1 < text.size() && text[exponentAt + 1] == '-')
        return text.startsWith('-') ? -0.0 : 0.0;
    corrupt(u"Parsed JSON number <"_s + latin1(text) + u"> does not fit in Double."_s);
}

// The digits go from text to Decimal without passing through a double, so 0.1 stays exactly 0.1.
Decimal JsonValueReader::toDecimal() const
{
    expectType(JsonTree::Type::number, u"Decimal"_s);
    const QByteArrayView text = m_tree->numberText(m_node);
    if (auto value = Decimal::fromJsonNumber(text))
        return *value;
    corrupt(u"Parsed JSON number <"_s + latin1(text) + u"> does not fit in Decimal."_s);
}

QString JsonValueReader::toString() const
{
    expectType(JsonTree::Type::string, u"String"_s);
    if (m_options && m_options->strings)
        return m_options->strings->string(*m_tree, m_node);
    return m_tree->string(m_node);
}

QUuid JsonValueReader::toUuid() const
{
    const QString text = toString();
    if (auto uuid = Text::parseUuid(text))
        return *uuid;
    corrupt(u"Attempted to decode UUID from invalid UUID string."_s);
}

// No scheme is asked for, so a relative reference that QUrl can parse is accepted.
QUrl JsonValueReader::parsedUrl(const QString &text) const
{
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        corrupt(u"Invalid URL string."_s);
    return url;
}

QUrl JsonValueReader::toUrl() const
{
    return parsedUrl(toString());
}

QString JsonValueReader::toUrlText() const
{
    QString text = toString();
    QString written = parsedUrl(text).toString(QUrl::FullyEncoded);
    // Returning the text that was read keeps a pooled string shared; the rewritten one would be
    // separate storage.
    return written == text ? text : written;
}

Timestamp JsonValueReader::toTimestamp() const
{
    static const QString invalid = u"Invalid stored date."_s;
    switch (type()) {
    case JsonTree::Type::number: {
        const QByteArrayView text = m_tree->numberText(m_node);
        double seconds = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The range is checked before the value is returned, so a number that parses but lies
        // outside the stored range fails like malformed text.
        if (result.ec != std::errc() || !Timestamp(seconds).isInStoredRange())
            corrupt(invalid);
        return Timestamp(seconds);
    }
    case JsonTree::Type::string:
        if (auto timestamp = Timestamp::fromIso8601(m_tree->string(m_node)))
            return *timestamp;
        corrupt(invalid);
    default:
        typeMismatch(u"String"_s);
    }
}

// The hook runs before any type check, so it can accept JSON other than a string. Without it, the
// base64 text is read straight from the tree and bypasses the string pool.
QByteArray JsonValueReader::toBinary() const
{
    if (m_options && m_options->readBinary)
        return m_options->readBinary(*this);
    expectType(JsonTree::Type::string, u"Data"_s);
    const QByteArrayView text = m_tree->stringUtf8(m_node);
    // Without the abort flag, Qt would skip invalid characters and return altered bytes instead of
    // an error.
    auto decoded
        = QByteArray::fromBase64Encoding(QByteArray(text.data(), text.size()), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        corrupt(u"Encountered Data is not valid Base64."_s);
    return std::move(decoded.decoded);
}

JsonObjectReader JsonValueReader::toObject() const
{
    expectType(JsonTree::Type::object, u"Object"_s);
    requireExpanded();
    return JsonObjectReader(m_tree, m_node, m_options);
}

JsonArrayReader JsonValueReader::toArray() const
{
    expectType(JsonTree::Type::array, u"Array"_s);
    requireExpanded();
    return JsonArrayReader(m_tree, m_node, m_options);
}

QByteArrayView JsonValueReader::numberText() const
{
    expectType(JsonTree::Type::number, u"a number"_s);
    return m_tree->numberText(m_node);
}

// Null and absent look the same to the caller, which is what gives optional() and value() their
// tolerance.
std::optional<JsonValueReader> JsonObjectReader::find(QAnyStringView key) const
{
    const auto member = m_tree->findMember(m_node, key);
    if (!member || m_tree->type(*member) == JsonTree::Type::null)
        return std::nullopt;
    return JsonValueReader(m_tree, *member, m_options);
}

JsonValueReader JsonObjectReader::at(QAnyStringView key, const QString &expected) const
{
    const auto member = m_tree->findMember(m_node, key);
    // An absent member has no node of its own, so its path is made from the object's node and the
    // key; a null member has one and uses it.
    if (!member)
        throw CodingError(CodingError::Kind::keyNotFound, m_tree->codingPath(m_node, key),
            u"No value associated with key \""_s + key.toString() + u"\"."_s);
    if (m_tree->type(*member) == JsonTree::Type::null)
        throw CodingError(CodingError::Kind::valueNotFound, m_tree->codingPath(*member),
            u"Expected "_s + expected + u" value but found null instead."_s);
    return JsonValueReader(m_tree, *member, m_options);
}

QString JsonObjectReader::keyAt(qsizetype position) const
{
    return m_tree->string(m_tree->memberKey(m_node, quint32(position)));
}

// Unlike find(), this hands out null members as they are, so callers that walk an object must test
// for null themselves.
JsonValueReader JsonObjectReader::valueAt(qsizetype position) const
{
    return JsonValueReader(m_tree, m_tree->memberValue(m_node, quint32(position)), m_options);
}

QStringList JsonObjectReader::keys() const
{
    QStringList result;
    const qsizetype count = size();
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(keyAt(i));
    return result;
}

// The path comes from the key alone, so this can also report a key that the object does not
// contain.
void JsonObjectReader::corrupt(QAnyStringView key, const QString &debugDescription, const QString &underlying) const
{
    throw CodingError(CodingError::Kind::dataCorrupted, m_tree->codingPath(m_node, key), debugDescription, underlying);
}

void JsonObjectReader::corrupt(const QString &debugDescription, const QString &underlying) const
{
    throw CodingError(CodingError::Kind::dataCorrupted, codingPath(), debugDescription, underlying);
}

} // namespace sleevebox
