#pragma once

#include "core/base/result.h"
#include "core/editing/record_field_merge.h"
#include "core/library/collection_batch_error.h"
#include "core/library/library_document.h"
#include "core/library/library_sync_error.h"
#include "core/library/mobile_mutation_error.h"

#include <QString>

#include <type_traits>
#include <variant>

namespace sleevebox {

// Why two libraries could not be merged: a sync rule (`invalid` input or a
// `conflict` only a person can settle), the receipt union's own error, or a
// merged batch's validation.
class LibraryMergeFailure {
public:
    LibraryMergeFailure(LibrarySyncError error)
        : m_reason(error)
    { }
    LibraryMergeFailure(MobileMutationError error)
        : m_reason(error)
    { }
    LibraryMergeFailure(CollectionBatchError error)
        : m_reason(error)
    { }

    // Nothing for a type this failure never holds.
    template <class T> const T *as() const
    {
        if constexpr (holds<T>)
            return std::get_if<T>(&m_reason);
        else
            return nullptr;
    }
    template <class T>
    static constexpr bool holds
        = std::is_same_v<T,
              LibrarySyncError> || std::is_same_v<T, MobileMutationError> || std::is_same_v<T, CollectionBatchError>;
    QString message() const;

    friend bool operator==(const LibraryMergeFailure &, const LibraryMergeFailure &) = default;

private:
    std::variant<LibrarySyncError, MobileMutationError, CollectionBatchError> m_reason;
};

// The one three-way merge of two library documents against their common
// ancestor. Every keyed list follows one rule: local equals remote, take it;
// local equals base, take remote; remote equals base, take local; else copies
// and batches are merged inside, anything else is a conflict. Pure: reads and
// writes nothing, and a failure returns no partial document.
namespace LibraryMerge {

// `choices` settle record field groups both sides changed (keys: the copy's
// upper-case id, ":" and the group label). The result is at the current format
// and passes the complete backup validation, else `conflict`.
Result<LibraryDocument, LibraryMergeFailure> merge(const LibraryDocument &base, const LibraryDocument &local,
    const LibraryDocument &remote, const SyncFieldChoices &choices);

} // namespace LibraryMerge

} // namespace sleevebox
