#pragma once

#include "core/values/decimal.h"
#include "core/values/timestamp.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QUuid>

#include <concepts>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace sleevebox {

// A compact streaming JSON writer (UTF-8, no whitespace) for library files and
// everything that is hashed or compared byte by byte:
// - keys of every object sorted by code point (or kept in written order),
// - "/" written as "\/" (or as itself, for digests other programs recompute),
//   other escapes minimal (", \, control characters),
// - integers as integers, decimals with their own plain digits, doubles in the
//   shortest text that reads back as the same double,
// - dates as seconds since 2001-01-01T00:00:00Z, UUIDs as upper-case text,
//   URLs as their fully encoded text,
// - bytes through a hook (blob references in the library file); without a
//   hook, base64 text.
// Values that JSON cannot hold (NaN or infinite numbers) make the writer fail:
// it writes null in their place and error() names the first one, so callers
// must check error() before using the bytes.
//
// Usage:
//     JsonWriter out;
//     out.beginObject();
//     out.field("title", title);
//     out.optionalField("releaseYear", releaseYear);   // left out when absent
//     out.key("value"); price.encode(out);
//     out.endObject();
//     if (out.error()) ...; QByteArray bytes = out.takeBytes();
//
// value() also takes lists (QList, std::vector), QMap<QString, T> (objects) and
// any type with `void encode(JsonWriter &) const`.
class JsonWriter {
public:
    enum class KeyOrder {
        sorted, // ascending code point order in every object
        asWritten, // the order the encoder wrote them in
    };

    enum class Output {
        text, // the JSON bytes
        // No bytes (bytes() stays empty), only error() exactly as with text: a
        // cheap check that values can be written, nothing escaped or sorted.
        checkOnly,
    };

    // Writes one JSON value for the given bytes.
    using BinaryWriter = std::function<void(JsonWriter &writer, const QByteArray &bytes)>;

    explicit JsonWriter(
        KeyOrder keyOrder = KeyOrder::sorted, BinaryWriter writeBinary = {}, Output output = Output::text);
    ~JsonWriter();
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value; only inside an object.
    void key(QAnyStringView key);

    void writeNull();
    void writeBool(bool value);
    void writeInteger(qint64 value);
    void writeUnsigned(quint64 value);
    void writeDouble(double value);
    void writeDecimal(const Decimal &value);
    void writeString(QAnyStringView value);
    void writeUuid(const QUuid &value);
    void writeUrl(const QUrl &value);
    void writeTimestamp(Timestamp value);
    // Bytes go through the binary hook (or become base64 text).
    void writeBinary(const QByteArray &bytes);

    template <class T> void value(const T &value);

    template <class T> void field(QAnyStringView name, const T &fieldValue)
    {
        key(name);
        value(fieldValue);
    }
    template <class T> void optionalField(QAnyStringView name, const std::optional<T> &fieldValue)
    {
        if (fieldValue)
            field(name, *fieldValue);
    }

    // The elements of `array`, a complete array written by another writer with
    // the same key order, binary hook and output, become elements of the array open
    // here, as if written here; its first failure becomes this writer's unless
    // this one failed before. Lets parts of one large array be written apart.
    void appendElements(JsonWriter &array);

    // "/" in keys and strings written from now on: escaped (the default) or as itself.
    void setEscapesSlash(bool escapes) { m_escapeSlash = escapes; }
    bool escapesSlash() const { return m_escapeSlash; }

    KeyOrder keyOrder() const { return m_keyOrder; }
    Output output() const { return m_checkOnly ? Output::checkOnly : Output::text; }
    const BinaryWriter &binaryWriter() const { return m_writeBinary; }

    // The first value that could not be written, or nothing.
    const std::optional<QString> &error() const { return m_error; }

    // The document so far (complete once every object and array is closed).
    QByteArray bytes() const;
    // The document without a copy; the writer is empty afterwards.
    QByteArray takeBytes();
    // Room for this many bytes of output, so a large document grows its buffer
    // (a fresh mapping, paid in page faults) once instead of doubling it.
    void reserve(qsizetype bytes) { m_out.reserve(bytes); }

