#pragma once

#include "core/values/coding_error.h"
#include "core/values/decimal.h"
#include "core/values/json_tree.h"
#include "core/values/timestamp.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Typed reading of JSON with coding paths in every error.
//
// Decoders are plain functions over the readers below and throw CodingError
// (kind, coding path, description) at the first fault; decodeJson() and
// decodeJsonWith() catch it at the top and return a CodingResult. So a
// 40-field decoder reads as 40 lines:
//
//     static RecordItem decode(const JsonObjectReader &in) {
//         ...
//         record.id = in.required<QUuid>("id");
//         record.matrixRunout = in.value<QString>("matrixRunout", QString());
//         record.releaseYear = in.optional<qint64>("releaseYear");
//         record.format = in.requiredEnum("format", mediaFormatFromString);
//         record.value = in.required<PriceRange>("value");   // PriceRange::decode(const JsonObjectReader &)
//         if (!valid) in.corrupt("photos", u"..."_s);        // dataCorrupted at "...photos"
//     }
//
// Rules every reader follows: a required key that is absent is keyNotFound, one
// that is null is valueNotFound; optional and defaulted keys treat null like an
// absent key; unknown keys are ignored; a value of another JSON type is
// typeMismatch; a value of the right type that cannot be used (a bad UUID, an
// integer out of range, an unknown enumeration text) is dataCorrupted.
//
// Types read by as<T>() / required<T>() / optional<T>() / value<T>():
// bool, int, qint64, double, Decimal (exact digits), QString, QUuid (strict),
// QUrl (must parse), Timestamp (the library date rule), QByteArray (bytes, via
// the options' readBinary hook or else base64 text), the readers themselves,
// QList<T> / std::vector<T> (arrays), QMap<QString, T> (objects), and any type
// with a static T::decode(const JsonObjectReader &) or
// T::decode(const JsonValueReader &).
//
// Readers refer into a JsonTree and must not outlive it.

namespace sleevebox {

class JsonValueReader;
class JsonObjectReader;
class JsonArrayReader;

// Hands out one shared QString for equal short strings, so values that repeat
// (genres, roles, labels, track positions) are stored once. Used from one
// thread at a time.
//
// The pooled strings are their own keys (looked up by the hash of the UTF-8
// text read), so a pool allocates nothing per string besides the string kept:
// key copies freed with the pool would leave small holes between the strings
// that last.
class JsonStringPool {
public:
    QString string(const JsonTree &tree, JsonTree::Index node);

private:
    struct Slot {
        QString text;
        size_t hash = 0;
    };
    void grow();

    std::vector<Slot> m_slots;
    qsizetype m_used = 0;
};

struct JsonReadOptions {
    // Turns a stored bytes value (whatever JSON the writer's binary hook wrote)
    // into bytes; throws CodingError when it cannot. Unset: base64 text only.
    std::function<QByteArray(const JsonValueReader &value)> readBinary;
    // Where strings are shared; unset, each string read is its own.
    JsonStringPool *strings = nullptr;
    // Told of source bytes that decoding no longer needs (elements of a
    // deferred list, read and decoded), so their owner may release them.
    std::function<void(QByteArrayView consumed)> consumed;
};

namespace detail {
template <class T> struct JsonListTraits : std::false_type { };
template <class U> struct JsonListTraits<QList<U>> : std::true_type {
    using Element = U;
};
template <class U> struct JsonListTraits<std::vector<U>> : std::true_type {
    using Element = U;
};
template <class T> struct JsonMapTraits : std::false_type { };
template <class U> struct JsonMapTraits<QMap<QString, U>> : std::true_type {
    using Element = U;
};
template <class T>
concept JsonObjectDecodable = requires(const JsonObjectReader &reader)
{
    {
        T::decode(reader)
        } -> std::convertible_to<T>;
};
template <class T>
concept JsonValueDecodable = requires(const JsonValueReader &reader)
{
    {
        T::decode(reader)
        } -> std::convertible_to<T>;
};
template <class T> QString jsonTypeName();
} // namespace detail

// One value of the tree: any JSON type.
class JsonValueReader {
public:
    JsonValueReader(const JsonTree *tree, JsonTree::Index node, const JsonReadOptions *options = nullptr)
        : m_tree(tree)
        , m_node(node)
        , m_options(options)
    { }

