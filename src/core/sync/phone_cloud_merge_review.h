#pragma once

#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/sync/phone_cloud_conflict.h"
#include "core/sync/phone_cloud_purchase_review.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sleevebox {

// The review of two library versions that both changed since their common
// base: every difference a person must settle, as a conflict with readable
// texts, and the maps that tie each conflict to the parts of the documents it
// covers. Immutable once made; a pure computation on values, safe to copy to
// another thread.
class PhoneCloudMergeReview {
public:
    // Validates base, local and remote (in that order) and lists their
    // conflicts; no conflict gives an empty list.
    static Result<PhoneCloudMergeReview, PhoneCloudReviewFailure> make(
        const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote);

    // Purchases, copy ownership, active loans, box ownership, active checks,
    // copy links, record fields, then entities, names and boxes.
    const QList<PhoneCloudConflict> &conflicts() const { return m_conflicts; }
    const LibraryDocument &base() const { return m_base; }
    const LibraryDocument &local() const { return m_local; }
    const LibraryDocument &remote() const { return m_remote; }

    // Copies with a "copy:" conflict.
    const QSet<QUuid> &copyGroups() const { return m_copyGroups; }
    // "<label>:<UUID>" of every single-item conflict.
    const QSet<QString> &entityKeys() const { return m_entityKeys; }
    // Conflict id to the smart collections of its group.
    const QHash<QString, QSet<QUuid>> &smartNameGroups() const { return m_smartNameGroups; }
    // Copy id to the ids of its unreturned loans in any version.
    const QHash<QUuid, QSet<QUuid>> &loanGroups() const { return m_loanGroups; }
    // Box id to the ids of its running checks in any version.
    const QHash<QUuid, QSet<QUuid>> &boxGroups() const { return m_boxGroups; }
    const QHash<QUuid, QSet<QUuid>> &checkGroups() const { return m_checkGroups; }
    // Conflict id to the copies or boxes of its group.
    const QHash<QString, QSet<QUuid>> &copyLinkGroups() const { return m_copyLinkGroups; }
    const QHash<QString, QSet<QUuid>> &boxNameGroups() const { return m_boxNameGroups; }
    const PhoneCloudPurchaseReview &purchases() const { return m_purchases; }

    // The merged, validated library for one choice per conflict id. `conflict`
    // for a review without conflicts, choices that are not exactly its
    // conflict ids, or "both" where it is not offered; the merge's and the
    // validation's own failures pass through. The review never changes.
    Result<LibraryDocument, PhoneCloudReviewFailure> resolved(const PhoneCloudChoices &choices) const;

private:
    class Builder;
    PhoneCloudMergeReview() = default;

    QList<PhoneCloudConflict> m_conflicts;
    LibraryDocument m_base;
    LibraryDocument m_local;
    LibraryDocument m_remote;
    QSet<QUuid> m_copyGroups;
    QSet<QString> m_entityKeys;
    QHash<QString, QSet<QUuid>> m_smartNameGroups;
    QHash<QUuid, QSet<QUuid>> m_loanGroups;
    QHash<QUuid, QSet<QUuid>> m_boxGroups;
    QHash<QUuid, QSet<QUuid>> m_checkGroups;
    QHash<QString, QSet<QUuid>> m_copyLinkGroups;
    QHash<QString, QSet<QUuid>> m_boxNameGroups;
    PhoneCloudPurchaseReview m_purchases;
};

} // namespace sleevebox
