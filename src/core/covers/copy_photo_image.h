#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QString>

namespace sleevebox {

// Why a photo could not be brought in, in the words the user reads.
class CopyPhotoImportError {
public:
    enum class Kind {
        batchTooLarge, // more than 100 photos or 64 MiB of prepared JPEGs
        unreadable, // the file could not be read within its limits
        image, // not an image, or one that could not be prepared
    };
    CopyPhotoImportError(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) { }
    static CopyPhotoImportError batchTooLarge() { return CopyPhotoImportError(Kind::batchTooLarge); }

    Kind kind() const { return m_kind; }
    QString message() const;

private:
    Kind m_kind;
    QString m_message;
};

// Turns an image file or camera picture into the JPEG of a copy photo:
// upright, at most 4096 pixels, quality 0.9, no metadata, at most 12 MiB.
namespace CopyPhotoImage {

inline constexpr int maximumPhotosPerImport = 100;
inline constexpr qint64 maximumImportBytes = 67'108'864;
inline constexpr qint64 maximumFileBytes = 52'428'800;

// Reads a plain file of at most 50 MiB (checked before reading) and prepares it.
Result<QByteArray, CopyPhotoImportError> read(const QString &path);
Result<QByteArray, CopyPhotoImportError> prepare(const QByteArray &bytes);

} // namespace CopyPhotoImage

} // namespace sleevebox
