/*
 * Loads and saves the scan queue as one JSON file, refusing to replace a file that no longer holds
 * the bytes this store knows. A successful load() records those bytes, or the file's absence, as
 * the baseline. save() needs that first, then locks the folder, reads the file again, compares and
 * writes. The written bytes become the next baseline, so later saves need no fresh load.
 */
#include "core/capture/scan_queue_checkpoint_store.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

ScanQueueError fileError(const FileError &error)
{
    return {ScanQueueError::Kind::file, error.message()};
}

// Holds an exclusive advisory lock on the queue file's folder while a save
// compares and replaces, so writers in other processes take turns.
class FolderLock {
public:
    // The folder is locked, not the queue file, since that file may not exist before the first
    // save. Each lock opens its own descriptor, so two stores in one process also wait for each
    // other.
    explicit FolderLock(const QString &folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            m_errno = errno;
            return;
        }
        while (::flock(m_fd, LOCK_EX) != 0) {
            // A signal can interrupt the wait, which then starts again; another errno ends it and
            // reaches the caller through error().
            if (errno != EINTR) {
                m_errno = errno;
                return;
            }
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    int error() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
};

} // namespace

ScanQueueCheckpointStore::ScanQueueCheckpointStore(QString path)
    : m_path(std::move(path))
{
}

QString ScanQueueCheckpointStore::pathForLibrary(const QString &libraryPath)
{
    return libraryPath + u".scan-queue.json"_s;
}

Result<std::optional<QByteArray>, ScanQueueError> ScanQueueCheckpointStore::read() const
{
    auto bytes = BoundedFile::read(m_path, limit);
    if (bytes)
        return std::optional<QByteArray>(std::move(bytes).value());
    switch (bytes.error().kind()) {
    case FileError::Kind::NotFound:
        // A missing file is a valid answer, kept apart from an empty file, which gives an empty
        // array.
        return std::optional<QByteArray>();
    case FileError::Kind::TooLarge:
        return ScanQueueError {ScanQueueError::Kind::tooLarge,
            QObject::tr("The scan queue file is larger than 32 MB and was not opened. It was left as it is.")};
    default:
        return fileError(bytes.error());
    }
}

Result<ScanQueueCheckpoint, ScanQueueError> ScanQueueCheckpointStore::load()
{
    auto data = read();
    if (!data)
        return data.error();
    ScanQueueCheckpoint checkpoint;
    if (data.value()) {
        auto decoded = ScanQueueCheckpoint::fromJson(*data.value());
        if (!decoded)
            return decoded.error();
        checkpoint = std::move(decoded).value();
    }
    if (auto invalid = checkpoint.validate())
        return *invalid;
    // Set only after decoding and validation succeed, so a failed load leaves an earlier baseline
    // and m_loaded as they were.
    m_baseline = data.value();
    m_loaded = true;
    return checkpoint;
}

Status<ScanQueueError> ScanQueueCheckpointStore::save(const ScanQueueCheckpoint &checkpoint)
{
    if (!m_loaded)
        return ScanQueueError {ScanQueueError::Kind::notLoaded,
            QObject::tr("The scan queue file has not been read yet, so nothing was written.")};
    if (auto invalid = checkpoint.validate())
        return invalid;
    QByteArray bytes = checkpoint.toJson();
    if (bytes.size() > limit)
        return ScanQueueError {ScanQueueError::Kind::tooLargeToWrite,
            QObject::tr("The scan queue is larger than 32 MB and was not saved. Clear completed scans first.")};
    const QString folder = QFileInfo(m_path).absolutePath();
    // The folder must exist before FolderLock can open it.
    if (!QDir().mkpath(folder))
        return ScanQueueError {ScanQueueError::Kind::file,
            QObject::tr("The folder \"%1\" could not be created.").arg(QDir::toNativeSeparators(folder))};

    FolderLock lock(folder);
    if (lock.error() != 0)
        return fileError(FileError::fromErrno(lock.error(), folder));
    // Read under the lock, so no other save that takes it can slip in between the comparison and
    // the write.
    auto current = read();
    if (!current)
        return current.error();
    // Absence counts too: a file that appeared, even an empty one, or vanished since the baseline
    // is a change.
    if (current.value() != m_baseline)
        return ScanQueueError {ScanQueueError::Kind::changedOutside,
            QObject::tr("The saved scan queue changed outside this window. Nothing was replaced. Keep this window "
                        "open and resolve the other app instance first.")};
    if (auto failure = AtomicFile::write(m_path, bytes))
        return fileError(*failure);
    // A failed write has already returned with the old baseline in place, so a retry compares with
    // the earlier bytes.
    m_baseline = std::move(bytes);
    return std::nullopt;
}

} // namespace sleevebox
