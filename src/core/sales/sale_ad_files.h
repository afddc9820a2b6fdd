#pragma once

#include "core/currency/sale_advertisement.h"
#include "core/store/file_error.h"

#include <QString>

#include <optional>
#include <stop_token>

namespace sleevebox {

// Why an advertisement folder was not written.
struct SaleAdExportError {
    enum class Kind {
        advertisement, // validation or rendering refused it
        exists, // something is already at the target
        file, // the file system refused a step
        cancelled,
    };
    Kind kind = Kind::file;
    std::optional<SaleAdFailure> failure; // advertisement
    std::optional<FileError> fileError; // file
    QString target;

    QString message() const;
};

// Writes an advertisement folder: the whole sale as "Sale-list.txt" and
// "Sale-list.md", and a folder per copy with its own texts and its chosen
// photos re-encoded as JPEG. Everything is built in a hidden staging folder
// next to the target and moved there at the very end, so a failed or
// cancelled export leaves nothing at the target.
namespace SaleAdFiles {

constexpr int maximumPhotoPixels = 2048;
constexpr int photoQuality = 90;

// The target must not exist; its parent must.
std::optional<SaleAdExportError> exportFolder(const SaleAdvertisement &advertisement,
    const SaleAdTemplate &adTemplate, const SaleAdPhotoChoice &photos, const QString &target,
    std::stop_token stop = {});

// The photo as a JPEG of at most 2048 pixels a side, upright, without the
// source's metadata; nothing when the bytes are no readable image.
std::optional<QByteArray> reencodedPhoto(const QByteArray &data);

// Renames a file or folder; fails when anything is at `to`.
std::optional<FileError> moveWithoutReplacing(const QString &from, const QString &to);

} // namespace SaleAdFiles

} // namespace sleevebox
