#include "core/covers/cover_art_cache.h"

#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/covers/cover_image.h"
#include "core/remote/http_transport.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace sleevebox {

namespace {

// Own cover bytes up to this size are hashed where they are asked for; a
// prepared custom cover (1600 pixels at most) is far smaller.
constexpr qsizetype inlineDigestBytes = 2 * 1024 * 1024;

// Digest keys of larger own bytes taken on a worker, by the bytes' address
// (the bytes are held, so the address stays theirs); main thread only.
struct DigestKey {
    QByteArray bytes;
    QString key;
};
QList<DigestKey> &digestKeys()
{
    static QList<DigestKey> keys;
    return keys;
}

std::optional<QString> knownDigestKey(const QByteArray &bytes)
{
    if (bytes.size() <= inlineDigestBytes)
        return CoverArtCache::thumbnailKey(bytes);
    for (const DigestKey &known : digestKeys()) {
        if (known.bytes.constData() == bytes.constData() && known.bytes.size() == bytes.size())
            return known.key;
    }
    return std::nullopt;
}

void rememberDigestKey(const QByteArray &bytes, const QString &key)
{
    QList<DigestKey> &keys = digestKeys();
    if (keys.size() >= 16)
        keys.removeFirst();
    keys.append({ bytes, key });
}

// Disk work that ended with an exception: its only cause is memory.
FileError outOfMemory()
{
    return FileError::fromErrno(ENOMEM, QString());
}

QString addressKey(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

std::optional<QByteArray> readCacheFile(const QString &path)
{
    auto bytes = BoundedFile::read(path, CoverArtCache::maximumDownloadBytes);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

qint64 imageCost(const QImage &image) { return qint64(image.bytesPerLine()) * image.height(); }

// Only web addresses are fetched: a cover address read from a library file
// must never make the loader open a local file or another scheme.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s) && !url.host().isEmpty();
}

bool isImageType(const std::optional<QByteArray> &contentType)
{
    return contentType && contentType->trimmed().startsWith("image/");
}

} // namespace

CoverArtCache::CoverArtCache(const QString &folder, HttpTransport &transport, QObject *parent)
    : QObject(parent)
    , m_folder(folder.isEmpty() ? defaultFolder() : folder)
    , m_transport(transport)
    , m_memory(memoryCostLimit, memoryCountLimit)
    , m_thumbnails(thumbnailCostLimit, thumbnailCountLimit)
{
    m_diskPool.setMaxThreadCount(1);
    // A failure shows later as failed writes, one by one.
    QDir().mkpath(m_folder);
}

CoverArtCache::~CoverArtCache()
{
    // Downloads still running end here; their answers must not reach a cache
    // that is gone.
    *m_alive = false;
    m_shutdown.cancel();
    m_diskPool.waitForDone();
}

QString CoverArtCache::defaultFolder()
{
    return QDir(Product::applicationSupportFolder(Product::isPreview())).filePath(u"Covers"_s);
}

QString CoverArtCache::cacheFilePath(const QUrl &url) const
{
    const QByteArray digest = QCryptographicHash::hash(url.toString(QUrl::FullyEncoded).toUtf8(), QCryptographicHash::Sha256);
    return QDir(m_folder).filePath(QString::fromLatin1(digest.toHex()) + u".image"_s);
}

QString CoverArtCache::thumbnailKey(const QUrl &url) { return u"url:"_s + addressKey(url); }

QString CoverArtCache::thumbnailKey(const QByteArray &localData)
{
    return u"data:"_s + QString::fromLatin1(QCryptographicHash::hash(localData, QCryptographicHash::Sha256).toHex());
}

std::optional<QByteArray> CoverArtCache::cachedData(const QUrl &url)
{
    if (auto bytes = memoryData(url))
        return bytes;
    return fileData(cacheFilePath(url));
}

std::optional<QByteArray> CoverArtCache::memoryData(const QUrl &url)
{
    return m_memory.object(addressKey(url));
}

std::optional<QByteArray> CoverArtCache::fileData(const QString &cacheFilePath)
{
    return readCacheFile(cacheFilePath);
}

void CoverArtCache::fetch(const QUrl &url, const Cancellation &cancel, std::function<void(FetchResult)> done)
{
    if (cancel.isCancelled())
        return done({});
    if (auto bytes = m_memory.object(addressKey(url)))
        return done({ bytes, false });
    const QString path = cacheFilePath(url);
    deliverToMainThread(
        QtConcurrent::run([path] { return readCacheFile(path); }), this,
        [this, url, cancel, done](std::optional<QByteArray> bytes) mutable {
            if (bytes) {
                m_memory.insert(addressKey(url), *bytes, bytes->size());
                return done({ cancel.isCancelled() ? std::nullopt : bytes, false });
            }
            // A download that ended while the folder was read has the bytes
            // in memory: taking them saves a second request for one address.
            if (auto downloaded = m_memory.object(addressKey(url)))
                return done({ cancel.isCancelled() ? std::nullopt : std::optional<QByteArray>(*downloaded), false });
            joinDownload(url, [cancel, done = std::move(done)](const FetchResult &result) {
                done(cancel.isCancelled() ? FetchResult {} : result);
            });
        },
        [done](const QString &) { done({}); });
}

void CoverArtCache::joinDownload(const QUrl &url, FetchWaiter done)
{
    const QString key = addressKey(url);
    if (auto waiting = m_downloads.find(key); waiting != m_downloads.end()) {
        waiting->append(std::move(done));
        return;
    }
    m_downloads.insert(key, { std::move(done) });
    if (!isWebAddress(url))
        return finishDownload(key, {});
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(60);
    // Nobody's cancellation ends the download: it fills the caches for the next view.
    m_transport.send(request, m_shutdown, [this, alive = m_alive, url, key](HttpOutcome outcome) {
        if (!*alive)
            return;
        // A restore may have brought the bytes while the request ran.
        if (auto bytes = m_memory.object(key))
            return finishDownload(key, { bytes, false });
        const auto *response = std::get_if<HttpResponse>(&outcome);
        if (!response || !response->status)
            return finishDownload(key, {});
        const int status = *response->status;
        if (status >= 200 && status <= 299 && isImageType(response->header("Content-Type"))
            && response->body.size() <= maximumDownloadBytes) {
            storeDownload(url, response->body);
            return finishDownload(key, { response->body, false });
        }
        finishDownload(key, { std::nullopt, status == 404 || status == 410 });
    });
}

void CoverArtCache::finishDownload(const QString &key, const FetchResult &result)
{
    const QList<FetchWaiter> waiters = m_downloads.take(key);
    for (const auto &waiter : waiters)
        waiter(result);
}

void CoverArtCache::storeDownload(const QUrl &url, const QByteArray &body)
{
    m_memory.insert(addressKey(url), body, body.size());
    const QString path = cacheFilePath(url);
    const QString folder = m_folder;
    // The write is atomic, so a crash or a full disk never leaves half a file
    // that a later launch would take for a cover.
    m_diskPool.start([path, folder, body] {
        if (!AtomicFile::write(path, body))
            trimCoverFolder(folder, keptFiles);
    });
}

void CoverArtCache::backupData(const QList<QUrl> &urls, std::function<void(FileResult<BackupCovers>)> done)
{
    QList<std::pair<QString, QString>> files; // address text, cache file
    QSet<QString> seen;
    for (const QUrl &url : urls) {
        const QString key = addressKey(url);
        if (!seen.contains(key)) {
            seen.insert(key);
            files.append({ key, cacheFilePath(url) });
        }
    }
    QFuture<FileResult<BackupCovers>> read = QtConcurrent::run(&m_diskPool, [files]() -> FileResult<BackupCovers> {
        BackupCovers covers;
        for (const auto &[key, path] : files) {
            auto bytes = BoundedFile::read(path, maximumDownloadBytes);
            if (!bytes) {
                if (bytes.error().kind() == FileError::Kind::NotFound)
                    continue;
                return bytes.error();
            }
            covers.insert(key, std::move(bytes).value());
        }
        return covers;
    });
    deliverToMainThread(read, this, done, [done](const QString &) { done(outOfMemory()); });
}

void CoverArtCache::restoreBackupData(const BackupCovers &covers, std::function<void(FileStatus)> done)
{
    QList<std::tuple<QString, QString, QByteArray>> files; // address text, cache file, bytes
    for (auto it = covers.cbegin(); it != covers.cend(); ++it)
        files.append({ it.key(), cacheFilePath(QUrl(it.key(), QUrl::StrictMode)), it.value() });
    // Checked and written on the disk thread: a large backup's covers never
    // hold up the window.
    QFuture<FileStatus> written = QtConcurrent::run(&m_diskPool, [files]() -> FileStatus {
        for (const auto &[key, path, bytes] : files) {
            QBuffer buffer;
            buffer.setData(bytes);
            QImageReader reader(&buffer);
            if (!isWebAddress(QUrl(key, QUrl::StrictMode)) || !reader.canRead())
                return FileError::corrupt(key);
            if (FileStatus failed = AtomicFile::write(path, bytes))
                return failed;
        }
        return std::nullopt;
    });
    deliverToMainThread(written, this, done, [done](const QString &) { done(outOfMemory()); });
}

void CoverArtCache::waitForDiskWork() { m_diskPool.waitForDone(); }

void CoverArtCache::decodeJoined(const QString &key, std::function<DecodeOutcome()> job, DecodeWaiter done)
{
    if (auto waiting = m_decodes.find(key); waiting != m_decodes.end()) {
        waiting->append(std::move(done));
        return;
    }
    m_decodes.insert(key, { std::move(done) });
    deliverToMainThread(
        QtConcurrent::run(std::move(job)), this,
        [this, key](const DecodeOutcome &outcome) {
            if (outcome.image)
                m_thumbnails.insert(key, *outcome.image, imageCost(*outcome.image));
            const QList<DecodeWaiter> waiters = m_decodes.take(key);
            for (const auto &waiter : waiters)
                waiter(outcome);
        },
        [this, key](const QString &) {
            const QList<DecodeWaiter> waiters = m_decodes.take(key);
            for (const auto &waiter : waiters)
                waiter(DecodeOutcome {});
        });
}

void CoverArtCache::image(const std::optional<QUrl> &url, const std::optional<QByteArray> &localData,
    bool allowNetwork, const Cancellation &cancel, std::function<void(std::optional<QImage>)> done)
{
    if (cancel.isCancelled())
        return done(std::nullopt);
    if (localData && localData->size() <= CoverImage::maximumSourceBytes) {
        // The digest of a cover of many megabytes (never one prepared here) is
        // taken on a worker, then the request runs again with it known.
        const std::optional<QString> known = knownDigestKey(*localData);
        if (!known) {
            const QByteArray bytes = *localData;
            deliverToMainThread(
                QtConcurrent::run([bytes] { return thumbnailKey(bytes); }), this,
                [this, url, bytes, allowNetwork, cancel, done](const QString &key) mutable {
                    rememberDigestKey(bytes, key);
                    image(url, bytes, allowNetwork, cancel, std::move(done));
                },
                [done](const QString &) { done(std::nullopt); });
            return;
        }
        const QString key = *known;
        if (auto hit = m_thumbnails.object(key))
            return done(hit);
        const QByteArray bytes = *localData;
        // A custom cover was prepared here (1600 pixels at most): the stored limits hold.
        decodeJoined(
            key,
            [bytes] {
                return DecodeOutcome { std::nullopt,
                    CoverImage::thumbnail(bytes, CoverImage::displayPixelSize, CoverImage::storedImage) };
            },
            [this, url, allowNetwork, cancel, done = std::move(done)](const DecodeOutcome &outcome) mutable {
                if (cancel.isCancelled())
                    return done(std::nullopt);
                if (outcome.image)
                    return done(outcome.image);
                // Own bytes that do not decode fall back to the provider cover.
                if (!url)
                    return done(std::nullopt);
                imageForUrl(*url, allowNetwork, cancel, std::move(done));
            });
        return;
    }
    if (!url)
        return done(std::nullopt);
    imageForUrl(*url, allowNetwork, cancel, std::move(done));
}

void CoverArtCache::imageForUrl(
    const QUrl &url, bool allowNetwork, const Cancellation &cancel, std::function<void(std::optional<QImage>)> done)
{
    const QString key = thumbnailKey(url);
    if (auto hit = m_thumbnails.object(key))
        return done(hit);
    auto decodeBytes = [this, key, cancel](const QByteArray &bytes, std::function<void(std::optional<QImage>)> done) {
        decodeJoined(
            key, [bytes] { return DecodeOutcome { std::nullopt, CoverImage::thumbnail(bytes, CoverImage::displayPixelSize) }; },
            [cancel, done = std::move(done)](const DecodeOutcome &outcome) {
                done(cancel.isCancelled() ? std::nullopt : outcome.image);
            });
    };
    if (auto bytes = m_memory.object(addressKey(url)))
        return decodeBytes(*bytes, std::move(done));
    // Reading the folder and decoding happen in one trip to a worker, so a
    // shelf of cold covers costs the main thread almost nothing.
    const QString path = cacheFilePath(url);
    decodeJoined(
        key,
        [path] {
            auto bytes = readCacheFile(path);
            if (!bytes)
                return DecodeOutcome {};
            return DecodeOutcome { bytes, CoverImage::thumbnail(*bytes, CoverImage::displayPixelSize) };
        },
        [this, url, allowNetwork, cancel, decodeBytes, done = std::move(done)](const DecodeOutcome &outcome) mutable {
            if (cancel.isCancelled())
                return done(std::nullopt);
            if (outcome.readBytes) {
                if (allowNetwork)
                    m_memory.insert(addressKey(url), *outcome.readBytes, outcome.readBytes->size());
                return done(outcome.image);
            }
            if (!allowNetwork)
                return done(std::nullopt);
            fetch(url, cancel, [this, url, cancel, decodeBytes, done = std::move(done)](FetchResult result) mutable {
                if (cancel.isCancelled() || !result.data)
                    return done(std::nullopt);
                if (auto hit = m_thumbnails.object(thumbnailKey(url)))
                    return done(hit);
                decodeBytes(*result.data, std::move(done));
            });
        });
}

void CoverArtCache::availability(const QUrl &url, std::function<void(Availability)> done)
{
    fetch(url, Cancellation(), [this, done = std::move(done)](FetchResult result) {
        if (!result.data)
            return done(result.missing ? Availability::missing : Availability::unavailable);
        const QByteArray bytes = *result.data;
        deliverToMainThread(
            QtConcurrent::run([bytes] { return CoverImage::thumbnail(bytes, availabilityProbeSize).has_value(); }),
            this, [done](bool decodes) { done(decodes ? Availability::available : Availability::unavailable); },
            [done](const QString &) { done(Availability::unavailable); });
    });
}

void trimCoverFolder(const QString &folder, qsizetype kept)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Unsorted);
    if (entries.size() <= kept)
        return;
    // An unreadable date counts as the distant past, so such an entry goes first.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const QDateTime da = a.lastModified(), db = b.lastModified();
        const qint64 ma = da.isValid() ? da.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        const qint64 mb = db.isValid() ? db.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        return ma < mb;
    });
    for (qsizetype i = 0; i < entries.size() - kept; ++i)
        QFile::remove(entries.at(i).filePath());
}

} // namespace sleevebox
