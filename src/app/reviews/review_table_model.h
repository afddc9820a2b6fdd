#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QUuid>

namespace sleevebox {

// The entries of a review job as table rows, in job order. A list of the same
// ids as the rows shown redraws only the rows whose entries changed, so a step
// of a long run costs one comparison per entry and not a refill of the table;
// any other list resets the table.
class ReviewTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    int rowCount(const QModelIndex &parent = {}) const override;
    // The row of the entry with this id, or -1.
    int rowOf(const QUuid &id) const;
    QUuid idAt(int row) const { return m_ids.value(row); }

protected:
    explicit ReviewTableModel(QObject *parent = nullptr);

    // Takes `next` into `shown`; true when the rows were reset.
    template <typename Entry, typename IdOf>
    bool replaceEntries(QList<Entry> &shown, const QList<Entry> &next, IdOf idOf)
    {
        if (shown.size() == next.size() && shown.constData() == next.constData())
            return false;
        bool sameRows = next.size() == m_ids.size();
        for (qsizetype i = 0; sameRows && i < next.size(); ++i)
            sameRows = idOf(next.at(i)) == m_ids.at(i);
        if (!sameRows) {
            beginResetModel();
            shown = next;
            m_ids.clear();
            m_ids.reserve(next.size());
            for (const Entry &entry : next)
                m_ids.append(idOf(entry));
            endResetModel();
            return true;
        }
        QList<int> changed;
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (!(shown.at(i) == next.at(i)))
                changed.append(int(i));
        }
        shown = next;
        rowsChanged(changed);
        return false;
    }

    // Redraws these rows (any order; -1 is skipped) in runs of neighbours, in
    // the columns from `firstColumn` to `lastColumn` (-1: the last one).
    void rowsChanged(QList<int> rows, int firstColumn = 0, int lastColumn = -1);

private:
    QList<QUuid> m_ids;
};

} // namespace sleevebox
