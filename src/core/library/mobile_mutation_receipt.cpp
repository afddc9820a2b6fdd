/*
 * Merges, checks and serialises receipts without keeping any state between calls. Lists given to
 * unite pass through validate, are folded into a hash by operation id, sorted, then validated
 * again as one list. The first failure ends the work, so a caller gets either a whole list or an
 * error, never a partial merge.
 */
#include "core/library/mobile_mutation_receipt.h"

#include "core/values/text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace sleevebox {

namespace {

bool isValidReceipt(const MobileMutationReceipt &receipt)
{
    if (!isValidMutationHash(receipt.digest))
        return false;
    // Seconds since 1970 must be zero or more.
    const double unixSeconds = receipt.appliedAt.unixSeconds();
    // The finite test is needed for NaN, for which "< 0" is false.
    if (!std::isfinite(unixSeconds) || unixSeconds < 0)
        return false;
    const bool isPurchase = receipt.kind == MobileMutationKind::purchase;
    // Refuses both mismatches at once: a purchase without a consumed id, and another kind with
    // one.
    if (receipt.consumedWantedID.has_value() != isPurchase)
        return false;
    const bool createsResult = receipt.kind == MobileMutationKind::want || isPurchase;
    return !createsResult || receipt.resultID == receipt.operationID;
}

// Leaves out appliedAt, which may differ between lists, and operationID, which the caller has
// already matched.
bool sameAction(const MobileMutationReceipt &a, const MobileMutationReceipt &b)
{
    return a.deviceID == b.deviceID && a.digest == b.digest && a.kind == b.kind && a.resultID == b.resultID
        && a.consumedWantedID == b.consumedWantedID;
}

} // namespace

std::optional<MobileMutationError> MobileMutationReceipt::validate(const QList<MobileMutationReceipt> &receipts)
{
    if (receipts.size() > maximumCount)
        return MobileMutationError::invalid;
    QSet<QUuid> operations;
    operations.reserve(receipts.size());
    for (const MobileMutationReceipt &receipt : receipts)
        operations.insert(receipt.operationID);
    // The set drops repeats: three receipts with two distinct ids leave 2 < 3.
    if (operations.size() < receipts.size())
        return MobileMutationError::invalid;
    for (const MobileMutationReceipt &receipt : receipts) {
        if (!isValidReceipt(receipt))
            return MobileMutationError::invalid;
    }
    return std::nullopt;
}

Result<QList<MobileMutationReceipt>, MobileMutationError> MobileMutationReceipt::unite(
    const QList<QList<MobileMutationReceipt>> &lists)
{
    QHash<QUuid, MobileMutationReceipt> byOperation;
    for (const QList<MobileMutationReceipt> &list : lists) {
        // Since a valid list holds no id twice, a match found below always comes from an earlier
        // list. Lists are checked in turn, so a conflict in the second is reported before a
        // malformed third is seen.
        if (auto error = validate(list))
            return *error;
        for (const MobileMutationReceipt &receipt : list) {
            auto stored = byOperation.find(receipt.operationID);
            if (stored == byOperation.end()) {
                byOperation.insert(receipt.operationID, receipt);
                continue;
            }
            if (!sameAction(*stored, receipt))
                return MobileMutationError::reusedID;
            // On equal dates the receipt from the earlier list stays.
            if (receipt.appliedAt < stored->appliedAt)
                *stored = receipt;
        }
    }

    struct Keyed {
        QString key;
        MobileMutationReceipt receipt;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(byOperation.size()));
    // The hash's order is unspecified, so the sort below is what makes the result repeatable.
    for (auto it = byOperation.cbegin(); it != byOperation.cend(); ++it)
        keyed.push_back({ Text::uuidString(it.key()), it.value() });
    // Upper-case canonical text compared by character code: digits before letters.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });

    QList<MobileMutationReceipt> result;
    result.reserve(qsizetype(keyed.size()));
    for (Keyed &entry : keyed)
        result.append(std::move(entry.receipt));
    // Valid lists can still be too long together: two of 60000 distinct operations give 120000,
    // above maximumCount.
    if (auto error = validate(result))
        return *error;
    return result;
}

void MobileMutationReceipt::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("deviceID", deviceID);
    writer.field("operationID", operationID);
    writer.field("digest", digest);
    writer.field("kind", toString(kind));
    writer.field("resultID", resultID);
    writer.optionalField("consumedWantedID", consumedWantedID);
    writer.field("appliedAt", appliedAt);
    writer.endObject();
}

MobileMutationReceipt MobileMutationReceipt::decode(const JsonObjectReader &reader)
{
    MobileMutationReceipt receipt;
    receipt.deviceID = reader.required<QUuid>("deviceID");
    receipt.operationID = reader.required<QUuid>("operationID");
    receipt.digest = reader.required<QString>("digest");
    receipt.kind = reader.requiredEnum("kind", mobileMutationKindFromString);
    receipt.resultID = reader.required<QUuid>("resultID");
    // Read as optional for every kind; only validate ties its presence to a purchase.
    receipt.consumedWantedID = reader.optional<QUuid>("consumedWantedID");
    receipt.appliedAt = reader.required<Timestamp>("appliedAt");
    return receipt;
}

} // namespace sleevebox
