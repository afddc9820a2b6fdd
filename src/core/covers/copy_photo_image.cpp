/*
 * Reads photo bytes and prepares them through ImagePreparation, turning either step's failure into
 * a CopyPhotoImportError that keeps the underlying message and tells unreadable files from
 * unusable images.
 */
#include "core/covers/copy_photo_image.h"

#include "core/covers/cover_image.h"
#include "core/store/bounded_file.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString CopyPhotoImportError::message() const
{
    // The batchTooLarge() factory passes no text, so this kind's sentence is supplied here; the
    // other kinds return the message they were built with.
    if (m_kind == Kind::batchTooLarge)
        return u"Import up to 100 photos or 64 MB of processed images at a time. No photos were added."_s;
    return m_message;
}

namespace CopyPhotoImage {

Result<QByteArray, CopyPhotoImportError> read(const QString &path)
{
    auto bytes = BoundedFile::read(path, maximumFileBytes, BoundedFile::Links::Follow);
    if (!bytes)
        return CopyPhotoImportError(CopyPhotoImportError::Kind::unreadable, bytes.error().message());
    return prepare(*bytes);
}

Result<QByteArray, CopyPhotoImportError> prepare(const QByteArray &bytes)
{
    auto prepared = ImagePreparation::copyPhoto().prepare(bytes);
    if (!prepared)
        return CopyPhotoImportError(CopyPhotoImportError::Kind::image, prepared.error().message());
    return std::move(prepared).value();
}

} // namespace CopyPhotoImage

} // namespace sleevebox