    JsonTree::Type type() const { return m_tree->type(m_node); }
    bool isNull() const { return type() == JsonTree::Type::null; }
    QString codingPath() const { return m_tree->codingPath(m_node); }
    const JsonTree *tree() const { return m_tree; }
    JsonTree::Index node() const { return m_node; }
    const JsonReadOptions *options() const { return m_options; }

    bool toBool() const;
    // A number that is a whole 64-bit integer, or nothing; never throws, so
    // tolerant readers build no coding path for values they skip.
    std::optional<qint64> wholeNumber() const;
    int toInt() const;
    qint64 toInt64() const;
    double toDouble() const;
    Decimal toDecimal() const;
    QString toString() const;
    QUuid toUuid() const;
    QUrl toUrl() const;
    // The text of a URL that toUrl() accepts, as QUrl writes it back fully
    // encoded: the text read when it already is, so no second copy is made.
    QString toUrlText() const;
    // The library date rule: a number of seconds since 2001-01-01T00:00:00Z within
    // the years 1 to 9999, or ISO 8601 text as Timestamp::fromIso8601 reads it;
    // anything else fails with dataCorrupted "Invalid stored date.".
    Timestamp toTimestamp() const;
    QByteArray toBinary() const;
    JsonObjectReader toObject() const;
    JsonArrayReader toArray() const;
    // A number exactly as written (typeMismatch for other types).
    QByteArrayView numberText() const;

    template <class T> T as() const;

    // Throws a CodingError at this value's path.
    [[noreturn]] void fail(CodingError::Kind kind, const QString &debugDescription) const;
    [[noreturn]] void corrupt(const QString &debugDescription, const QString &underlying = {}) const;
    // typeMismatch: "Expected to decode <expected> but found <actual> instead."
    [[noreturn]] void typeMismatch(const QString &expected) const;

private:
    void expectType(JsonTree::Type type, const QString &expected) const;
    void requireExpanded() const;
    QUrl parsedUrl(const QString &text) const;

    const JsonTree *m_tree;
    JsonTree::Index m_node;
    const JsonReadOptions *m_options;
};

// A JSON object read by key.
class JsonObjectReader {
public:
    JsonObjectReader(const JsonTree *tree, JsonTree::Index node, const JsonReadOptions *options = nullptr)
        : m_tree(tree)
        , m_node(node)
        , m_options(options)
    { }

    QString codingPath() const { return m_tree->codingPath(m_node); }
    JsonValueReader asValue() const { return JsonValueReader(m_tree, m_node, m_options); }

    // Present and not null.
    bool contains(QAnyStringView key) const { return find(key).has_value(); }
    std::optional<JsonValueReader> find(QAnyStringView key) const;
    // The value of a required key: keyNotFound when absent, valueNotFound when null.
    JsonValueReader at(QAnyStringView key, const QString &expected = QStringLiteral("a value")) const;

    template <class T> T required(QAnyStringView key) const
    {
        return at(key, detail::jsonTypeName<T>()).template as<T>();
    }
    // Absent or null gives nothing.
    template <class T> std::optional<T> optional(QAnyStringView key) const
    {
        if (auto found = find(key))
            return found->template as<T>();
        return std::nullopt;
    }
    // Absent or null gives the fallback (a "tolerant" key).
    template <class T> T value(QAnyStringView key, T fallback) const
    {
        if (auto found = find(key))
            return found->template as<T>();
        return fallback;
    }

    JsonObjectReader object(QAnyStringView key) const { return required<JsonObjectReader>(key); }
    JsonArrayReader array(QAnyStringView key) const;

    // Enumerations by raw text: fromString is e.g. `std::optional<MediaFormat> (QStringView)`;
    // a text it refuses is dataCorrupted.
    template <class F> auto requiredEnum(QAnyStringView key, F fromString) const
    {
        return enumFrom(at(key, QStringLiteral("String")), fromString);
    }
    template <class F>
    auto optionalEnum(QAnyStringView key, F fromString) const
        -> std::optional<typename std::invoke_result_t<F, QStringView>::value_type>
    {
        if (auto found = find(key))
            return enumFrom(*found, fromString);
        return std::nullopt;
    }
    template <class E, class F> E enumValue(QAnyStringView key, E fallback, F fromString) const
    {
        if (auto found = find(key))
            return enumFrom(*found, fromString);
        return fallback;
    }

