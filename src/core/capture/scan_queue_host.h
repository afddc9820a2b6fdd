#pragma once

#include "core/capture/queued_scan.h"
#include "core/remote/cancellation.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

// What one queued lookup found: the merged suggestions (at most 500) and a
// text that is empty when every source answered and no limit was hit.
struct QueuedLookup {
    QList<LookupCandidate> candidates;
    QString warning;
};

// The collection side of the scan queue: the app model answers these, so the
// queue itself never touches the library.
class ScanQueueHost {
public:
    virtual ~ScanQueueHost() = default;

    // A complete, waiting entry for the current scan destination.
    virtual QueuedScan makeQueuedScan(const QString &barcode) = 0;
    virtual bool scanSessionActive() const = 0;
    virtual void signalScanSessionCapture(const QString &barcode) = 0;
    // A copy (or a sold copy) in the library bears this id.
    virtual bool queuedCopyWasSaved(const QUuid &id) const = 0;
    virtual bool queuedScanHasOwnedMatch(const QueuedScan &scan, const QList<LookupCandidate> &candidates) const = 0;
    virtual bool hasRecord(const QUuid &id) const = 0;
    // Answers exactly once, never with an error: failures arrive as the warning.
    virtual void lookupQueuedBarcode(
        const QString &barcode, const Cancellation &cancel, std::function<void(QueuedLookup)> done)
        = 0;
    // Answers exactly once: nothing when the copy is in the library, otherwise
    // the sentence that keeps the entry in review.
    virtual void saveQueuedScan(
        const QueuedScan &scan, const Cancellation &cancel, std::function<void(std::optional<QString>)> done)
        = 0;
};

} // namespace sleevebox
