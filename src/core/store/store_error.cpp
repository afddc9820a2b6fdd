/*
 * Turns a validation error into a store error and words whichever error is held.
 */
#include "core/store/store_error.h"

namespace sleevebox {

namespace {

struct Describe {
    // This overload is chosen over the template for its type, whose text comes from a free
    // function.
    QString operator()(const MobileMutationError &error) const { return errorMessage(error); }
    template <typename E> QString operator()(const E &error) const { return error.message(); }
};

} // namespace

StoreError::StoreError(LibraryValidationError error)
    : m_error(error.as<LibraryStoreError>() ? Variant(*error.as<LibraryStoreError>()) : Variant(std::move(error)))
{ }

QString StoreError::message() const
{
    return std::visit(Describe {}, m_error);
}

} // namespace sleevebox
