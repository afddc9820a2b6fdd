#pragma once

#include "core/replica/phone_cloud_error.h"

#include <QByteArray>
#include <QString>

namespace sleevebox {

class JsonWriter;
class JsonObjectReader;

// A collection head seen on the server: the snapshot head its head record
// names, the record's generation and its archived server fields as received.
// Made without checks; the replica validates before it records one.
struct PhoneCloudRemoteHead {
    QString head;
    qint64 generation = 0;
    QByteArray serverFields;

    PhoneCloudRemoteHead() = default;
    PhoneCloudRemoteHead(QString head, qint64 generation, QByteArray serverFields)
        : head(std::move(head))
        , generation(generation)
        , serverFields(std::move(serverFields))
    { }

    // invalid unless the head is a valid hash, the generation at least 1 and
    // the server fields 1 to 1,048,576 bytes.
    static std::optional<PhoneCloudError> validate(const PhoneCloudRemoteHead &head);
    static constexpr qsizetype maximumServerFieldsBytes = 1'048'576;

    void encode(JsonWriter &writer) const;
    static PhoneCloudRemoteHead decode(const JsonObjectReader &reader);

    friend bool operator==(const PhoneCloudRemoteHead &, const PhoneCloudRemoteHead &) = default;
};

} // namespace sleevebox
