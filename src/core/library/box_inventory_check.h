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

class RecordItem;
struct SavedBox;
class BoxAddress;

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

    // A check must not grow without bound: one unregistered barcode could be
    // recorded again and again. At most ten times the box's capacity, and never
    // more than 5,000, observations per check.
    static constexpr qsizetype observationsPerCapacity = 10;
    static constexpr qsizetype maximumObservations = 5000;
    static qsizetype observationLimit(qint64 capacity);
    // Closed checks kept per box; the oldest go first.
    static constexpr qsizetype maximumClosedChecksPerBox = 50;

    // A new check in progress with a snapshot of the box's contents at `at`;
    // invalid for an invalid box, an address of another box or a bad address,
    // records with repeated ids, or a date that is not finite.
    static Result<BoxInventoryCheck, StorageLayoutError> start(const QUuid &id, const SavedBox &box,
        const std::optional<BoxAddress> &address, const QList<RecordItem> &records, Timestamp at);

    // invalid when a stored check breaks one of its rules.
    std::optional<StorageLayoutError> validate() const;

    // The observations of expected copies, of copies from elsewhere and without
    // a copy, in observation order; the expected copies never identified.
    QList<BoxObservation> found() const;
    QList<BoxObservation> misplaced() const;
    QList<BoxObservation> unregistered() const;
    QList<InventoryCopy> missing() const;
    // Whether some observation identified the copy.
    bool hasObserved(const QUuid &copyID) const;

    // Whether `box` (none when it is gone) still holds exactly the snapshot:
    // same id and name, and the same contents in the same order.
    bool matchesCurrentContents(const std::optional<SavedBox> &box, const QList<RecordItem> &records) const;

    // Appends one observation of `copy` (none: an unregistered item) scanned as
    // `barcode` (empty: picked by hand). Its date is never before the previous one.
    std::optional<StorageLayoutError> observe(
        const QString &barcode, const std::optional<RecordItem> &copy, Timestamp at);
    // Closes the check; the end date is never before the last observation.
    std::optional<StorageLayoutError> finish(bool cancelled, Timestamp at);

    // The digits of a scanned or typed code: trimmed, only ASCII digits and
    // ASCII white space, 8, 12, 13 or 14 digits; else invalidBarcode.
    static Result<QString, StorageLayoutError> normalizedScan(const QString &text);
    // The records, in their order, that are not digital and whose barcode shares
    // a variant with the scan's digits (a 12-digit code matches its 13-digit
    // form with a leading 0, and the reverse).
    static Result<QList<RecordItem>, StorageLayoutError> candidates(
        const QString &text, const QList<RecordItem> &records);

    // "endedAt" is left out while absent.
    void encode(JsonWriter &writer) const;
    static BoxInventoryCheck decode(const JsonObjectReader &reader);

    friend bool operator==(const BoxInventoryCheck &a, const BoxInventoryCheck &b);
};

QString toString(BoxInventoryCheck::Status status);
std::optional<BoxInventoryCheck::Status> boxInventoryStatusFromString(QStringView text);

} // namespace sleevebox
