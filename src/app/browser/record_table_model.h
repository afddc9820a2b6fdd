#pragma once

#include "core/model/record_item.h"
#include "core/query/artist_alphabet_section.h"
#include "core/query/collection_vocabularies.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>
#include <vector>

namespace sleevebox {

class AppModel;

// The record table's columns in their order; the identifier is the column's
// customisation id, stored in the column layout.
struct RecordTableColumn {
    enum Id { artist, title, searchMatch, format, barcode, location, value, paid, askingPrice, condition, count };

    Id id;
    QString heading;
    QString identifier;
    std::optional<CollectionSort> sort; // the sort field a header click selects
    bool shownByDefault;
    bool customisable; // the user may hide it

    static const QList<RecordTableColumn> &all();
    static std::optional<Id> fromIdentifier(const QString &identifier);
    static std::optional<Id> forSort(CollectionSort sort);
};

// The shown copies as table rows, already filtered and sorted by the app model;
// with letter sections, each section starts with a header row that shows no
// copy. Cells are computed when asked, so a new list costs one pass over it.
class RecordTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role {
        RecordIDRole = Qt::UserRole + 1,
        SectionHeaderRole, // true on a section's header row
        SectionLetterRole,
        SectionCountRole,
    };

    explicit RecordTableModel(AppModel &model, QObject *parent = nullptr);

    // `sections` empty: one row per copy; otherwise a header row before each
    // section's copies. `order` tells lists with the same copies (by id) in
    // the same places (BrowseState::shownOrder()); 0 for unknown.
    void setContent(
        const QList<RecordItem> &records, const QList<ArtistAlphabetSection> &sections, quint64 order = 0);
    // Takes a later version of the content when it has the same copies in the
    // same rows (an edit that kept its place): only the changed rows are
    // announced, so the view keeps its rows, selection and scroll position.
    // False, with nothing changed, when rows came, went or moved. Content of
    // the order shown is not compared id by id.
    bool followContent(
        const QList<RecordItem> &records, const QList<ArtistAlphabetSection> &sections, quint64 order = 0);
    // Cells that read the model (loans, values, matches) changed.
    void refreshCells();

    const QList<RecordItem> &records() const { return m_records; }
    bool hasSections() const { return !m_sections.isEmpty(); }
    bool isSectionHeader(int row) const;
    // The copy of a row; none for a header row or a row outside the table.
    const RecordItem *recordAt(int row) const;
    std::optional<QUuid> recordIDAt(int row) const;
    // The row of a copy, or -1.
    int rowOf(const QUuid &id) const;
    // One entry per row: the copy's id, or none for a header row.
    QList<std::optional<QUuid>> tableRows() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The roles a cell is drawn from, its row looked up once.
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

private:
    // A valid index's cell, by its row's place (placeOfRow).
    QVariant cellData(qint32 place, int column, int role) const;
    QVariant recordData(const RecordItem &record, int column, int role) const;
    QVariant headerRowData(qsizetype section, int column, int role) const;

    AppModel &m_model;
    QList<RecordItem> m_records;
    QList<ArtistAlphabetSection> m_sections;
    quint64 m_order = 0;
    // A row's index into m_records, or -1 - section for a header row.
    qint32 placeOfRow(int row) const;

    // Per section: the row of its header, ascending; empty without sections
    // (row = index).
    std::vector<qint32> m_headerRows;
    qint32 m_sectionRows = 0; // the rows of the sections and their headers
    mutable QHash<QUuid, int> m_rowOfID; // made on first use, for content that is not the shown list
    // A copy's title as shown, worked out once while its title and country
    // stay: every paint of a row asks again. Bounded, it holds no copy.
    struct ShownTitle {
        QString title;
        QString country;
        QString shown;
    };
    const QString &shownTitle(const RecordItem &record) const;
    mutable QHash<QUuid, ShownTitle> m_titles;
};

} // namespace sleevebox
