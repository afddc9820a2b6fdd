#pragma once

#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// Wanted releases that both versions bought, each by its own phone action new
// since the base: one conflict per wanted release, settled by keeping one
// side's purchase copies or, where they merge, both.
class PhoneCloudPurchaseReview {
public:
    struct Group {
        QString id; // "purchases:" and the wanted release's id
        QSet<QUuid> copies; // the copies the competing purchases made
        QSet<QUuid> loans; // loans of those copies in any version
        QList<MobileMutationReceipt> receipts;
        LibraryDocument local; // the group's part of each version
        LibraryDocument remote;
        std::optional<LibraryDocument> both; // the parts merged; none when they do not merge

        friend bool operator==(const Group &, const Group &) = default;
    };

    PhoneCloudPurchaseReview() = default;

    // Fails only with the receipt union's error.
    static Result<PhoneCloudPurchaseReview, PhoneCloudReviewFailure> make(
        const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote);

    const QList<PhoneCloudConflict> &conflicts() const { return m_conflicts; }
    const QSet<QUuid> &copyIDs() const { return m_copyIDs; }
    const QList<Group> &groups() const { return m_groups; }

    // Gives both working versions each group's chosen copies, sales and loans
    // and the working base the group's receipts; `conflict` for a group
    // without a choice or with "both" where the parts do not merge.
    std::optional<PhoneCloudReviewFailure> apply(
        const PhoneCloudChoices &choices, LibraryDocument &base, LibraryDocument &local, LibraryDocument &remote) const;

    friend bool operator==(const PhoneCloudPurchaseReview &, const PhoneCloudPurchaseReview &) = default;

private:
    QList<PhoneCloudConflict> m_conflicts;
    QSet<QUuid> m_copyIDs;
    QList<Group> m_groups;
};

} // namespace sleevebox