    // Member access in document order.
    qsizetype size() const { return qsizetype(m_tree->childCount(m_node)); }
    QString keyAt(qsizetype position) const;
    JsonValueReader valueAt(qsizetype position) const;
    QStringList keys() const;

    // dataCorrupted at the path of a key of this object, or of the object itself.
    [[noreturn]] void corrupt(
        QAnyStringView key, const QString &debugDescription, const QString &underlying = {}) const;
    [[noreturn]] void corrupt(const QString &debugDescription, const QString &underlying = {}) const;

private:
    template <class F> static auto enumFrom(const JsonValueReader &value, F fromString)
    {
        const QString text = value.toString();
        auto result = fromString(QStringView(text));
        if (!result)
            value.corrupt(QStringLiteral("Cannot initialize from invalid value \"") + text + QStringLiteral("\"."));
        return *result;
    }

    const JsonTree *m_tree;
    JsonTree::Index m_node;
    const JsonReadOptions *m_options;
};

// A JSON array read by position.
class JsonArrayReader {
public:
    JsonArrayReader(const JsonTree *tree, JsonTree::Index node, const JsonReadOptions *options = nullptr)
        : m_tree(tree)
        , m_node(node)
        , m_options(options)
    { }

    QString codingPath() const { return m_tree->codingPath(m_node); }
    JsonValueReader asValue() const { return JsonValueReader(m_tree, m_node, m_options); }

    qsizetype size() const { return qsizetype(m_tree->childCount(m_node)); }
    bool isEmpty() const { return size() == 0; }
    JsonValueReader at(qsizetype position) const
    {
        return JsonValueReader(m_tree, m_tree->element(m_node, quint32(position)), m_options);
    }
    // Element `position`; null is valueNotFound. An element that
    // JsonTree::parseDeferring() kept as bytes is parsed here and its tree
    // released once decoded; readers of it can't outlive this call, so read
    // such lists with get() or as<QList<T>>(), never at().
    template <class T> T get(qsizetype position) const
    {
        const JsonTree::Index node = m_tree->element(m_node, quint32(position));
        if constexpr (!std::is_same_v<T, JsonValueReader> && !std::is_same_v<T, JsonObjectReader>
            && !std::is_same_v<T, JsonArrayReader>) {
            if (m_tree->isDeferred(node)) {
                const JsonTree element = m_tree->expanded(node);
                return JsonValueReader(&element, 0, m_options).template as<T>();
            }
        }
        const JsonValueReader value(m_tree, node, m_options);
        if (value.isNull())
            value.fail(CodingError::Kind::valueNotFound,
                QStringLiteral("Expected ") + detail::jsonTypeName<T>()
                    + QStringLiteral(" value but found null instead."));
        return value.template as<T>();
    }
    template <class T> QList<T> toList() const
    {
        QList<T> result;
        const qsizetype count = size();
        result.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            result.append(get<T>(i));
        return result;
    }

