#pragma once

#include "core/library/mobile_mutation_error.h"
#include "core/library/mobile_mutation_kind.h"
#include "core/base/result.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The library's proof that one phone action was applied to it, so that a
// repeated delivery is answered instead of applied twice.
struct MobileMutationReceipt {
    static constexpr qsizetype maximumCount = 100000;

    QUuid deviceID; // the phone installation that made the action
    QUuid operationID; // the action's id
    QString digest; // the action's digest: 64 lower-case hexadecimal characters
    MobileMutationKind kind = MobileMutationKind::want;
    QUuid resultID; // what the action created or changed
    std::optional<QUuid> consumedWantedID; // the wanted release a purchase consumed
    Timestamp appliedAt;

    // invalid when the list breaks an invariant: more than 100000 receipts, an
    // operation id twice, a malformed digest, a date before 1970 or not finite,
    // a consumed wanted id on anything but a purchase (or missing on one), a
    // want or purchase whose result is not its operation.
    static std::optional<MobileMutationError> validate(const QList<MobileMutationReceipt> &receipts);

    // One receipt per operation out of several lists, sorted by the text of the
    // operation id. Receipts of one operation must agree on everything but the
    // date (else reusedID); the earliest application is kept. Each list and the
    // result must be valid (else invalid).
    static Result<QList<MobileMutationReceipt>, MobileMutationError> unite(
        const QList<QList<MobileMutationReceipt>> &lists);

    // Reading checks types only; validate() checks the rest.
    void encode(JsonWriter &writer) const;
    static MobileMutationReceipt decode(const JsonObjectReader &reader);

    friend bool operator==(const MobileMutationReceipt &, const MobileMutationReceipt &) = default;
};

} // namespace sleevebox
