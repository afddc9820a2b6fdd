/*
 * Moves an import preview between memory and one file, with the same validity rule and size limit
 * in both directions. Loading reads a bounded number of bytes, decodes them and then checks the
 * result. Saving runs its checks first and touches the disk only after validity, encoding and size
 * have passed. The object holds just the path, so calls share no other state.
 */
#include "core/imports/discogs_import_checkpoint_store.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace sleevebox {

DiscogsImportCheckpointStore::DiscogsImportCheckpointStore(QString path)
    : m_path(std::move(path))
{ }

QString DiscogsImportCheckpointStore::pathForLibrary(const QString &libraryPath)
{
    return libraryPath + QStringLiteral(".discogs-import.json");
}

Result<std::optional<DiscogsImportCheckpoint>, FileError> DiscogsImportCheckpointStore::load() const
{
    auto bytes = BoundedFile::read(m_path, limit);
    if (!bytes) {
        // Only a missing file becomes an empty optional; other read failures reach the caller
        // unchanged.
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<DiscogsImportCheckpoint>();
        return bytes.error();
    }
    auto checkpoint = DiscogsImportCheckpoint::decoded(bytes.value());
    if (!checkpoint || !checkpoint.value().isValid())
        return FileError::corrupt(m_path);
    return std::optional<DiscogsImportCheckpoint>(std::move(checkpoint).value());
}

Status<FileError> DiscogsImportCheckpointStore::save(const DiscogsImportCheckpoint &checkpoint) const
{
    if (!checkpoint.isValid())
        return FileError::corrupt(m_path);
    auto bytes = checkpoint.encoded();
    if (!bytes)
        return FileError::corrupt(m_path);
    if (bytes.value().size() > limit)
        return FileError(FileError::Kind::TooLarge, m_path, 0, limit);
    const QString folder = QFileInfo(m_path).absolutePath();
    // mkpath also succeeds for an existing folder but gives no cause when it fails, so a fixed
    // EACCES is reported.
    if (!QDir().mkpath(folder))
        return FileError::fromErrno(EACCES, folder);
    return AtomicFile::write(m_path, bytes.value(), AtomicFile::Access::Private);
}

Status<FileError> DiscogsImportCheckpointStore::discard() const
{
    const QByteArray native = QFile::encodeName(m_path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return FileError::fromErrno(errno, m_path);
    return std::nullopt;
}

} // namespace sleevebox
