#pragma once

#include "core/library/library_document.h"
#include "core/replica/phone_cloud_error.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace sleevebox {

// The seam between the replica and the merge review of a conflicting head.
// When the automatic merge reports a conflict, the replica keeps its state and
// the waiting head; a review is then built through a PhoneCloudReviewFactory
// from the three documents (base, local, remote) and its resolved document
// staged like any merge. phoneCloudMergeReviews() connects the merge review;
// a replica opened without a factory reports the conflict unchanged.

// The user's pick per conflict id, as its raw text: "local", "remote" or "both".
using PhoneCloudReviewChoices = QHash<QString, QString>;

// What the replica needs of a built merge review.
class PhoneCloudReviewMerge {
public:
    virtual ~PhoneCloudReviewMerge() = default;
    // The server's document the review was built with; the result is ordered
    // like it.
    virtual const LibraryDocument &remote() const = 0;
    // The merged document for the choices; fails with the merge's conflict
    // when a conflict has no choice.
    virtual PhoneCloudResult<LibraryDocument> resolved(const PhoneCloudReviewChoices &choices) const = 0;
    // What a person answers, in the order to show; none when the review lists
    // no conflicts it can name.
    virtual QList<PhoneCloudConflict> conflicts() const { return {}; }
};

using PhoneCloudReviewFactory = std::function<PhoneCloudResult<std::shared_ptr<const PhoneCloudReviewMerge>>(
    const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)>;

} // namespace sleevebox
