#pragma once

#include "core/library/saved_box.h"

#include <QAbstractListModel>
#include <QList>

namespace sleevebox {

class AppModel;

// The saved boxes in their stored order, one row each: the name, the address
// levels when there are any, and "n / c copies".
class SavedBoxListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        addressRole, // the levels joined with " → "; empty without levels
        countRole, // "35 / 30 copies"
    };

    explicit SavedBoxListModel(AppModel &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a box id; -1 when it is not listed.
    int rowOf(const QUuid &id) const;
    // Takes the library's boxes afresh.
    void reload();

private:
    struct Row {
        SavedBox box;
        QString address;
        QString count;
        friend bool operator==(const Row &, const Row &) = default;
    };
    AppModel &m_model;
    QList<Row> m_rows;
};

} // namespace sleevebox
