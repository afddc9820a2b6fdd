#pragma once

#include "core/library/library_validation_error.h"
#include "core/sync/library_merge.h"
#include "core/store/collection_backup_error.h"
#include "core/store/store_error.h"
#include "core/values/coding_error.h"

#include <QString>

#include <optional>
#include <variant>

namespace sleevebox {

// The one error of the cloud road's own checks. Callers react to the case
// only; each case's text says what was kept safe.
enum class PhoneCloudError {
    invalid,
    missingContent,
    unsupported,
    accountChanged,
    notEnabled,
    staleOperation,
    pendingApplication,
};

// The user text of the case, always present.
QString errorDescription(PhoneCloudError error);

// A failure of the server side that is not one of the road's own checks: what
// a transport reports for its connection or its server. `detail` is for logs
// and never holds a password or other secret.
struct PhoneCloudTransportError {
    enum class Kind {
        connectivity, // the server could not be reached; retry when the network is back
        transient, // the server was busy or the request collided; retry soon
        storageFull, // the server refused more data; a person must act
        refused, // a login or permission was refused; a person must act, never retried
        serverRecordChanged, // a conditional save lost against another writer
        other,
    };
    Kind kind = Kind::other;
    QString detail;
    // Seconds the server asked to wait before the next request, when it said.
    std::optional<double> retryAfterSeconds;

    friend bool operator==(const PhoneCloudTransportError &, const PhoneCloudTransportError &) = default;
};

// The operation was cancelled through its future.
struct PhoneCloudCancelled {
    friend bool operator==(const PhoneCloudCancelled &, const PhoneCloudCancelled &) = default;
};

// Anything a step of the cloud road can fail with: its own error, or a
// collaborator's error passed through unchanged (a JSON reader's, the file
// system's, the library's, the merge's, a validation's, a backup's, the transport's).
class PhoneCloudFailure {
public:
    using Variant = std::variant<PhoneCloudError, CodingError, FileError, StoreError, LibraryMergeFailure,
        LibraryValidationError, CollectionBackupError, PhoneCloudTransportError, PhoneCloudCancelled>;

    PhoneCloudFailure(PhoneCloudError error)
        : m_failure(error)
    { }
    PhoneCloudFailure(CodingError error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(FileError error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(StoreError error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(LibraryMergeFailure error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(LibraryValidationError error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(CollectionBackupError error)
        : m_failure(error)
    { }
    PhoneCloudFailure(PhoneCloudTransportError error)
        : m_failure(std::move(error))
    { }
    PhoneCloudFailure(PhoneCloudCancelled error)
        : m_failure(error)
    { }

    const Variant &variant() const { return m_failure; }
    template <typename T> const T *as() const { return std::get_if<T>(&m_failure); }
    bool is(PhoneCloudError error) const
    {
        const PhoneCloudError *own = as<PhoneCloudError>();
        return own && *own == error;
    }
    bool isCancelled() const { return as<PhoneCloudCancelled>() != nullptr; }
    // The library merge's conflict: changes on both sides that need the
    // user's review.
    bool isConflict() const;

    QString message() const;

    friend bool operator==(const PhoneCloudFailure &, const PhoneCloudFailure &) = default;

private:
    Variant m_failure;
};

template <typename T> using PhoneCloudResult = Result<T, PhoneCloudFailure>;
using PhoneCloudStatus = Status<PhoneCloudFailure>;

} // namespace sleevebox
