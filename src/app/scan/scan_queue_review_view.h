#pragma once

#include "core/capture/queued_scan.h"

#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace sleevebox {

class AppModel;
class RecordItem;
class ScanQueue;

// The right-hand pane of the scan queue window for one entry: what it is, what
// the lookup found, which owned copies carry its barcode, and (in review) the
// choices that settle it. Every action is a call on the queue; the pane is
// rebuilt from the queue's and the app model's published state.
class ScanQueueReviewView : public QWidget {
    Q_OBJECT

public:
    ScanQueueReviewView(AppModel &model, ScanQueue &queue, const QUuid &entryID, QWidget *parent = nullptr);

    const QUuid &entryID() const { return m_entryID; }
    // The owned copies whose barcode is one of the entry's barcode variants.
    static QList<RecordItem> matchingCopies(const AppModel &model, const QueuedScan &entry);
    // [location, currency, batch] without the empty ones, joined by " · ".
    static QString destinationLine(const AppModel &model, const QueuedScan &entry);
    static QString title(QueuedScan::Status status);

    // The action bar the window pins under the pane while the entry is in review.
    QWidget *makeActionBar(QWidget *parent);

Q_SIGNALS:
    // The user settled the entry (approve or skip): the window waits for its completion.
    void resolving(const QUuid &id);
    // "Open in Collection" found the copy: the window closes.
    void openedInCollection();

private:
    void rebuild();
    const QueuedScan *entry() const;
    void settle(const std::function<void()> &action);

    AppModel &m_model;
    ScanQueue &m_queue;
    QUuid m_entryID;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace sleevebox
