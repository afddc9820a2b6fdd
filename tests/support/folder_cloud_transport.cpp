/*
 * Plays the cloud side of a sync with a plain folder: head.json holds the current head, Blobs has
 * one file per content hash, and Recovery has one file per preserved head with its creation time
 * inside. Calls given an account ID compare it with the folder's own before touching any file. The
 * file work is done within the call, and the futures returned are already finished. saveHead()
 * replaces the head only if the caller knows the current tag, under a lock file that also works
 * between processes.
 */
#include "support/folder_cloud_transport.h"

#include "core/replica/phone_cloud_snapshot.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

namespace {

template <class T> QFuture<T> readyHere(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

// A file that is not there becomes missingContent; other file errors are passed on as they are.
PhoneCloudFailure fileFailure(const FileError &error)
{
    if (error.kind() == FileError::Kind::NotFound)
        return PhoneCloudError::missingContent;
    return error;
}

// Holds an exclusive flock on a file while it lives.
class FolderLock {
public:
    explicit FolderLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

FolderCloudTransport::FolderCloudTransport(QString folder, QString accountID, const Clock &clock)
    : m_folder(std::move(folder))
    , m_accountID(std::move(accountID))
    , m_clock(clock)
{
    // mkpath() creates missing parents and accepts an existing folder, so several transports can
    // be opened on the same one.
    QDir().mkpath(m_folder + u"/Blobs"_s);
    QDir().mkpath(m_folder + u"/Recovery"_s);
}

std::optional<PhoneCloudFailure> FolderCloudTransport::checkAccount(const QString &accountID) const
{
    if (accountID != m_accountID)
        return PhoneCloudFailure(PhoneCloudError::accountChanged);
    return std::nullopt;
}

QFuture<PhoneCloudResult<QString>> FolderCloudTransport::accountID()
{
    return readyHere(PhoneCloudResult<QString>(m_accountID));
}

PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> FolderCloudTransport::readHead() const
{
    FileResult<QByteArray> bytes = BoundedFile::read(m_folder + u"/head.json"_s, 1 << 22);
    if (!bytes) {
        // No head file means nothing has been saved yet, which is a success with an empty value
        // and not a failure.
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<PhoneCloudRemoteHead>();
        return bytes.error();
    }
    CodingResult<PhoneCloudRemoteHead> head = decodeJson<PhoneCloudRemoteHead>(*bytes);
    if (!head)
        return head.error();
    return std::optional<PhoneCloudRemoteHead>(*head);
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> FolderCloudTransport::head(const QString &accountID)
{
    using R = PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>;
    if (std::optional<PhoneCloudFailure> failure = checkAccount(accountID))
        return readyHere(R(*failure));
    return readyHere(readHead());
}

QFuture<PhoneCloudResult<QByteArray>> FolderCloudTransport::download(const QString &hash, const QString &accountID)
{
    using R = PhoneCloudResult<QByteArray>;
    if (std::optional<PhoneCloudFailure> failure = checkAccount(accountID))
        return readyHere(R(*failure));
    // Checked before the hash becomes part of a path, so only strings that pass validHash() are
    // used as file names.
    if (!PhoneCloudSnapshot::validHash(hash))
        return readyHere(R(PhoneCloudError::invalid));
    FileResult<QByteArray> bytes
        = BoundedFile::read(m_folder + u"/Blobs/"_s + hash, PhoneCloudSnapshot::maximumBlobBytes);
    if (!bytes)
        return readyHere(R(fileFailure(bytes.error())));
    return readyHere(R(std::move(bytes).value()));
}

QFuture<PhoneCloudStatus> FolderCloudTransport::upload(
    const QString &hash, const QByteArray &data, const QString &accountID)
{
    if (std::optional<PhoneCloudFailure> failure = checkAccount(accountID))
        return readyHere(PhoneCloudStatus(*failure));
    // The data must match its hash, since the hash is the file's name and download() hands the
    // bytes back without computing it again.
    if (!PhoneCloudSnapshot::validHash(hash) || PhoneCloudSnapshot::digest(data) != hash)
        return readyHere(PhoneCloudStatus(PhoneCloudError::invalid));
    const QString path = m_folder + u"/Blobs/"_s + hash;
    // The name is derived from the contents, so a blob already there needs no second write and the
    // upload counts as done.
    if (QFileInfo::exists(path))
        return readyHere(PhoneCloudStatus());
    if (FileStatus written = AtomicFile::write(path, data, AtomicFile::Access::Private))
        return readyHere(PhoneCloudStatus(*written));
    return readyHere(PhoneCloudStatus());
}

QFuture<PhoneCloudStatus> FolderCloudTransport::preserveRecoveryPoint(const QString &head, const QString &accountID)
{
    if (std::optional<PhoneCloudFailure> failure = checkAccount(accountID))
        return readyHere(PhoneCloudStatus(*failure));
    if (!PhoneCloudSnapshot::validHash(head))
        return readyHere(PhoneCloudStatus(PhoneCloudError::invalid));
    const QString path = m_folder + u"/Recovery/"_s + head;
    // Preserving the same head again succeeds and leaves the first creation time in place.
    if (QFileInfo::exists(path))
        return readyHere(PhoneCloudStatus());
    // 17 significant digits bring a double back exactly, and the text stays well under the 64
    // bytes recoveryPoints() reads.
    const QByteArray createdAt
        = QByteArray::number(Timestamp::fromDateTime(m_clock.now()).secondsSinceReferenceDate(), 'g', 17);
    if (FileStatus written = AtomicFile::write(path, createdAt, AtomicFile::Access::Private))
        return readyHere(PhoneCloudStatus(*written));
    return readyHere(PhoneCloudStatus());
}

QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> FolderCloudTransport::recoveryPoints(
    const std::optional<QByteArray> &cursor, const QString &accountID)
{
    using R = PhoneCloudResult<PhoneCloudRecoveryPage>;
    if (std::optional<PhoneCloudFailure> failure = checkAccount(accountID))
        return readyHere(R(*failure));
    QList<PhoneCloudRecoveryPoint> points;
    const QDir folder(m_folder + u"/Recovery"_s);
    for (const QString &name : folder.entryList(QDir::Files)) {
        FileResult<QByteArray> bytes = BoundedFile::read(folder.filePath(name), 64);
        if (!bytes)
            continue; // a point being written
        auto point = PhoneCloudRecoveryPoint::make(name, Timestamp(bytes->toDouble()));
        if (point)
            points.append(*point);
    }
    // Newest first, with the hash deciding between equal times. The folder's own order thus has no
    // influence, and offsets mean the same from call to call while the points are unchanged.
    std::sort(points.begin(), points.end(), [](const PhoneCloudRecoveryPoint &a, const PhoneCloudRecoveryPoint &b) {
        if (a.createdAt() != b.createdAt())
            return a.createdAt() > b.createdAt();
        return a.head() < b.head();
    });
    // The cursor is a decimal offset into the sorted list; none, or one that is not a number,
    // starts at 0. If maximumPoints were 100, 250 points would come as pages from 0, 100 and 200,
    // with the cursors "100", "200" and none.
    const qsizetype start = cursor ? cursor->toLongLong() : 0;
    std::optional<QByteArray> next;
    if (start + PhoneCloudRecoveryPage::maximumPoints < points.size())
        next = QByteArray::number(start + PhoneCloudRecoveryPage::maximumPoints);
    auto page = PhoneCloudRecoveryPage::make(points.mid(start, PhoneCloudRecoveryPage::maximumPoints), next);
    if (!page)
        return readyHere(R(page.error()));
    return readyHere(R(*page));
}

PhoneCloudResult<PhoneCloudRemoteHead> FolderCloudTransport::saveHead(
    const QString &head, qint64 generation, const std::optional<QByteArray> &expectedTag)
{
    // Held from reading the head to writing it; otherwise two savers could both find the expected
    // tag and the second would overwrite the first.
    const FolderLock lock(m_folder + u"/.head.lock"_s);
    if (!lock.held())
        return PhoneCloudTransportError { PhoneCloudTransportError::Kind::other, u"head lock"_s, {} };
    PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> current = readHead();
    if (!current)
        return current.error();
    // Without a head the tag is empty, so an empty expectedTag means "create the first head" and
    // is refused once one exists.
    const std::optional<QByteArray> tag = *current ? std::optional((*current)->serverFields) : std::nullopt;
    if (tag != expectedTag)
        return PhoneCloudTransportError { PhoneCloudTransportError::Kind::serverRecordChanged, {}, {} };
    // The random UUID gives each save a new tag, even when two saves carry the same generation, so
    // a stale tag cannot match by chance.
    const PhoneCloudRemoteHead saved(head, generation,
        "tag-" + QByteArray::number(generation) + '-' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    JsonWriter writer;
    writer.value(saved);
    if (FileStatus written = AtomicFile::write(m_folder + u"/head.json"_s, writer.takeBytes()))
        return *written;
    return saved;
}

} // namespace sleevebox::test
