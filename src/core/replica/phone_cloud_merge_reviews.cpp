/*
 * Fits PhoneCloudMergeReview to the review interface of the replica. The factory builds a review
 * from the base, local and remote libraries and wraps it; resolved() later turns the choice texts
 * into typed choices and asks that review for the merged document. Failures of either step pass
 * through cloudFailure().
 */
#include "core/replica/phone_cloud_merge_reviews.h"

namespace sleevebox {

namespace {

PhoneCloudFailure cloudFailure(const PhoneCloudReviewFailure &failure)
{
    // The failure must hold one of these two kinds, since whatever is not a merge failure is read
    // as a validation error.
    if (const auto *merge = failure.as<LibraryMergeFailure>())
        return *merge;
    return *failure.as<LibraryValidationError>();
}

} // namespace

PhoneCloudResult<LibraryDocument> PhoneCloudMergeReviewMerge::resolved(const PhoneCloudReviewChoices &choices) const
{
    PhoneCloudChoices picked;
    picked.reserve(choices.size());
    for (auto choice = choices.cbegin(); choice != choices.cend(); ++choice) {
        const std::optional<PhoneCloudChoice> known = phoneCloudChoiceFromString(choice.value());
        // One unknown text ends the call before any merging, so the review never gets a partly
        // read set of choices.
        if (!known)
            return PhoneCloudFailure(LibraryMergeFailure(LibrarySyncError::conflict));
        picked.insert(choice.key(), *known);
    }
    Result<LibraryDocument, PhoneCloudReviewFailure> merged = m_review.resolved(picked);
    if (!merged)
        return cloudFailure(merged.error());
    return std::move(merged).value();
}

PhoneCloudReviewFactory phoneCloudMergeReviews()
{
    return [](const LibraryDocument &base, const LibraryDocument &local,
               const LibraryDocument &remote) -> PhoneCloudResult<std::shared_ptr<const PhoneCloudReviewMerge>> {
        Result<PhoneCloudMergeReview, PhoneCloudReviewFailure> review
            = PhoneCloudMergeReview::make(base, local, remote);
        if (!review)
            return cloudFailure(review.error());
        return std::shared_ptr<const PhoneCloudReviewMerge>(
            std::make_shared<PhoneCloudMergeReviewMerge>(std::move(review).value()));
    };
}

} // namespace sleevebox
