#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QUuid>

namespace sleevebox {

// One row of a batch's copies table, drawn once per change of the batch or
// the library so that painting reads finished texts.
struct BatchCopyRow {
    enum class Copy { owned, sold, gone };
    QUuid id;
    QString artist;
    QString title;
    QString media;
    QString stage;
    QString last; // location or asking price
    Copy copy = Copy::owned;
};

// The copies table of a batch: Artist, Title, Media, Progress and a last
// column named by the batch kind ("Location" or "Asking Price").
class BatchCopiesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit BatchCopiesModel(QObject *parent = nullptr);

    // Resets only when the rows or the last column's title differ.
    void setRows(const QList<BatchCopyRow> &rows, const QString &lastColumn);
    const QList<BatchCopyRow> &rows() const { return m_rows; }
    QUuid idAt(int row) const;
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<BatchCopyRow> m_rows;
    QHash<QUuid, int> m_positions;
    QString m_lastColumn;
};

} // namespace sleevebox
