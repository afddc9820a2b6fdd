#pragma once

#include "core/capture/queued_scan.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class AppModel;
class ScanQueue;

// The rows of the scan queue window's list: every entry, or only those that
// need review, in queue order, with the title and artist of the saved copy or
// of the suggestion, else the barcode.
class ScanQueueListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // coverRole: the row's `CoverRequest` (the saved copy's cover, else the suggestion's).
    enum Role { idRole = Qt::UserRole + 1, artistRole, statusRole, statusTextRole, coverRole };

    ScanQueueListModel(ScanQueue &queue, AppModel &model, QObject *parent = nullptr);

    bool reviewOnly() const { return m_reviewOnly; }
    void setReviewOnly(bool reviewOnly);
    const QList<QueuedScan> &shown() const { return m_shown; }
    std::optional<int> rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The suggestion a row shows: the chosen one, else the first.
    static const LookupCandidate *suggestion(const QueuedScan &entry);
    static QString statusSymbol(QueuedScan::Status status);

private:
    void refresh();

    ScanQueue &m_queue;
    AppModel &m_model;
    bool m_reviewOnly = false;
    QList<QueuedScan> m_shown;
};

} // namespace sleevebox
