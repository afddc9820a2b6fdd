#pragma once

#include "core/backup/collection_backup.h"
#include "core/sync/library_merge.h"

#include <QString>

#include <optional>
#include <variant>

namespace sleevebox {

// Why a folder sync operation stopped: a revision's, backup's or blob's own
// failure, or a library merge's, with the root file it came from when one did.
class LibrarySyncFailure {
public:
    LibrarySyncFailure(LibrarySyncError error)
        : m_reason(CollectionBackupFailure(error))
    { }
    LibrarySyncFailure(CollectionBackupFailure failure)
        : m_reason(std::move(failure))
    { }
    LibrarySyncFailure(LibraryMergeFailure failure)
        : m_reason(std::move(failure))
    { }

    // The failure of the one sync file `name` in the folder's root; its text
    // names the file (still arriving, damaged, too large, or newer).
    static LibrarySyncFailure ofFile(const QString &name, LibrarySyncFailure cause)
    {
        cause.m_file = name;
        return cause;
    }
    const std::optional<QString> &file() const { return m_file; }

    template <class T> const T *as() const
    {
        if (const auto *merge = std::get_if<LibraryMergeFailure>(&m_reason))
            return merge->as<T>();
        // The merge's own error kinds never come from a backup.
        if constexpr (LibraryMergeFailure::holds<T> && !std::is_same_v<T, LibrarySyncError>)
            return nullptr;
        else
            return std::get<CollectionBackupFailure>(m_reason).as<T>();
    }
    QString message() const;

private:
    std::variant<CollectionBackupFailure, LibraryMergeFailure> m_reason;
    std::optional<QString> m_file;
};

} // namespace sleevebox
