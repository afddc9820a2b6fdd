#pragma once

#include "core/lookup/lookup_candidate.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/lookup_source.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One barcode scanned on the phone, waiting for a lookup, a choice or removal.
struct PhoneScan {
    enum class Status { waiting, needsChoice, failed, saved, checked };

    QUuid id; // a copy made from the scan takes this id
    QString barcode; // normalised digits
    Timestamp capturedAt;
    Status status = Status::waiting;
    QList<LookupCandidate> candidates; // at most 100, unique ids
    std::optional<QString> message;
    std::optional<QString> manualSearch;
    std::optional<LookupSource> lookupSource;
    std::optional<QUuid> batchID;
    std::optional<bool> localOnly; // an in-shop check; absent counts as false

    PhoneScan() = default;
    // Status waiting, nothing else; the barcode is stored as given.
    PhoneScan(const QString &barcode, const QUuid &id, Timestamp capturedAt);

    bool isLocalOnly() const { return localOnly.value_or(false); }
    bool needsAttention() const;

    // The text without white space (any Unicode space or line break) and "-".
    static QString normalizedBarcode(const QString &text);
    // 8, 12, 13 or 14 ASCII digits; no check digit test.
    static bool validBarcode(const QString &normalized);

    void encode(JsonWriter &writer) const;
    static PhoneScan decode(const JsonObjectReader &reader);

    friend bool operator==(const PhoneScan &a, const PhoneScan &b);
};

QString toString(PhoneScan::Status status);
std::optional<PhoneScan::Status> phoneScanStatusFromString(QStringView text);

// The phone's scan queue file, "scan-queue.json".
namespace PhoneScanQueue {

inline constexpr qint64 maximumFileBytes = 33'554'432;
inline constexpr qsizetype maximumScans = 10'000;
inline constexpr qsizetype maximumCandidates = 100;

// The file's bytes: version 1 and the scans, in queue order.
QByteArray encoded(const QList<PhoneScan> &scans);
// The scans of the bytes, or nothing when they are not a readable queue:
// not a queue of version 1, more than 10,000 scans, an id twice, a barcode
// that is not valid, a date that is not finite, more than 100 candidates.
std::optional<QList<PhoneScan>> decoded(const QByteArray &bytes);

} // namespace PhoneScanQueue

} // namespace sleevebox
