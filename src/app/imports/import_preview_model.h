#pragma once

#include "core/imports/import_row.h"

#include <QAbstractTableModel>
#include <QList>

namespace sleevebox {

// The rows of a CSV import preview as the sheet's table shows them: row
// number, artist, title and status (red for an error).
class ImportPreviewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { RowColumn, ArtistColumn, TitleColumn, StatusColumn, ColumnCount };

    explicit ImportPreviewModel(QObject *parent = nullptr);

    void setRows(const QList<ImportRow> &rows);
    // Only the duplicates' status texts change.
    void setIncludeDuplicates(bool include);
    const QList<ImportRow> &rows() const { return m_rows; }

    // "Ready", "Duplicate - skipped", "Additional copy" or the row's error.
    static QString statusText(const ImportRow &row, bool includeDuplicates);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ImportRow> m_rows;
    bool m_includeDuplicates = false;
};

} // namespace sleevebox
