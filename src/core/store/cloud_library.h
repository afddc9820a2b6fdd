#pragma once

#include "core/library/library_document.h"
#include "core/store/store_error.h"

#include <QFuture>

namespace sleevebox {

// A library as the iCloud sync engine sees it: read it in its stored state, or
// replace it only if it still holds the document the new one was made from.
// Both operations run on the library's own executor and report its errors
// unchanged.
class CloudLibrary {
public:
    virtual ~CloudLibrary() = default;

    virtual QFuture<StoreResult<LibraryDocument>> cloudDocument() = 0;
    // Returns the document as stored afterwards.
    virtual QFuture<StoreResult<LibraryDocument>> commitCloudDocument(
        const LibraryDocument &document, const LibraryDocument &replacing)
        = 0;
};

} // namespace sleevebox
