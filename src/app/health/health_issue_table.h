#pragma once

#include "core/judgement/health_issue.h"
#include "core/model/record_item.h"

#include <QAbstractTableModel>
#include <QList>
#include <QUuid>

namespace sleevebox {

// The copies of one health category as the page's table lists them, in
// record-list order: artist, title, format, location and what is missing.
class HealthIssueTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { artistColumn, titleColumn, formatColumn, locationColumn, missingColumn, columnCount_ };
    static constexpr int idRole = Qt::UserRole + 1;

    explicit HealthIssueTable(QObject *parent = nullptr);

    // The rows are the copies of `records` at `positions`.
    void setRows(HealthIssue issue, const QList<RecordItem> &records, const QList<qsizetype> &positions);
    HealthIssue issue() const { return m_issue; }
    const RecordItem &record(int row) const { return m_records.at(m_positions.at(row)); }

    // The fields of the category that the copy lacks, by their labels, joined
    // with ", "; a copy under covers always lacks its cover.
    static QString missingText(HealthIssue issue, const RecordItem &record);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    HealthIssue m_issue = HealthIssue::covers;
    QList<RecordItem> m_records;
    QList<qsizetype> m_positions;
};

} // namespace sleevebox
