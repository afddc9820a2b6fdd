/*
 * Holds the errors a phone library operation can end in as one variant and answers questions about
 * them. A store error lies one level deeper than the others, so the mutation and library checks
 * first take out the StoreError and then look inside it. asStoreError goes the other way and turns
 * whatever reason is held into a StoreError.
 */
#include "core/phone/phone_library_failure.h"

namespace sleevebox {

PhoneLibraryFailure::PhoneLibraryFailure(const MobileApplyError &error)
    : m_reason(std::visit([](const auto &reason) { return StoreError(reason); }, error))
{ }

PhoneLibraryFailure::PhoneLibraryFailure(CollectionBackupFailure error)
    : m_reason(error.as<PhoneLibraryError>() ? Reason(*error.as<PhoneLibraryError>()) : Reason(std::move(error)))
{ }

bool PhoneLibraryFailure::is(MobileMutationError error) const
{
    const auto *store = as<StoreError>();
    const auto *mutation = store ? store->as<MobileMutationError>() : nullptr;
    return mutation && *mutation == error;
}

bool PhoneLibraryFailure::isLibraryError(LibraryStoreError::Kind kind) const
{
    const auto *store = as<StoreError>();
    return store && store->isLibraryError(kind);
}

QString PhoneLibraryFailure::message() const
{
    return std::visit(
        [](const auto &reason) -> QString {
            using T = std::decay_t<decltype(reason)>;
            // Enum reasons have no member functions, so the free errorMessage gives their text;
            // class reasons bring their own.
            if constexpr (std::is_enum_v<T>)
                return errorMessage(reason);
            else
                return reason.message();
        },
        m_reason);
}

StoreError PhoneLibraryFailure::asStoreError() const
{
    if (const auto *store = as<StoreError>())
        return *store;
    if (is(PhoneLibraryError::staleEdit))
        return LibraryStoreError::recoveryChanged();
    if (const auto *backup = as<CollectionBackupFailure>()) {
        if (const auto *error = backup->as<CollectionBackupError>())
            return *error;
        if (const auto *error = backup->as<LibraryValidationError>())
            return *error;
        if (const auto *error = backup->as<CodingError>())
            return *error;
        if (const auto *error = backup->as<FileError>())
            return *error;
        if (const auto *error = backup->as<LibraryStoreError>())
            return *error;
    }
    // Reached by queueFull, for example: no case above matches it, so its sentence is carried over
    // in a library store error.
    return LibraryStoreError::corruptCollection(message());
}

} // namespace sleevebox
