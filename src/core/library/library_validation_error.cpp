#include "core/library/library_validation_error.h"

namespace sleevebox {

QString LibraryValidationError::message() const
{
    struct Visitor {
        QString operator()(const LibraryStoreError &error) const { return error.message(); }
        QString operator()(StorageLayoutError error) const { return errorMessage(error); }
        QString operator()(CollectionBatchError error) const { return errorMessage(error); }
        QString operator()(MobileMutationError error) const { return errorMessage(error); }
        QString operator()(const ArtistNameReviewError &error) const { return error.description(); }
        // The record-level checks carry no message of their own; this is the
        // wording a corrupt-data failure gets everywhere.
        QString operator()(const CodingError &) const
        {
            return QStringLiteral("The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        }
    };
    return std::visit(Visitor {}, m_reason);
}

} // namespace sleevebox
