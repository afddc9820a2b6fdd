#pragma once

#include "core/base/result.h"
#include "core/lookup/lookup_candidate.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// One barcode of the persistent scan queue with its lookup state, the user's
// choice and the outcome of saving. The copy saved from it takes its id, so an
// interrupted save is recognised from the library alone.
struct QueuedScan {
    enum class Status { waiting, lookingUp, found, review, saving, saved, skipped };

    QUuid id;
    QString barcode;
    Timestamp capturedAt;
    QString location;
    QString currency;
    std::optional<QUuid> batchID;
    bool autoAdd = false;
    Status status = Status::waiting;
    QList<LookupCandidate> candidates;
    std::optional<QString> candidateID;
    std::optional<QUuid> additionalCopyID;
    bool manual = false;
    bool approved = false;
    QString message;

    // The text the file stores and the queue window shows ("Needs review").
    static QString toString(Status status);
    // Exactly one of the seven texts, character for character.
    static std::optional<Status> statusFromString(QStringView text);

    // Keys in declared order; absent optionals are left out.
    void encode(JsonWriter &out) const;
    static QueuedScan decode(const JsonObjectReader &in);

    friend bool operator==(const QueuedScan &a, const QueuedScan &b) = default;
};

// Why the queue file could not be read or written, with the text the queue shows.
struct ScanQueueError {
    enum class Kind {
        notLoaded, // a store that never loaded never writes
        corrupt, // a validation rule does not hold
        tooLarge, // the file is above the limit
        tooLargeToWrite, // the encoded queue is above the limit
        unreadable, // the file does not decode (damaged, or written by a newer version)
        file, // the file system refused
        changedOutside, // another writer replaced the file since this store read it
    };
    Kind kind = Kind::file;
    QString description;

    friend bool operator==(const ScanQueueError &, const ScanQueueError &) = default;
};

// The whole content of the queue file.
struct ScanQueueCheckpoint {
    static constexpr int currentVersion = 1;
    static constexpr qsizetype maximumEntries = 10'000;
    static constexpr qsizetype maximumCandidates = 500;
    static constexpr qsizetype maximumLocationCharacters = 4'096;

    int version = currentVersion;
    QList<QueuedScan> entries;

    // The corrupt error at the first rule that does not hold.
    std::optional<ScanQueueError> validate() const;

    // Compact, keys of each entry in declared order.
    QByteArray toJson() const;
    // Decoding alone; the caller validates.
    static Result<ScanQueueCheckpoint, ScanQueueError> fromJson(const QByteArray &bytes);

    friend bool operator==(const ScanQueueCheckpoint &a, const ScanQueueCheckpoint &b) = default;
};

namespace ScanQueueBarcode {
// 8, 12, 13 or 14 ASCII digits.
bool isValid(QStringView barcode);
} // namespace ScanQueueBarcode

} // namespace sleevebox
