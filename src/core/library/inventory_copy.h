#pragma once

#include "core/model/media_format.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QString>
#include <QUuid>

namespace sleevebox {

class RecordItem;

// A snapshot of one copy, taken when a box inventory check starts or an
// observation is made.
struct InventoryCopy {
    static constexpr qsizetype maximumTextLength = 4000;
    static constexpr qsizetype maximumBarcodeLength = 256;

    QUuid id;
    QString artist;
    QString title;
    MediaFormat format = MediaFormat::vinyl;
    QString barcode;
    QString location;

    // The copy's fields, texts cut to their limits; the barcode is the
    // normalized one, or the original when that is empty.
    static InventoryCopy of(const RecordItem &record);

    // Not digital, texts within their limits.
    bool isWithinLimits() const;

    void encode(JsonWriter &writer) const;
    static InventoryCopy decode(const JsonObjectReader &reader);

    friend bool operator==(const InventoryCopy &a, const InventoryCopy &b);
};

} // namespace sleevebox
