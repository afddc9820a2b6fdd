#pragma once

#include "core/model/record_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>

namespace sleevebox {

// The copies the collection list shows, one row each ("Artist – Title").
class RecordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordIDRole = Qt::UserRole + 1 };

    explicit RecordListModel(QObject *parent = nullptr);

    void setRecords(const QList<RecordItem> &records);
    const QList<RecordItem> &records() const { return m_records; }
    // The row of a copy, or -1.
    qsizetype rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<RecordItem> m_records;
    mutable QHash<QUuid, qsizetype> m_rows; // made on first use after each reset
};

} // namespace sleevebox
