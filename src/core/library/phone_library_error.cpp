/*
 * Turns a refusal or failure code of the phone library into the sentence shown to the user. One
 * switch maps each enumerator to a fixed text, and nothing is stored or looked up elsewhere. The
 * texts also tell the user what has or has not happened to the data, so a change in how the store
 * handles a failure may need a new wording here.
 */
#include "core/library/phone_library_error.h"

namespace sleevebox {

QString errorMessage(PhoneLibraryError error)
{
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator added without a text.
    switch (error) {
    case PhoneLibraryError::invalidCollectionName:
        // The limit is written out in the text and not taken from
        // SmartCollection::maximumNameLength, so the two must be changed together.
        return QStringLiteral("Use a unique Smart Collection name of 1 to 80 characters.");
    case PhoneLibraryError::collectionRules:
        return QStringLiteral("This copy does not match the collection's other rules. No changes were saved.");
    case PhoneLibraryError::notLoaded:
        return QStringLiteral("The library could not be opened. Existing files have not been replaced.");
    case PhoneLibraryError::staleEdit:
        return QStringLiteral("This copy changed while you were editing. Reopen it before saving.");
    case PhoneLibraryError::invalidRecord:
        return QStringLiteral("Enter an artist and title.");
    case PhoneLibraryError::invalidPrice:
        return QStringLiteral("Enter a paid price of zero or more and a valid currency.");
    case PhoneLibraryError::invalidBarcode:
        return QStringLiteral("Enter a valid music barcode (8, 12, 13 or 14 digits).");
    case PhoneLibraryError::duplicateBarcode:
        return QStringLiteral("This barcode is already in your scan list or collection. Confirm another copy before "
                              "scanning it again.");
    case PhoneLibraryError::duplicateCopy:
        return QStringLiteral("A possible copy of this album is already in your collection. Review it before adding "
                              "another copy.");
    case PhoneLibraryError::nonEmptyImport:
        return QStringLiteral("Import requires an empty collection and Wantlist. Your existing collection has not "
                              "been replaced.");
    case PhoneLibraryError::queueFull:
        return QStringLiteral("The scan queue is full. Remove completed scans before capturing more.");
    case PhoneLibraryError::damagedQueue:
        return QStringLiteral("The scan queue could not be read. Its original file has been preserved.");
    case PhoneLibraryError::linkedCopy:
        return QStringLiteral("This copy has a loan entry. Resolve it before deleting the copy.");
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer; the
    // caller then gets an empty text.
    return {};
}

} // namespace sleevebox