    [[noreturn]] void corrupt(const QString &debugDescription, const QString &underlying = {}) const
    {
        asValue().corrupt(debugDescription, underlying);
    }

private:
    const JsonTree *m_tree;
    JsonTree::Index m_node;
    const JsonReadOptions *m_options;
};

inline JsonArrayReader JsonObjectReader::array(QAnyStringView key) const
{
    return required<JsonArrayReader>(key);
}

namespace detail {
template <class T> QString jsonTypeName()
{
    if constexpr (std::is_same_v<T, bool>)
        return QStringLiteral("Bool");
    else if constexpr (std::is_integral_v<T>)
        return QStringLiteral("Int");
    else if constexpr (std::is_floating_point_v<T>)
        return QStringLiteral("Double");
    else if constexpr (std::is_same_v<T, Decimal>)
        return QStringLiteral("Decimal");
    else if constexpr (std::is_same_v<T, QString>)
        return QStringLiteral("String");
    else if constexpr (std::is_same_v<T, QUuid>)
        return QStringLiteral("UUID");
    else if constexpr (std::is_same_v<T, QUrl>)
        return QStringLiteral("URL");
    else if constexpr (std::is_same_v<T, Timestamp>)
        return QStringLiteral("Date");
    else if constexpr (std::is_same_v<T, QByteArray>)
        return QStringLiteral("Data");
    else if constexpr (std::is_same_v<T, JsonArrayReader> || JsonListTraits<T>::value)
        return QStringLiteral("Array");
    else if constexpr (std::is_same_v<T, JsonValueReader>)
        return QStringLiteral("a value");
    else
        return QStringLiteral("Object");
}
} // namespace detail

template <class T> T JsonValueReader::as() const
{
    if constexpr (std::is_same_v<T, JsonValueReader>) {
        return *this;
    } else if constexpr (std::is_same_v<T, bool>) {
        return toBool();
    } else if constexpr (std::is_same_v<T, int>) {
        return toInt();
    } else if constexpr (std::is_same_v<T, qint64>) {
        return toInt64();
    } else if constexpr (std::is_same_v<T, double>) {
        return toDouble();
    } else if constexpr (std::is_same_v<T, Decimal>) {
        return toDecimal();
    } else if constexpr (std::is_same_v<T, QString>) {
        return toString();
    } else if constexpr (std::is_same_v<T, QUuid>) {
        return toUuid();
    } else if constexpr (std::is_same_v<T, QUrl>) {
        return toUrl();
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        return toTimestamp();
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        return toBinary();
    } else if constexpr (std::is_same_v<T, JsonObjectReader>) {
        return toObject();
    } else if constexpr (std::is_same_v<T, JsonArrayReader>) {
        return toArray();
    } else if constexpr (detail::JsonListTraits<T>::value) {
        using Element = typename detail::JsonListTraits<T>::Element;
        const JsonArrayReader array = toArray();
        T result;
        const qsizetype count = array.size();
        result.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            result.push_back(array.template get<Element>(i));
        return result;
    } else if constexpr (detail::JsonMapTraits<T>::value) {
        using Element = typename detail::JsonMapTraits<T>::Element;
        const JsonObjectReader object = toObject();
        T result;
        for (qsizetype i = 0; i < object.size(); ++i) {
            const JsonValueReader value = object.valueAt(i);
            if (value.isNull())
                value.fail(CodingError::Kind::valueNotFound,
                    QStringLiteral("Expected ") + detail::jsonTypeName<Element>()
                        + QStringLiteral(" value but found null instead."));
            result.insert(object.keyAt(i), value.template as<Element>());
        }
        return result;
    } else if constexpr (detail::JsonObjectDecodable<T>) {
        return T::decode(toObject());
    } else if constexpr (detail::JsonValueDecodable<T>) {
        return T::decode(*this);
    } else {
        static_assert(sizeof(T) == 0, "JsonValueReader::as<T>: no way to read this type");
    }
}

// Parses bytes and runs a decoder on the root value; any CodingError thrown
// inside (or a syntax error) becomes the error of the result. The tree is held
// to the node budget of the bytes, so dense input costs a few times its size.
template <class F>
auto decodeJsonWith(const QByteArray &bytes, F &&decodeRoot, const JsonReadOptions &options = {})
    -> CodingResult<std::invoke_result_t<F, const JsonValueReader &>>
{
    using Result = CodingResult<std::invoke_result_t<F, const JsonValueReader &>>;
    auto tree = JsonTree::parse(bytes, JsonTree::nodeBudget(bytes.size()));
    if (!tree)
        return Result(tree.error());
    try {
        return Result(std::invoke(std::forward<F>(decodeRoot), JsonValueReader(&tree.value(), 0, &options)));
    } catch (const CodingError &error) {
        return Result(error);
    }
}

// The same over an already parsed tree.
template <class F>
auto decodeJsonWith(const JsonTree &tree, F &&decodeRoot, const JsonReadOptions &options = {})
    -> CodingResult<std::invoke_result_t<F, const JsonValueReader &>>
{
    using Result = CodingResult<std::invoke_result_t<F, const JsonValueReader &>>;
    try {
        return Result(std::invoke(std::forward<F>(decodeRoot), JsonValueReader(&tree, 0, &options)));
    } catch (const CodingError &error) {
        return Result(error);
    }
}

template <class T> CodingResult<T> decodeJson(const QByteArray &bytes, const JsonReadOptions &options = {})
{
    return decodeJsonWith(
        bytes, [](const JsonValueReader &root) { return root.template as<T>(); }, options);
}

} // namespace sleevebox
