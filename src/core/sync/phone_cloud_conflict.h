#pragma once

#include "core/library/box_address.h"
#include "core/library/box_inventory_check.h"
#include "core/library/library_document.h"
#include "core/library/library_validation_error.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/sync/library_merge.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

namespace sleevebox {

// The side a person took for one conflict of a merge review.
enum class PhoneCloudChoice {
    local,
    remote,
    both,
};

// "local", "remote", "both".
QString toString(PhoneCloudChoice choice);
// Exactly those three texts; anything else gives nothing.
std::optional<PhoneCloudChoice> phoneCloudChoiceFromString(QStringView text);

// Conflict id to the choice made for it.
using PhoneCloudChoices = QHash<QString, PhoneCloudChoice>;

// One difference between this computer's and the other library version that a
// person must settle, with readable texts of the three versions. Only `both`
// may be set after it is made; absent, the "both" choice is not offered.
struct PhoneCloudConflict {
    QString id; // unique in one review; its prefix names its group
    QString title;
    QString field;
    QString baseline;
    QString local;
    QString remote;
    std::optional<RecordItem> localRecord;
    std::optional<RecordItem> remoteRecord;
    std::optional<QString> both;

    bool offersBoth() const { return both.has_value(); }

    friend bool operator==(const PhoneCloudConflict &, const PhoneCloudConflict &) = default;
};

// What one version holds of one copy: the owned copy, its sale, its loans
// sorted by id text.
struct CopyState {
    std::optional<RecordItem> record;
    std::optional<SoldRecord> sale;
    QList<RecordLoan> loans;

    friend bool operator==(const CopyState &, const CopyState &) = default;
};

// What one version holds of one saved box: the box, its address, the checks
// of it that run in any version, sorted by id text.
struct BoxState {
    std::optional<SavedBox> box;
    std::optional<BoxAddress> address;
    QList<BoxInventoryCheck> checks;

    friend bool operator==(const BoxState &, const BoxState &) = default;
};

// Conflict ids: a group prefix and an upper-case UUID or a group digest, the
// same texts for the same three documents on every computer.
namespace PhoneCloudConflictId {

inline const QString copy = QStringLiteral("copy:");
inline const QString activeLoans = QStringLiteral("active-loans:");
inline const QString boxState = QStringLiteral("box-state:");
inline const QString activeChecks = QStringLiteral("active-checks:");
inline const QString purchases = QStringLiteral("purchases:");
inline const QString copyLinks = QStringLiteral("copy-links:");
inline const QString smartName = QStringLiteral("smart-name:");
inline const QString boxNames = QStringLiteral("box-names:");

// The prefix and the id's upper-case 36-character text.
QString of(const QString &prefix, const QUuid &id);
// SHA-256 (64 lower-case hex digits) of the members' upper-case texts,
// sorted and joined with ","; the member order does not matter.
QString groupDigest(const QSet<QUuid> &members);
// The prefix and the members' group digest.
QString ofGroup(const QString &prefix, const QSet<QUuid> &members);

} // namespace PhoneCloudConflictId

// Copy id to "<display artist> - <title>", the first occurrence winning over
// local, remote and base records, then the copies of their sales in the same
// order. Only conflicts name copies, so the copies are indexed when first asked
// for. The documents must outlive it; used from one thread.
class CopyLabels {
public:
    CopyLabels(const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote);

    QString value(const QUuid &id, const QString &fallback) const;

private:
    const LibraryDocument &m_base;
    const LibraryDocument &m_local;
    const LibraryDocument &m_remote;
    mutable std::optional<QHash<QUuid, const RecordItem *>> m_copies;
};

// Why a review could not be made or resolved: a document's validation, or a
// merge rule, the receipt union or a batch (as the library merge gives them).
class PhoneCloudReviewFailure {
public:
    PhoneCloudReviewFailure(LibrarySyncError error)
        : m_reason(LibraryMergeFailure(error))
    { }
    PhoneCloudReviewFailure(MobileMutationError error)
        : m_reason(LibraryMergeFailure(error))
    { }
    PhoneCloudReviewFailure(LibraryMergeFailure failure)
        : m_reason(std::move(failure))
    { }
    PhoneCloudReviewFailure(LibraryValidationError error)
        : m_reason(std::move(error))
    { }

    template <class T> const T *as() const
    {
        if constexpr (std::is_same_v<T, LibraryValidationError> || std::is_same_v<T, LibraryMergeFailure>)
            return std::get_if<T>(&m_reason);
        else if (const auto *merge = std::get_if<LibraryMergeFailure>(&m_reason))
            return merge->as<T>();
        else if constexpr (std::is_same_v<T, LibrarySyncError>)
            return nullptr;
        else
            return std::get<LibraryValidationError>(m_reason).as<T>();
    }
    QString message() const;

    friend bool operator==(const PhoneCloudReviewFailure &, const PhoneCloudReviewFailure &) = default;

private:
    std::variant<LibraryMergeFailure, LibraryValidationError> m_reason;
};

} // namespace sleevebox
