#pragma once

#include "core/backup/collection_backup.h"
#include "core/library/collection_batch_error.h"
#include "core/library/mobile_mutation.h"
#include "core/library/phone_library_error.h"
#include "core/library/storage_layout_error.h"
#include "core/store/store_error.h"

#include <QString>

#include <variant>

namespace sleevebox {

// Why a phone library operation failed: the store's own refusal, or the
// error of the library store, a backup, a phone action, the storage model or
// a batch, passed on unchanged.
class PhoneLibraryFailure {
public:
    PhoneLibraryFailure(PhoneLibraryError error)
        : m_reason(error)
    { }
    PhoneLibraryFailure(StoreError error)
        : m_reason(std::move(error))
    { }
    PhoneLibraryFailure(FileError error)
        : m_reason(StoreError(std::move(error)))
    { }
    PhoneLibraryFailure(MobileMutationError error)
        : m_reason(StoreError(error))
    { }
    PhoneLibraryFailure(CodingError error)
        : m_reason(StoreError(std::move(error)))
    { }
    PhoneLibraryFailure(const MobileApplyError &error);
    // A backup's refusal that is the phone library's own error is kept as that error.
    PhoneLibraryFailure(CollectionBackupFailure error);
    PhoneLibraryFailure(StorageLayoutError error)
        : m_reason(error)
    { }
    PhoneLibraryFailure(CollectionBatchError error)
        : m_reason(error)
    { }

    template <class T> const T *as() const { return std::get_if<T>(&m_reason); }
    bool is(PhoneLibraryError error) const
    {
        const auto *own = as<PhoneLibraryError>();
        return own && *own == error;
    }
    bool is(MobileMutationError error) const;
    bool isLibraryError(LibraryStoreError::Kind kind) const;

    // The sentence the user reads.
    QString message() const;
    // The same failure as the library store reports it, for the cloud sync:
    // a view that is no longer current as the library store's recoveryChanged.
    StoreError asStoreError() const;

private:
    using Reason = std::variant<PhoneLibraryError, StoreError, CollectionBackupFailure, StorageLayoutError,
        CollectionBatchError>;
    Reason m_reason;
};

} // namespace sleevebox
