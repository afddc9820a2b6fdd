#pragma once

#include "core/library/library_store_error.h"
#include "core/library/library_validation_error.h"
#include "core/library/mobile_mutation_error.h"
#include "core/store/collection_backup_error.h"
#include "core/store/file_error.h"
#include "core/values/coding_error.h"

#include <QString>

#include <utility>
#include <variant>

namespace sleevebox {

// Any failure of the library store and its image folders, as a value: the file
// system's, a backup limit, the library's own error, a rule the document breaks,
// a receipt list that can't be merged, or a decoding failure.
class StoreError {
public:
    using Variant = std::variant<FileError, CollectionBackupError, LibraryStoreError, LibraryValidationError,
        MobileMutationError, CodingError>;

    StoreError(FileError error)
        : m_error(std::move(error))
    { }
    StoreError(CollectionBackupError error)
        : m_error(error)
    { }
    StoreError(CollectionBackupError::Kind kind)
        : m_error(CollectionBackupError(kind))
    { }
    StoreError(LibraryStoreError error)
        : m_error(std::move(error))
    { }
    // A broken rule that is the library's own error is kept as that error.
    StoreError(LibraryValidationError error);
    StoreError(MobileMutationError error)
        : m_error(error)
    { }
    StoreError(CodingError error)
        : m_error(std::move(error))
    { }

    const Variant &variant() const { return m_error; }
    template <typename T> const T *as() const { return std::get_if<T>(&m_error); }
    bool isFileError(FileError::Kind kind) const
    {
        const FileError *file = as<FileError>();
        return file && file->kind() == kind;
    }
    bool isLibraryError(LibraryStoreError::Kind kind) const
    {
        const LibraryStoreError *library = as<LibraryStoreError>();
        return library && library->kind() == kind;
    }

    QString message() const;

    friend bool operator==(const StoreError &, const StoreError &) = default;

private:
    Variant m_error;
};

template <typename T> using StoreResult = Result<T, StoreError>;
using StoreStatus = Status<StoreError>;

} // namespace sleevebox
