/*
 * Feeds a Qt table view with the copies that share one kind of gap in their data. The model keeps
 * the full record list plus a list of positions into it, so a table row reaches its copy through
 * its position. setRows swaps in new data, either by repainting the changed rows or by a full
 * reset, and data answers the view from what was stored there. Which fields an issue covers is
 * decided in one place, and the text of the last column follows from it.
 */
#include "app/health/health_issue_table.h"

#include "core/judgement/health_field.h"
#include "core/model/media_format.h"

#include <QApplication>
#include <QFont>

namespace sleevebox {

namespace {

QList<HealthField> fieldsOf(HealthIssue issue)
{
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a new issue; until it is listed here it yields no fields and an empty missing text.
    switch (issue) {
    case HealthIssue::covers:
        return { HealthField::cover };
    case HealthIssue::years:
        return { HealthField::year };
    case HealthIssue::conditions:
        return { HealthField::media, HealthField::sleeve };
    case HealthIssue::locations:
        return { HealthField::location };
    case HealthIssue::artistSortNames:
        return { HealthField::artistSortName };
    }
    return {};
}

// Beyond this many changed rows, the table is drawn again whole.
constexpr qsizetype redrawnRows = 64;

} // namespace

HealthIssueTable::HealthIssueTable(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void HealthIssueTable::setRows(HealthIssue issue, const QList<RecordItem> &records, const QList<qsizetype> &positions)
{
    // The same rows of a new summary (a library changed elsewhere): only the
    // rows whose copy changed are drawn again, and the table keeps its
    // selection and scroll position. A copy left unchanged shares its data.
    if (issue == m_issue && positions == m_positions) {
        QList<int> changed;
        // Collecting stops one row past the limit: the 65th changed row ends the loop and makes
        // the size check below fall through to the reset.
        for (qsizetype row = 0; row < positions.size() && changed.size() <= redrawnRows; ++row) {
            const RecordItem &was = m_records.at(positions.at(row));
            const RecordItem &now = records.at(positions.at(row));
            if (!was.sharesDataWith(now) && !(was == now))
                changed.append(int(row));
        }
        if (changed.size() <= redrawnRows) {
            // The new list has to be in place before the signals, since a view that reads a cell
            // in answer to dataChanged would otherwise draw the old copy.
            m_records = records;
            for (const int row : std::as_const(changed))
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount_ - 1));
            return;
        }
    }
    // Issue, records and positions change together inside the reset, so a view never pairs new
    // positions with the old list.
    beginResetModel();
    m_issue = issue;
    m_records = records;
    m_positions = positions;
    endResetModel();
}

QString HealthIssueTable::missingText(HealthIssue issue, const RecordItem &record)
{
    // Under conditions, a copy that lacks only its sleeve grade gives one label; one that lacks
    // both gives two, media first.
    QStringList labels;
    for (const HealthField field : fieldsOf(issue)) {
        // The copy is under covers because it has no usable cover, whatever
        // its link says.
        if (issue == HealthIssue::covers || HealthFields::isMissing(field, record))
            labels.append(HealthFields::rawValue(field));
    }
    return labels.join(QStringLiteral(", "));
}

int HealthIssueTable::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_positions.size());
}

int HealthIssueTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant HealthIssueTable::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecordItem &item = record(index.row());
    if (role == idRole)
        return QVariant::fromValue(item.id());
    if (role == Qt::FontRole && index.column() == missingColumn) {
        // Scaled from the application font, so a 10 point font gives 8.5 points here.
        QFont caption = QApplication::font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        return caption;
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Only display and tooltip requests get this far. Artist, title and location answer both
    // alike, while format and missing offer no tooltip.
    switch (index.column()) {
    case artistColumn:
        return item.artist();
    case titleColumn:
        return item.title();
    case formatColumn:
        return role == Qt::DisplayRole ? QVariant(toString(item.format())) : QVariant();
    case locationColumn:
        return item.location();
    case missingColumn:
        return role == Qt::DisplayRole ? QVariant(missingText(m_issue, item)) : QVariant();
    default:
        return {};
    }
}

QVariant HealthIssueTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case artistColumn:
        return tr("Artist");
    case titleColumn:
        return tr("Title");
    case formatColumn:
        return tr("Format");
    case locationColumn:
        return tr("Location");
    case missingColumn:
        return tr("Missing");
    default:
        return {};
    }
}

} // namespace sleevebox
