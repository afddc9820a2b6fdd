#pragma once

#include <QString>

namespace sleevebox {

// Why the phone library store refused or failed an operation.
enum class PhoneLibraryError {
    invalidCollectionName,
    collectionRules,
    notLoaded,
    staleEdit,
    invalidRecord,
    invalidPrice,
    invalidBarcode,
    duplicateBarcode,
    duplicateCopy,
    nonEmptyImport,
    queueFull,
    damagedQueue,
    linkedCopy,
};

// The user text of the case.
QString errorMessage(PhoneLibraryError error);

} // namespace sleevebox
