/*
 * Turns the reasons a phone action can be refused into two kinds of text: a short fixed identifier
 * for code, and an English sentence for people. The identifier can be turned back into an error,
 * with a constant list of the errors supplying the candidates. Nothing here keeps state, so calls
 * can come in any order.
 */
#include "core/library/mobile_mutation_error.h"

#include "core/values/enum_text.h"

#include <array>

namespace sleevebox {

namespace {

// The compiler does not check this list for completeness: an enumerator left out still builds, but
// is not among the candidates given to enumFromText.
constexpr std::array allErrors = {
    MobileMutationError::invalid,
    MobileMutationError::changed,
    MobileMutationError::missing,
    MobileMutationError::reusedID,
    MobileMutationError::full,
    MobileMutationError::photoRequired,
    MobileMutationError::saveFailed,
};

} // namespace

// These texts are identifiers, not prose, so they stay untranslated and keep the enumerator's
// exact spelling, as in "reusedID".
QString toString(MobileMutationError error)
{
    switch (error) {
    case MobileMutationError::invalid:
        return QStringLiteral("invalid");
    case MobileMutationError::changed:
        return QStringLiteral("changed");
    case MobileMutationError::missing:
        return QStringLiteral("missing");
    case MobileMutationError::reusedID:
        return QStringLiteral("reusedID");
    case MobileMutationError::full:
        return QStringLiteral("full");
    case MobileMutationError::photoRequired:
        return QStringLiteral("photoRequired");
    case MobileMutationError::saveFailed:
        return QStringLiteral("saveFailed");
    }
    // Reached only by a value outside the cases above, such as one cast from an integer; the
    // result is then a null QString. Having no default label lets compilers warn when a new
    // enumerator lacks a case.
    return QString();
}

// Gives an optional so that text matching no error need not be mapped to one.
std::optional<MobileMutationError> mobileMutationErrorFromString(const QString &text)
{
    return enumFromText<MobileMutationError>(text, allErrors);
}

// Wording may change here without affecting the identifiers from toString().
QString errorMessage(MobileMutationError error)
{
    switch (error) {
    case MobileMutationError::invalid:
        return QStringLiteral("This phone action contains invalid data. Nothing was changed.");
    case MobileMutationError::changed:
        return QStringLiteral("This item changed on the computer. Review the latest version before trying again.");
    case MobileMutationError::missing:
        return QStringLiteral("This item is no longer available. Nothing was changed.");
    case MobileMutationError::reusedID:
        return QStringLiteral("This action ID was already used for different data. Nothing was changed.");
    case MobileMutationError::full:
        return QStringLiteral("The mobile action history is full. Nothing was changed.");
    case MobileMutationError::photoRequired:
        return QStringLiteral("The complete, verified photo is not available yet.");
    case MobileMutationError::saveFailed:
        return QStringLiteral("The computer could not save this action. It can be retried safely.");
    }
    return QString();
}

} // namespace sleevebox
