#pragma once

#include "core/model/record_item.h"

#include <QAbstractListModel>
#include <QList>

namespace sleevebox {

// The copies the collection list shows, one row each ("Artist – Title").
class RecordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordIDRole = Qt::UserRole + 1 };

    explicit RecordListModel(QObject *parent = nullptr);

    void setRecords(const QList<RecordItem> &records);
    const QList<RecordItem> &records() const { return m_records; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<RecordItem> m_records;
};

} // namespace sleevebox
