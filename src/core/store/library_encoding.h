#pragma once

#include "core/library/library_document.h"
#include "core/store/file_digest.h"

namespace sleevebox {

// Bytes the library store's encoder made, holding no image, named by their
// digest, and the document they read back as: any file holding exactly these
// bytes reads as that document, so it need not be decoded again.
struct LibraryEncoding {
    BlockDigest digest;
    LibraryDocument document;
};

} // namespace sleevebox
