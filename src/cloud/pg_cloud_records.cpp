/*
 * Converts between the JSON kept in the cloud rows and the replica's values, in both directions.
 * Readers go through readExactly(), which limits the size and demands an exact set of keys, and
 * then check the values before returning them. The change tag ties reading to saving: receipt()
 * packs a row's tag into the server fields, and headSave() later unpacks it as the tag the row
 * must still have. The functions keep no state, and faults come back as error values.
 */
#include "cloud/pg_cloud_records.h"

#include "core/replica/phone_cloud_snapshot.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox::PgCloudRecords {

namespace {

// Reads a JSON object whose keys are exactly `keys`; nothing for anything else.
template <class F>
auto readExactly(const QByteArray &bytes, std::initializer_list<QStringView> keys, F read)
    -> std::optional<std::invoke_result_t<F, const JsonObjectReader &>>
{
    // The size is checked before decoding, so oversized input costs no parsing.
    if (bytes.isEmpty() || bytes.size() > maximumFieldsBytes)
        return std::nullopt;
    auto decoded = decodeJsonWith(bytes, [&](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        // An equal count together with each expected key being present means there is no room for
        // an extra key.
        if (object.size() != qsizetype(keys.size()))
            root.corrupt(u"unexpected keys"_s);
        for (QStringView key : keys) {
            if (!object.contains(key))
                root.corrupt(u"missing key"_s);
        }
        return read(object);
    });
    // The decoder's reason is dropped here; the callers report invalid instead.
    if (!decoded)
        return std::nullopt;
    return std::move(*decoded);
}

std::optional<qint64> wholeNumber(const JsonObjectReader &object, QStringView key)
{
    return object.at(key).wholeNumber();
}

} // namespace

QByteArray headFields(const HeadValue &value)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("generation", value.generation);
    writer.field("protocolVersion", protocolVersion);
    writer.field("snapshot", value.head);
    writer.endObject();
    return writer.takeBytes();
}

namespace {

PhoneCloudResult<HeadValue> validateHeadFields(const QByteArray &fields)
{
    struct Read {
        std::optional<qint64> version;
        std::optional<qint64> generation;
        std::optional<QString> snapshot;
    };
    const auto read
        = readExactly(fields, { u"generation", u"protocolVersion", u"snapshot" }, [](const JsonObjectReader &object) {
              Read values;
              values.version = wholeNumber(object, u"protocolVersion");
              values.generation = wholeNumber(object, u"generation");
              const JsonValueReader snapshot = object.at(u"snapshot");
              // A snapshot of another type is left empty instead of failing the decoding, so the
              // version is judged first: version 2 with a numeric snapshot reads as unsupported,
              // not invalid.
              if (snapshot.type() == JsonTree::Type::string)
                  values.snapshot = snapshot.toString();
              return values;
          });
    if (!read)
        return PhoneCloudError::invalid;
    // Judged before the other values, since another protocol version may give them another
    // meaning. An empty optional also compares unequal, so a version without a value ends here
    // too.
    if (read->version != protocolVersion)
        return PhoneCloudError::unsupported;
    if (!read->snapshot || !PhoneCloudSnapshot::validHash(*read->snapshot) || !read->generation
        || *read->generation < 1)
        return PhoneCloudError::invalid;
    return HeadValue { *read->snapshot, *read->generation };
}

} // namespace

PhoneCloudResult<HeadValue> validateHead(QStringView type, const QByteArray &fields)
{
    if (type != headType)
        return PhoneCloudError::unsupported;
    return validateHeadFields(fields);
}

PhoneCloudResult<HeadValue> validateRestorePoint(QStringView type, const QByteArray &fields)
{
    if (type != restorePointType)
        return PhoneCloudError::unsupported;
    return validateHeadFields(fields);
}

QByteArray serverFields(qint64 changeTag)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("changeTag", changeTag);
    writer.field("name", headName.toString());
    writer.field("type", headType.toString());
    writer.field("zone", collectionZone.toString());
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<qint64> changeTag(const QByteArray &fields)
{
    // The result is an optional within an optional: the outer one is empty when the bytes do not
    // have the expected form, the inner one when the tag holds no whole number.
    const auto tag = readExactly(fields, { u"changeTag", u"name", u"type", u"zone" },
        [](const JsonObjectReader &object) { return wholeNumber(object, u"changeTag"); });
    // Only bytes we wrote ourselves: the identity and the form must match exactly.
    if (!tag || !*tag || **tag < 1 || serverFields(**tag) != fields)
        return PhoneCloudError::invalid;
    return **tag;
}

PhoneCloudResult<HeadSave> headSave(const QString &head, qint64 generation, const std::optional<QString> &baseHead,
    const std::optional<QByteArray> &serverFields)
{
    if (!PhoneCloudSnapshot::validHash(head) || generation < 1)
        return PhoneCloudError::invalid;
    HeadSave save { headFields({ head, generation }), std::nullopt };
    // No server fields means no head has been stored yet: only generation 1 without a base head
    // fits, and expectedTag stays empty.
    if (!serverFields) {
        if (generation != 1 || baseHead)
            return PhoneCloudError::invalid;
        return save;
    }
    // Replacing a stored head needs a later generation and a valid base head. The size limit is
    // applied before changeTag() parses the bytes.
    if (generation == 1 || !baseHead || !PhoneCloudSnapshot::validHash(*baseHead) || serverFields->isEmpty()
        || serverFields->size() > PhoneCloudRemoteHead::maximumServerFieldsBytes)
        return PhoneCloudError::invalid;
    PhoneCloudResult<qint64> tag = changeTag(*serverFields);
    if (!tag)
        return tag.error();
    // The save should go through only while the row still has this tag, so a head written by
    // another device in between is not overwritten.
    save.expectedTag = *tag;
    return save;
}

PhoneCloudResult<PhoneCloudRemoteHead> receipt(QStringView type, const QByteArray &fields, qint64 changeTag)
{
    PhoneCloudResult<HeadValue> value = validateHead(type, fields);
    if (!value)
        return value.error();
    if (changeTag < 1)
        return PhoneCloudError::invalid;
    // Here `changeTag` is the parameter, not the function of that name. Tags below 1 were refused
    // above because changeTag() would refuse them when the fields are read back.
    return PhoneCloudRemoteHead(value->head, value->generation, serverFields(changeTag));
}

QByteArray encodeCursor(const RecoveryCursor &cursor)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("createdAt", cursor.createdAt);
    writer.field("head", cursor.head);
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<RecoveryCursor> decodeCursor(const QByteArray &bytes)
{
    if (bytes.size() > maximumCursorBytes)
        return PhoneCloudError::invalid;
    const auto cursor = readExactly(bytes, { u"createdAt", u"head" }, [](const JsonObjectReader &object) {
        return RecoveryCursor { object.required<double>(u"createdAt"), object.required<QString>(u"head") };
    });
    // Empty bytes are already refused by readExactly(). The finite test is needed beside the sign
    // test, because NaN and positive infinity both pass "not below 0".
    if (!cursor || !std::isfinite(cursor->createdAt) || cursor->createdAt < 0
        || !PhoneCloudSnapshot::validHash(cursor->head))
        return PhoneCloudError::invalid;
    return *cursor;
}

} // namespace sleevebox::PgCloudRecords
