#pragma once

#include "core/library/wanted_release.h"

#include <QAbstractTableModel>
#include <QList>

namespace sleevebox {

// The wantlist workspace's table: the shown entries, in the order given, with
// the columns Artist, Title and Format.
class WantlistTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { artist, title, format, columnCount_ };
    static constexpr int idRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(const QList<WantedRelease> &entries);
    const QList<WantedRelease> &entries() const { return m_entries; }
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<WantedRelease> m_entries;
};

} // namespace sleevebox
