#pragma once

#include "core/replica/phone_cloud_review_seam.h"
#include "core/sync/phone_cloud_merge_review.h"

namespace sleevebox {

// The merge review of two library versions behind the replica's review seam:
// its conflicts are what a person answers, its resolution what the replica
// stages.
class PhoneCloudMergeReviewMerge final : public PhoneCloudReviewMerge {
public:
    explicit PhoneCloudMergeReviewMerge(PhoneCloudMergeReview review)
        : m_review(std::move(review))
    { }

    const PhoneCloudMergeReview &review() const { return m_review; }
    const LibraryDocument &remote() const override { return m_review.remote(); }
    // A choice text that names no choice counts as missing, which the review
    // refuses as a conflict.
    PhoneCloudResult<LibraryDocument> resolved(const PhoneCloudReviewChoices &choices) const override;
    QList<PhoneCloudConflict> conflicts() const override { return m_review.conflicts(); }

private:
    PhoneCloudMergeReview m_review;
};

// The factory the replica is opened with outside tests.
PhoneCloudReviewFactory phoneCloudMergeReviews();

} // namespace sleevebox
