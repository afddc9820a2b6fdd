#pragma once

#include "core/library/collection_batch_error.h"
#include "core/library/library_store_error.h"
#include "core/library/mobile_mutation_error.h"
#include "core/library/storage_layout_error.h"
#include "core/model/artist_name_preference.h"
#include "core/values/coding_error.h"

#include <QString>

#include <variant>

namespace sleevebox {

// The first rule a library document breaks: one of the document's own errors,
// or the error of the embedded check that failed (box addresses and inventory
// checks, batches, phone receipts, artist name preferences, or the corrupt-data
// coding error of the record-level checks).
class LibraryValidationError {
public:
    using Reason = std::variant<LibraryStoreError, StorageLayoutError, CollectionBatchError, MobileMutationError,
        ArtistNameReviewError, CodingError>;

    LibraryValidationError(Reason reason)
        : m_reason(std::move(reason))
    { }
    LibraryValidationError(LibraryStoreError error)
        : m_reason(std::move(error))
    { }
    LibraryValidationError(StorageLayoutError error)
        : m_reason(error)
    { }
    LibraryValidationError(CollectionBatchError error)
        : m_reason(error)
    { }
    LibraryValidationError(MobileMutationError error)
        : m_reason(error)
    { }
    LibraryValidationError(ArtistNameReviewError error)
        : m_reason(std::move(error))
    { }
    LibraryValidationError(CodingError error)
        : m_reason(std::move(error))
    { }

    const Reason &reason() const { return m_reason; }

    // The reason as one of the alternatives, or null.
    template <class T> const T *as() const { return std::get_if<T>(&m_reason); }

    // The text an alert shows.
    QString message() const;

    friend bool operator==(const LibraryValidationError &a, const LibraryValidationError &b)
    {
        return a.m_reason == b.m_reason;
    }

private:
    Reason m_reason;
};

} // namespace sleevebox
