#pragma once

#include "app/scan/scan_services.h"
#include "core/capture/scan_queue_host.h"

#include <QObject>
#include <QString>

#include <memory>

namespace sleevebox {

class AppModel;
class LibraryDocument;
class RecordItem;
class ScanQueue;

// The app model's side of the persistent scan queue: new entries for the
// current scan destination, owned-copy checks, the queued lookup and saving a
// queued scan as a copy that bears the scan's id, through the change pipeline.
// Owned by the app model; makes the queue on first use.
class ScanQueueServices : public QObject, public ScanQueueHost {
    Q_OBJECT

public:
    static const QString cancelledText;
    static const QString ownedCopyText;
    static const QString originalGoneText;
    static const QString noReleaseText;
    static const QString batchText;
    static const QString notSavedText;
    static const QString tooManyText;

    ScanQueueServices(AppModel &model, const ScanServices &services, const QString &libraryFilePath);
    ~ScanQueueServices() override;

    // The queue of this library, beside the library file.
    ScanQueue &scanQueue();
    bool hasScanQueue() const { return m_queue != nullptr; }

    QueuedScan makeQueuedScan(const QString &barcode) override;
    bool scanSessionActive() const override;
    void signalScanSessionCapture(const QString &barcode) override;
    bool queuedCopyWasSaved(const QUuid &id) const override;
    bool queuedScanHasOwnedMatch(const QueuedScan &scan, const QList<LookupCandidate> &candidates) const override;
    bool hasRecord(const QUuid &id) const override;
    void lookupQueuedBarcode(
        const QString &barcode, const Cancellation &cancel, std::function<void(QueuedLookup)> done) override;
    void saveQueuedScan(
        const QueuedScan &scan, const Cancellation &cancel, std::function<void(std::optional<QString>)> done) override;

private:
    struct Lookup;
    void searchStage(const std::shared_ptr<Lookup> &lookup, bool discogs, qsizetype variant);
    void finishLookup(const std::shared_ptr<Lookup> &lookup);
    // Waits while another change is prepared, then saves.
    void saveWhenFree(const QueuedScan &scan, const Cancellation &cancel,
        std::shared_ptr<std::function<void(std::optional<QString>)>> done);
    // Counted in a running scan session, its value looked up in the background.
    void queuedCopyAdded(const RecordItem &copy);
    std::optional<QString> buildCopy(const QueuedScan &scan, RecordItem &copy, LibraryDocument &document) const;

    AppModel &m_model;
    ScanServices m_services;
    RemoteEndpoints m_endpoints;
    QString m_queuePath;
    std::unique_ptr<ScanQueue> m_queue;
};

} // namespace sleevebox
