#pragma once

#include "core/library/library_document.h"
#include "core/store/library_assets.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sleevebox {

class CollectionBackupFailure;
class JsonValueReader;

// Images that a restored library copy refers to but that could not be found
// in the assets folder beside it (or whose blob there is damaged).
struct MissingImagesError {
    QString folder; // the assets folder's name
    QStringList images; // "Artist – Title: cover", in the library's order

    QString message() const;
    friend bool operator==(const MissingImagesError &, const MissingImagesError &) = default;
};

// The images of a copy of the library file: the file keeps them as
// references into its assets folder ("<file>.assets"), read here within the
// recovery artwork budget. An image that is not there is noted, not fatal,
// so the caller can name every missing image at once, or leave them out.
class LibraryCopyImages {
public:
    // `folder` empty or not a folder: every referenced image is missing.
    LibraryCopyImages(const QString &folder, std::stop_token stop);
    ~LibraryCopyImages();

    // The decoder's image hook (thread-safe): base64 text, or a reference.
    std::function<QByteArray(const JsonValueReader &)> hook();
    // A failure other than a missing image (cancelled, over the budget).
    std::optional<CollectionBackupFailure> failure() const;
    // The decoded document without the missing images when `leaveOut`; else
    // the MissingImagesError naming them, or the document when none is missing.
    Result<LibraryDocument, CollectionBackupFailure> settle(LibraryDocument document, bool leaveOut) const;

private:
    QString m_folderName;
    std::unique_ptr<LibraryAssets> m_assets; // none when there is no folder
    mutable QMutex m_lock;
    std::optional<StoreError> m_failure;
};

} // namespace sleevebox
