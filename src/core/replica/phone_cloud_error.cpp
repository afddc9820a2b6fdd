/*
 * Turns failures of the cloud road into user text and recognises the merge conflict among them.
 * message() visits the error the variant holds: the road's own cases go through
 * errorDescription(), transport failures and cancellations get their text on the spot, and the
 * other kinds supply their own message().
 */
#include "core/replica/phone_cloud_error.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString errorDescription(PhoneCloudError error)
{
    switch (error) {
    case PhoneCloudError::invalid:
        return u"Cloud data could not be verified. Your local collection has been kept."_s;
    case PhoneCloudError::missingContent:
        return u"Some cloud data is still missing. Your local collection has been kept."_s;
    case PhoneCloudError::unsupported:
        return u"This cloud collection requires a newer version of Sleevebox."_s;
    case PhoneCloudError::accountChanged:
        return u"The cloud account changed. Sync is paused; your local collection has not been uploaded to the new account."_s;
    case PhoneCloudError::notEnabled:
        return u"Cloud sync is not enabled for this collection."_s;
    case PhoneCloudError::staleOperation:
        return u"The sync operation changed. Refresh before trying again."_s;
    case PhoneCloudError::pendingApplication:
        return u"A downloaded change needs to finish before another sync can start."_s;
    }
    // Reached only for a value outside the enum, since each listed case returns.
    return {};
}

bool PhoneCloudFailure::isConflict() const
{
    // A conflict lies two layers deep: this failure must hold a merge failure, and that in turn a
    // LibrarySyncError. A different kind at either layer gives a null pointer and so false.
    const LibraryMergeFailure *merge = as<LibraryMergeFailure>();
    const LibrarySyncError *sync = merge ? merge->as<LibrarySyncError>() : nullptr;
    return sync && *sync == LibrarySyncError::conflict;
}

QString PhoneCloudFailure::message() const
{
    // The branch is picked at compile time for each alternative. The first one has to stay
    // separate, because PhoneCloudError is an enum and has no message(). A type added to the
    // variant without a branch of its own lands in the last one and must offer message(), or this
    // stops compiling.
    return std::visit(
        [](const auto &failure) -> QString {
            using T = std::decay_t<decltype(failure)>;
            if constexpr (std::is_same_v<T, PhoneCloudError>)
                return errorDescription(failure);
            else if constexpr (std::is_same_v<T, CodingError>)
                return failure.message();
            else if constexpr (std::is_same_v<T, PhoneCloudTransportError>)
                return failure.detail.isEmpty() ? u"The cloud server could not complete the request."_s
                                                : failure.detail;
            else if constexpr (std::is_same_v<T, PhoneCloudCancelled>)
                return u"The sync was cancelled."_s;
            else
                return failure.message();
        },
        m_failure);
}

} // namespace sleevebox
