#pragma once

#include "core/library/library_document.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

namespace sleevebox {

// Box id to the ids of its checks that are in progress in any of the three versions.
using ActiveChecksByBox = QHash<QUuid, QSet<QUuid>>;

// Copy id to what the document holds of the copy, except the copies left out.
QHash<QUuid, CopyState> copyStates(const LibraryDocument &document, const QSet<QUuid> &leftOut = {});
ActiveChecksByBox activeChecksByBox(
    const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote);
// Box id to what the document holds of the box; only checks that run in some
// version count, whatever their status here.
QHash<QUuid, BoxState> boxStates(const LibraryDocument &document, const ActiveChecksByBox &active);

// The three versions a review compares, with what its steps share.
struct ReviewVersions {
    const LibraryDocument &base;
    const LibraryDocument &local;
    const LibraryDocument &remote;
    const CopyLabels &labels;
};

// Copies one side no longer holds while the other changed them ("copy:");
// fills `copyGroups`.
void copyOwnershipConflicts(const ReviewVersions &versions, const QSet<QUuid> &purchaseCopies, QSet<QUuid> &copyGroups,
    QList<PhoneCloudConflict> &conflicts);
// Copies the merge would leave with two unreturned loans ("active-loans:").
void activeLoanConflicts(const ReviewVersions &versions, const QSet<QUuid> &purchaseCopies,
    const QSet<QUuid> &copyGroups, QHash<QUuid, QSet<QUuid>> &loanGroups, QList<PhoneCloudConflict> &conflicts);
// Boxes one side no longer holds while the other changed them ("box-state:").
void boxOwnershipConflicts(const ReviewVersions &versions, const ActiveChecksByBox &active,
    QHash<QUuid, QSet<QUuid>> &boxGroups, QList<PhoneCloudConflict> &conflicts);
// Boxes the merge would leave with two running checks ("active-checks:").
void activeCheckConflicts(const ReviewVersions &versions, const ActiveChecksByBox &active,
    const QHash<QUuid, QSet<QUuid>> &boxGroups, QHash<QUuid, QSet<QUuid>> &checkGroups,
    QList<PhoneCloudConflict> &conflicts);

} // namespace sleevebox
