/*
 * Maps storage layout errors to raw text and back, and to messages for the user. Reading back
 * draws on the table of cases, while both outward mappings are switches, so a new error has to be
 * added in three places here.
 */
#include "core/library/storage_layout_error.h"

#include "core/values/enum_text.h"

#include <array>

namespace sleevebox {

namespace {

// The candidates for reading an error back. A case left out would still be written by toString()
// but would not be offered to enumFromText().
constexpr std::array allErrors = {
    StorageLayoutError::invalid,
    StorageLayoutError::changed,
    StorageLayoutError::contentsChanged,
    StorageLayoutError::closed,
    StorageLayoutError::alreadyObserved,
    StorageLayoutError::wrongCopy,
    StorageLayoutError::invalidBarcode,
    StorageLayoutError::missingCopy,
    StorageLayoutError::activeCheck,
    StorageLayoutError::observationLimit,
};

} // namespace

// The switch has no default label, which lets compilers that check enum switches warn when a new
// case is not handled.
QString toString(StorageLayoutError error)
{
    switch (error) {
    case StorageLayoutError::invalid:
        return QStringLiteral("invalid");
    case StorageLayoutError::changed:
        return QStringLiteral("changed");
    case StorageLayoutError::contentsChanged:
        return QStringLiteral("contentsChanged");
    case StorageLayoutError::closed:
        return QStringLiteral("closed");
    case StorageLayoutError::alreadyObserved:
        return QStringLiteral("alreadyObserved");
    case StorageLayoutError::wrongCopy:
        return QStringLiteral("wrongCopy");
    case StorageLayoutError::invalidBarcode:
        return QStringLiteral("invalidBarcode");
    case StorageLayoutError::missingCopy:
        return QStringLiteral("missingCopy");
    case StorageLayoutError::activeCheck:
        return QStringLiteral("activeCheck");
    case StorageLayoutError::observationLimit:
        return QStringLiteral("observationLimit");
    }
    // Reached only by a value outside the listed cases, such as one cast from an integer.
    return QString();
}

// The result is optional, so callers must handle text that gives no error value.
std::optional<StorageLayoutError> storageLayoutErrorFromString(const QString &text)
{
    return enumFromText<StorageLayoutError>(text, allErrors);
}

// These sentences are for display and can be reworded without touching the raw names in
// toString().
QString errorMessage(StorageLayoutError error)
{
    switch (error) {
    case StorageLayoutError::invalid:
        // StorageLayout::validate() gives this one error for duplicate ids, unknown boxes and
        // invalid addresses alike, so the text names no single cause.
        return QStringLiteral("The storage address or inventory check contains invalid data. Nothing was changed.");
    case StorageLayoutError::changed:
        return QStringLiteral("The box or inventory check changed. Review the latest version before continuing.");
    case StorageLayoutError::contentsChanged:
        // The two literals are joined as they stand; the space that ends the first keeps "new" and
        // "one" apart.
        return QStringLiteral("The box contents changed after this check started. Cancel this check and start a new "
                              "one. Your observations are retained.");
    case StorageLayoutError::closed:
        return QStringLiteral("This inventory check is already closed.");
    case StorageLayoutError::alreadyObserved:
        return QStringLiteral(
            "This exact copy has already been checked. Choose another physical copy or an unregistered copy.");
    case StorageLayoutError::wrongCopy:
        return QStringLiteral("The barcode does not match the selected copy.");
    case StorageLayoutError::invalidBarcode:
        // The lengths are written out in the text, so a change to the accepted barcode lengths has
        // to be made here too.
        return QStringLiteral("Enter an 8, 12, 13 or 14 digit barcode, or identify an existing copy manually.");
    case StorageLayoutError::missingCopy:
        return QStringLiteral("The selected copy is no longer in the owned collection.");
    case StorageLayoutError::activeCheck:
        return QStringLiteral("Resume or cancel the existing check before starting another for this box.");
    case StorageLayoutError::observationLimit:
        // No number is given, so the limit can change without this text.
        return QStringLiteral("This check holds as many observations as it may. Finish or cancel it, then start a "
                              "new one.");
    }
    return QString();
}

} // namespace sleevebox