    // The output: a QByteArray filled through a plain pointer (no detach check
    // per byte), handed out by takeBytes() without a copy.
    class Buffer {
    public:
        void reserve(qsizetype bytes)
        {
            if (bytes > m_capacity)
                grow(bytes);
        }
        void push_back(char c)
        {
            if (m_size == m_capacity)
                grow(m_size + 1);
            m_data[m_size++] = c;
        }
        void append(const char *data, size_t length)
        {
            if (length == 0)
                return;
            if (m_size + qsizetype(length) > m_capacity)
                grow(m_size + qsizetype(length));
            std::memcpy(m_data + m_size, data, length);
            m_size += qsizetype(length);
        }
        void append(const char *text) { append(text, std::strlen(text)); }
        // Room for `length` more bytes, written through end() and then commit().
        char *end(qsizetype length)
        {
            if (m_size + length > m_capacity)
                grow(m_size + length);
            return m_data + m_size;
        }
        void commit(qsizetype length) { m_size += length; }
        size_t size() const { return size_t(m_size); }
        bool empty() const { return m_size == 0; }
        const char *data() const { return m_data; }
        void resize(size_t size) { m_size = qsizetype(size); } // never grows
        QByteArray take();

    private:
        void grow(qsizetype needed);
        QByteArray m_bytes;
        char *m_data = nullptr;
        qsizetype m_size = 0;
        qsizetype m_capacity = 0;
    };

private:
    struct Member {
        qsizetype keyOffset; // into m_keys
        qsizetype keyLength;
        qsizetype start; // into m_out
        qsizetype end;
    };
    struct Frame {
        bool isObject;
        bool hasValue;
        qsizetype keysStart; // m_keys size when the frame opened
        qsizetype membersStart; // m_members size when the frame opened
    };

    void beforeValue();
    void fail(const QString &reason);
    void appendEscaped(QStringView text);
    void appendEscapedUtf8(const char *data, qsizetype length);
    void sortMembers(const Frame &frame);

    KeyOrder m_keyOrder;
    BinaryWriter m_writeBinary;
    Buffer m_out;
    std::string m_keys; // unescaped UTF-8 keys of the open objects, for sorting
    std::string m_region; // scratch for reordering members
    std::vector<Frame> m_frames;
    std::vector<Member> m_members;
    std::vector<Member> m_sorted; // scratch for reordering members
    bool m_expectValueAfterKey = false;
    bool m_escapeSlash = true;
    bool m_checkOnly = false;
    // Without output, what the bytes would tell: a top-level value was
    // begun, and whether it is an array.
    bool m_topLevelWritten = false;
    bool m_topLevelArray = false;
    std::optional<QString> m_error;
};

namespace detail {
template <class T> struct JsonWriterListTraits : std::false_type { };
template <class U> struct JsonWriterListTraits<QList<U>> : std::true_type { };
template <class U> struct JsonWriterListTraits<std::vector<U>> : std::true_type { };
template <class T> struct JsonWriterMapTraits : std::false_type { };
template <class U> struct JsonWriterMapTraits<QMap<QString, U>> : std::true_type { };
template <class T>
concept JsonEncodable = requires(const T &value, JsonWriter &writer)
{
    value.encode(writer);
};
} // namespace detail

template <class T> void JsonWriter::value(const T &value)
{
    if constexpr (std::is_same_v<T, bool>) {
        writeBool(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        writeInteger(qint64(value));
    } else if constexpr (std::is_integral_v<T>) {
        writeUnsigned(quint64(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        writeDouble(double(value));
    } else if constexpr (std::is_same_v<T, Decimal>) {
        writeDecimal(value);
    } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QStringView>) {
        writeString(QAnyStringView(value));
    } else if constexpr (std::is_same_v<T, QUuid>) {
        writeUuid(value);
    } else if constexpr (std::is_same_v<T, QUrl>) {
        writeUrl(value);
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        writeTimestamp(value);
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        writeBinary(value);
    } else if constexpr (std::is_convertible_v<const T &, QAnyStringView>) {
        writeString(QAnyStringView(value)); // literals, QLatin1StringView, QUtf8StringView
    } else if constexpr (detail::JsonWriterListTraits<T>::value) {
        beginArray();
        for (const auto &element : value)
            this->value(element);
        endArray();
    } else if constexpr (detail::JsonWriterMapTraits<T>::value) {
        beginObject();
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            field(it.key(), it.value());
        endObject();
    } else if constexpr (detail::JsonEncodable<T>) {
        value.encode(*this);
    } else {
        static_assert(sizeof(T) == 0, "JsonWriter::value<T>: no way to write this type");
    }
}

} // namespace sleevebox
