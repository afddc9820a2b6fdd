#pragma once

#include "core/library/box_observation.h"
#include "core/library/inventory_copy.h"
#include "core/library/storage_layout_error.h"
#include "core/base/result.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

// A stock-take of one saved box: a snapshot of the box at the start and the
// observations made while its copies were taken out.
struct BoxInventoryCheck {
    enum class Status {
        inProgress,
        completed,
        cancelled,
    };

    static constexpr qsizetype maximumNameLength = 80;
    static constexpr qsizetype maximumAddressLength = 9;

    QUuid id;
    QUuid boxID;
    QString boxName; // the box name at the start
    QStringList address; // the address levels followed by the box name
    QList<InventoryCopy> expected; // the box contents at the start
    Timestamp startedAt;
    Status status = Status::inProgress;
    std::optional<Timestamp> endedAt; // absent while in progress
    QList<BoxObservation> observations; // in the order recorded

    // invalid when a stored check breaks one of its rules.
    std::optional<StorageLayoutError> validate() const;

    // The digits of a scanned or typed code: trimmed, only ASCII digits and
    // ASCII white space, 8, 12, 13 or 14 digits; else invalidBarcode.
    static Result<QString, StorageLayoutError> normalizedScan(const QString &text);

    // "endedAt" is left out while absent.
    void encode(JsonWriter &writer) const;
    static BoxInventoryCheck decode(const JsonObjectReader &reader);

    friend bool operator==(const BoxInventoryCheck &a, const BoxInventoryCheck &b);
};

QString toString(BoxInventoryCheck::Status status);
std::optional<BoxInventoryCheck::Status> boxInventoryStatusFromString(QStringView text);

} // namespace sleevebox
