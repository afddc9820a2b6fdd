#include "app/boxes/saved_box_list_model.h"

#include "core/model/changed_span.h"

#include "app/boxes/storage_actions.h"
#include "app/model/app_model.h"
#include "core/library/storage_layout.h"

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

SavedBoxListModel::SavedBoxListModel(AppModel &model, QObject *parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    reload();
}

void SavedBoxListModel::reload()
{
    QList<Row> rows;
    // Counts kept between changes by the storage actions: no pass over the
    // library. While a large library's boxes are made, "…" stands for them.
    const bool counted = m_model.storageActions().boxContentsComplete();
    // Every box follows the same change of the library: it is scanned once.
    const ChangedSpan::Shared oneScan;
    for (const SavedBox &box : m_model.savedBoxes()) {
        QStringList levels = m_model.storageLayout().address(box);
        levels.removeLast();
        const QString count = counted ? QString::number(m_model.storageActions().boxCount(box)) : u"\u2026"_s;
        rows.append({ box, levels.join(u" \u2192 "_s),
            count + u" / "_s + QString::number(box.capacity) + u" copies"_s });
    }
    // An edit that leaves every row as it was (most do) keeps the view's
    // layout, selection and scroll place, and costs it no repaint.
    if (rows == m_rows)
        return;
    // Only counts changed (they came in, or an edit moved a copy): the rows
    // change in place, so the list keeps its layout instead of measuring
    // every row again.
    const bool sameShape = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), [](const Row &a, const Row &b) {
               return a.box.id == b.box.id && a.box.name == b.box.name && a.address == b.address;
           });
    if (sameShape && !rows.isEmpty()) {
        m_rows = std::move(rows);
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int SavedBoxListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SavedBoxListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (row.address.isEmpty())
            return QString(row.box.name + u"\n"_s + row.count);
        return QString(row.box.name + u"\n"_s + row.address + u"\n"_s + row.count);
    case Qt::AccessibleTextRole:
    case nameRole:
        return row.box.name;
    case idRole:
        return row.box.id;
    case addressRole:
        return row.address;
    case countRole:
        return row.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> SavedBoxListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(idRole, "boxID");
    names.insert(nameRole, "name");
    names.insert(addressRole, "address");
    names.insert(countRole, "count");
    return names;
}

int SavedBoxListModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).box.id == id)
            return int(i);
    }
    return -1;
}

} // namespace sleevebox
