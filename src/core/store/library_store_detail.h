#pragma once

#include "core/library/library_document.h"
#include "core/store/library_assets.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace sleevebox {

class RecordItem;

// Pieces shared by the files of LibraryStore.
namespace detail {

// The records, then the wantlist releases, then the sold records.
void forEachItem(const LibraryDocument &document, const std::function<void(const RecordItem &)> &visit);
// Whether any item has a custom cover or a photo.
bool usesAssets(const LibraryDocument &document);
// Every image of the document, covers and photos.
QList<QByteArray> images(const LibraryDocument &document);
// A new library, whatever random ids its starter smart collections were given.
bool isNewLibrary(const LibraryDocument &document);

// Opens a verification pass and closes it on every way out.
class VerificationPass {
public:
    VerificationPass(LibraryAssets &assets, bool reset);
    ~VerificationPass();
    VerificationPass(const VerificationPass &) = delete;
    VerificationPass &operator=(const VerificationPass &) = delete;

private:
    LibraryAssets &m_assets;
};

} // namespace detail

} // namespace sleevebox
