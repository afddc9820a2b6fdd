#pragma once

#include "core/covers/cost_cache.h"
#include "core/remote/cancellation.h"
#include "core/store/file_error.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class HttpTransport;

// The one place where provider cover images are fetched and kept: their bytes
// in memory and in the "Covers" folder (one file per address, named by the
// SHA-256 of the address), decoded display images in a second memory cache,
// and one joined download per address. Lives on the main thread; file reads,
// writes and decoding run on worker threads and report back here.
//
// Callbacks may run before the call returns when the answer is already in
// memory; otherwise they run later on the main thread.
class CoverArtCache final : public QObject {
    Q_OBJECT
public:
    enum class Availability { available, missing, unavailable };

    // `missing` is set only when the server said the image does not exist.
    struct FetchResult {
        std::optional<QByteArray> data;
        bool missing = false;
    };

    static constexpr qint64 memoryCostLimit = 64 * 1024 * 1024;
    static constexpr qsizetype memoryCountLimit = 128;
    static constexpr qint64 thumbnailCostLimit = 48 * 1024 * 1024;
    static constexpr qsizetype thumbnailCountLimit = 64;
    static constexpr qsizetype maximumDownloadBytes = 20 * 1024 * 1024;
    static constexpr int availabilityProbeSize = 64;
    static constexpr qsizetype keptFiles = 500;

    // An empty folder means "Covers" in the application support folder.
    CoverArtCache(const QString &folder, HttpTransport &transport, QObject *parent = nullptr);
    ~CoverArtCache() override;

    static QString defaultFolder();
    const QString &folder() const { return m_folder; }
    QString cacheFilePath(const QUrl &url) const;

    // Memory, else the cache file of at most 20 MiB; never the network.
    std::optional<QByteArray> cachedData(const QUrl &url);
    // cachedData() in its two halves, so that the file read can run off the
    // main thread: the memory's bytes (main thread), the folder's (any thread).
    std::optional<QByteArray> memoryData(const QUrl &url);
    static std::optional<QByteArray> fileData(const QString &cacheFilePath);

    // Memory, then the folder, then one download shared by every caller
    // asking for the same address. A cancelled caller gets nothing, but the
    // download still completes and fills the caches.
    void fetch(const QUrl &url, const Cancellation &cancel, std::function<void(FetchResult)> done);

    // The display image (at most 800 pixels): the local bytes when they decode,
    // else the address's image.
    void image(const std::optional<QUrl> &url, const std::optional<QByteArray> &localData, bool allowNetwork,
        const Cancellation &cancel, std::function<void(std::optional<QImage>)> done);

    void availability(const QUrl &url, std::function<void(Availability)> done);

    // The bytes held in the folder for these addresses, keyed by each
    // address's text; addresses without a file are left out. Read on the disk
    // thread, after the writes queued before; fails when a file cannot be read
    // or is over the per-image limit. `done` runs later on the main thread.
    using BackupCovers = QMap<QString, QByteArray>;
    void backupData(const QList<QUrl> &urls, std::function<void(FileResult<BackupCovers>)> done);
    // Writes a backup's covers into the folder (and memory); fails on the first
    // entry that is no web address, is no image or cannot be written.
    void restoreBackupData(const BackupCovers &covers, std::function<void(FileStatus)> done);

    // Blocks until every queued file write and trim is done.
    void waitForDiskWork();

    static QString thumbnailKey(const QUrl &url);
    static QString thumbnailKey(const QByteArray &localData);

private:
    struct DecodeOutcome {
        std::optional<QByteArray> readBytes; // bytes read from the folder, if any
        std::optional<QImage> image;
    };
    using DecodeWaiter = std::function<void(const DecodeOutcome &)>;
    using FetchWaiter = std::function<void(const FetchResult &)>;

    void decodeJoined(const QString &key, std::function<DecodeOutcome()> job, DecodeWaiter done);
    void joinDownload(const QUrl &url, FetchWaiter done);
    void finishDownload(const QString &key, const FetchResult &result);
    void storeDownload(const QUrl &url, const QByteArray &body);
    void imageForUrl(const QUrl &url, bool allowNetwork, const Cancellation &cancel,
        std::function<void(std::optional<QImage>)> done);

    QString m_folder;
    HttpTransport &m_transport;
    CostCache<QString, QByteArray> m_memory;
    CostCache<QString, QImage> m_thumbnails;
    QHash<QString, QList<FetchWaiter>> m_downloads;
    QHash<QString, QList<DecodeWaiter>> m_decodes;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Cancellation m_shutdown;
    // One thread, so writes and trims of the folder never race each other.
    QThreadPool m_diskPool;
};

// Keeps at most `kept` entries in `folder`, deleting the oldest by
// modification date; hidden entries (temporary files of atomic writes) are
// left alone.
void trimCoverFolder(const QString &folder, qsizetype kept);

} // namespace sleevebox
