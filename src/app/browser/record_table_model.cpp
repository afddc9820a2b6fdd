/*
 * Serves the shown list of copies to Qt's views as a table, turning row and column requests into
 * text, icons, tips and drag data. A request first maps its row to a place: an index into the
 * list, or a negative number naming a letter section whose header sits there. New content enters
 * by a full reset, or by a quieter update that succeeds when rows and sections still line up and
 * announces the changed span. Both paths run on one list, its sections and an order number, so the
 * header rows worked out at a reset stay valid through later updates. Title texts and row lookups
 * are cached in mutable members that const calls fill.
 */
#include "app/browser/record_table_model.h"

#include "app/widgets/symbol_icons.h"
#include "app/widgets/record_drag_drop.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "core/base/main_thread.h"
#include "core/library/record_loan.h"
#include "core/model/changed_span.h"
#include "core/lookup/edition_display_title.h"
#include "core/query/collection_search_match.h"
#include "core/query/record_drag_payload.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The entries must stand in the order of the Id enum: headerData() indexes this list by column
// number, while recordData() casts the same number to an Id. A swapped pair would put one column's
// heading over another's cells.
const QList<RecordTableColumn> &RecordTableColumn::all()
{
    // Built on the first call and kept, so the headings hold the translation in force at that
    // moment.
    static const QList<RecordTableColumn> columns = {
        { artist, QObject::tr("Artist"), u"artist"_s, CollectionSort::artist, true, true },
        { title, QObject::tr("Title"), u"title"_s, CollectionSort::title, true, false },
        { searchMatch, QObject::tr("Match"), u"search-match"_s, std::nullopt, false, false },
        { format, QObject::tr("Format"), u"format"_s, CollectionSort::format, true, true },
        { barcode, QObject::tr("Barcode"), u"barcode"_s, CollectionSort::barcode, true, true },
        { location, QObject::tr("Location"), u"location"_s, CollectionSort::location, true, true },
        { value, QObject::tr("Value"), u"value"_s, CollectionSort::value, true, true },
        { paid, QObject::tr("Paid"), u"paid"_s, std::nullopt, false, true },
        { askingPrice, QObject::tr("Asking Price"), u"asking-price"_s, std::nullopt, false, true },
        { condition, QObject::tr("Media Condition"), u"condition"_s, std::nullopt, false, true },
    };
    return columns;
}

// Gives none for an identifier that matches no column, so a caller reading a stored layout has to
// handle that case.
std::optional<RecordTableColumn::Id> RecordTableColumn::fromIdentifier(const QString &identifier)
{
    for (const RecordTableColumn &column : all()) {
        if (column.identifier == identifier)
            return column.id;
    }
    return std::nullopt;
}

// An empty sort never equals a given field, so columns without one, such as the paid price, cannot
// be returned here.
std::optional<RecordTableColumn::Id> RecordTableColumn::forSort(CollectionSort sort)
{
    for (const RecordTableColumn &column : all()) {
        if (column.sort == sort)
            return column.id;
    }
    return std::nullopt;
}

namespace {

// Read from the application palette at each call rather than kept, so a changed palette shows at
// the next paint.
QColor secondaryColor()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

QString artistText(const RecordItem &record)
{
    const QString name = ArtistNamePreference::effectiveArtistName(record);
    return name.isEmpty() ? QObject::tr("Unknown artist") : name;
}

} // namespace

RecordTableModel::RecordTableModel(AppModel &model, QObject *parent)
    : QAbstractTableModel(parent)
    , m_model(model)
{
}

// Replaces everything and makes attached views start over, losing their selection. Use
// followContent() first where the rows may have stayed in place.
void RecordTableModel::setContent(
    const QList<RecordItem> &records, const QList<ArtistAlphabetSection> &sections, quint64 order)
{
    // Must come before the first member changes: between here and endResetModel() the rows and the
    // list do not agree.
    beginResetModel();
    m_order = order;
    // The old list may hold the last references to tens of thousands of copies.
    releaseOffMainThread(std::make_pair(std::exchange(m_records, records), std::exchange(m_sections, sections)));
    // Left empty when there are no sections, which placeOfRow() and rowCount() take to mean that a
    // row is its list index.
    m_headerRows.clear();
    m_sectionRows = 0;
    m_rowOfID.clear();
    if (!sections.isEmpty()) {
        // Sections are consecutive runs of the shown list, so copies keep their
        // list index: a row is found from the few headers before it, with no
        // table of every row to fill for each new list.
        m_headerRows.reserve(size_t(sections.size()));
        // Sections of 3 and 2 copies put headers at rows 0 and 4 and end with row at 7, the row
        // count of the whole table.
        qint32 row = 0;
        for (const ArtistAlphabetSection &section : sections) {
            m_headerRows.push_back(row);
            row += qint32(1 + section.size());
        }
        m_sectionRows = row;
    }
    endResetModel();
}

// Checks everything before changing anything, so a false return leaves the old content whole and
// the caller can fall back to setContent().
bool RecordTableModel::followContent(
    const QList<RecordItem> &records, const QList<ArtistAlphabetSection> &sections, quint64 order)
{
    if (records.size() != m_records.size() || sections.size() != m_sections.size())
        return false;
    // With equal starts, counts and letters the header rows come out the same, which is why
    // m_headerRows and m_sectionRows are not rebuilt below.
    for (qsizetype s = 0; s < sections.size(); ++s) {
        const ArtistAlphabetSection &was = m_sections[s];
        const ArtistAlphabetSection &now = sections[s];
        if (now.first != was.first || now.count != was.count || now.letter != was.letter)
            return false;
    }
    // Read through const lists: a write access would copy the shared list.
    const QList<RecordItem> &previous = m_records;
    const ChangedSpan span = ChangedSpan::between(previous, records);
    // The span's tail counts unchanged copies at the end. With 10 copies, a head of 5 and a tail
    // of 4, end is 6 and position 5 alone is looked at.
    const qsizetype end = records.size() - span.tail;
    // After a bulk change every copy differs: both copies' ids are fetched a
    // few places ahead so the misses overlap.
    constexpr qsizetype ahead = 16;
    // Zero stands for an unknown order, so two zeros must not count as a match.
    const bool sameOrder = order != 0 && order == m_order;
    // For a matching order the loop starts at its end and runs no times.
    for (qsizetype i = sameOrder ? end : span.head; i < end; ++i) {
        if (i + ahead < end) {
            previous[i + ahead].prefetchShared();
            records[i + ahead].prefetchShared();
        }
        if (previous[i].id() != records[i].id())
            return false;
    }
    releaseOffMainThread(std::make_pair(std::exchange(m_records, records), std::exchange(m_sections, sections)));
    m_order = order;
    m_rowOfID.clear();
    // Nothing differs, so no signal is sent and views have nothing to repaint.
    if (span.head >= end)
        return true;
    // A copy's row is its list position past the section headers before it.
    const auto rowOfPosition = [&](qsizetype position) {
        // With sections starting at positions 0 and 3, position 2 has one header before it and
        // lands on row 3, while position 3 has two and lands on row 5.
        qsizetype headers = 0;
        while (headers < sections.size() && sections[headers].first <= position)
            ++headers;
        return int(position + headers);
    };
    Q_EMIT dataChanged(index(rowOfPosition(span.head), 0), index(rowOfPosition(end - 1), RecordTableColumn::count - 1));
    return true;
}

// An empty table is skipped because its last row would be -1, which makes no valid index.
void RecordTableModel::refreshCells()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, RecordTableColumn::count - 1));
}

// The row must lie inside the table; callers check that first. With headers at rows 0 and 4, row 2
// gives index 1, row 4 gives -2 (section 1) and row 6 gives index 4.
qint32 RecordTableModel::placeOfRow(int row) const
{
    if (m_headerRows.empty())
        return row;
    // The last section starting at or before the row.
    const auto after = std::upper_bound(m_headerRows.cbegin(), m_headerRows.cend(), qint32(row));
    // The first header is at row 0, so a row in range has at least one header at or before it and
    // section is never negative.
    const qint32 section = qint32(after - m_headerRows.cbegin()) - 1;
    if (m_headerRows[size_t(section)] == row)
        return -1 - section;
    return row - section - 1;
}

bool RecordTableModel::isSectionHeader(int row) const
{
    return !m_headerRows.empty() && row >= 0 && row < m_sectionRows && placeOfRow(row) < 0;
}

// The pointer leads into m_records and must not be kept across a change of content.
const RecordItem *RecordTableModel::recordAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    const qint32 index = placeOfRow(row);
    return index < 0 ? nullptr : &m_records[index];
}

std::optional<QUuid> RecordTableModel::recordIDAt(int row) const
{
    const RecordItem *record = recordAt(row);
    return record ? std::optional(record->id()) : std::nullopt;
}

int RecordTableModel::rowOf(const QUuid &id) const
{
    // Showing the browse state's list, its index of positions answers, and
    // the rows are the positions past the headers before them.
    const BrowseState &browse = m_model.browse();
    if (m_records.isSharedWith(browse.filteredRecords())) {
        const qsizetype position = browse.shownRow(id);
        if (position < 0)
            return -1;
        // The row grows while headers are passed, so each header is compared with the row as
        // shifted so far. Position 3 with headers at 0 and 4 becomes 4, then 5.
        qint32 row = qint32(position);
        for (const qint32 header : m_headerRows) {
            if (header > row)
                break;
            ++row;
        }
        return row;
    }
    // One pass over the table fills the hash, and later lookups use it until new content clears
    // it.
    if (m_rowOfID.isEmpty() && !m_records.isEmpty()) {
        m_rowOfID.reserve(m_records.size());
        for (int row = 0; row < rowCount(); ++row) {
            if (const RecordItem *record = recordAt(row))
                m_rowOfID.insert(record->id(), row);
        }
    }
    return m_rowOfID.value(id, -1);
}

QList<std::optional<QUuid>> RecordTableModel::tableRows() const
{
    QList<std::optional<QUuid>> rows;
    rows.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row)
        rows.append(recordIDAt(row));
    return rows;
}

int RecordTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_headerRows.empty() ? int(m_records.size()) : int(m_sectionRows);
}

int RecordTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : RecordTableColumn::count;
}

QVariant RecordTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return cellData(placeOfRow(index.row()), index.column(), role);
}

// Undoes the coding of placeOfRow(): place -2 becomes section 1.
QVariant RecordTableModel::cellData(qint32 place, int column, int role) const
{
    return place < 0 ? headerRowData(qsizetype(-1 - place), column, role) : recordData(m_records[place], column, role);
}

void RecordTableModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        // The caller's span may hold values from an earlier cell, so they are cleared rather than
        // left standing.
        for (QModelRoleData &roleData : roleDataSpan)
            roleData.clearData();
        return;
    }
    const qint32 place = placeOfRow(index.row());
    for (QModelRoleData &roleData : roleDataSpan)
        roleData.setData(cellData(place, index.column(), roleData.role()));
}

// The section roles answer in every column, since the delegate draws the header in whichever
// column is visible first. The text is given in column 0 alone, for example "B  1 copy".
QVariant RecordTableModel::headerRowData(qsizetype section, int column, int role) const
{
    const ArtistAlphabetSection &letter = m_sections[section];
    switch (role) {
    case SectionHeaderRole:
        return true;
    case SectionLetterRole:
        return letter.letter;
    case SectionCountRole:
        return int(letter.size());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (column != 0)
            return {};
        return tr("%1  %2 %3")
            .arg(letter.letter)
            .arg(letter.size())
            .arg(letter.size() == 1 ? u"copy"_s : u"copies"_s);
    default:
        return {};
    }
}

QVariant RecordTableModel::recordData(const RecordItem &record, int column, int role) const
{
    if (role == RecordIDRole)
        return record.id();
    if (role == SectionHeaderRole)
        return false;
    const auto amount = [this, role](const std::optional<Decimal> &value, const QString &currency) -> QVariant {
        // A missing amount shows a dash but has no tip or spoken text.
        if (!value)
            return role == Qt::DisplayRole ? QVariant(u"-"_s) : QVariant();
        const auto shown = m_model.currencyConversion().displayedAmount(value, currency);
        if (role == Qt::ToolTipRole)
            return shown.help;
        if (role == Qt::AccessibleTextRole)
            return QString(shown.text + u". "_s + shown.help);
        return shown.text;
    };
    const bool text = role == Qt::DisplayRole || role == Qt::AccessibleTextRole;
    switch (RecordTableColumn::Id(column)) {
    case RecordTableColumn::artist:
        if (text)
            return artistText(record);
        break;
    case RecordTableColumn::title: {
        // The shown title needs no loan: only its tip, icon and spoken text name it.
        const auto loan = (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole || role == Qt::DecorationRole)
            ? m_model.activeLoan(record.id())
            : std::nullopt;
        const QString loanText = loan ? tr("On loan to ") + loan->borrower : QString();
        if (role == Qt::DisplayRole)
            return shownTitle(record);
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
            return loan ? QString(shownTitle(record) + u"\n"_s + loanText) : shownTitle(record);
        if (role == Qt::DecorationRole && loan)
            return symbolIcon(u"arrow.up.forward.circle");
        break;
    }
    case RecordTableColumn::searchMatch:
        if (text || role == Qt::ToolTipRole) {
            const QList<CollectionSearchMatch> matches = m_model.browse().searchMatches(record.id());
            if (role == Qt::ToolTipRole) {
                QStringList summaries;
                for (const CollectionSearchMatch &match : matches)
                    summaries.append(match.summary());
                return summaries.join(u'\n');
            }
            // The cell has room for the first match; the tip above lists them all, one per line.
            return matches.isEmpty() ? QString() : matches.first().summary();
        }
        break;
    case RecordTableColumn::format:
        if (text)
            return toString(record.format());
        break;
    case RecordTableColumn::barcode:
        if (text)
            return record.barcodeNormalized();
        if (role == Qt::FontRole)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        break;
    case RecordTableColumn::location:
        if (text)
            return record.location();
        if (record.storageStatus() == RecordStorageStatus::inStorage) {
            if (role == Qt::DecorationRole)
                return symbolIcon(u"archivebox");
            if (role == Qt::ToolTipRole)
                return tr("In Storage");
        }
        break;
    case RecordTableColumn::value:
        if (text || role == Qt::ToolTipRole)
            return amount(record.value().bestValue(), record.value().currency);
        break;
    case RecordTableColumn::paid:
        if (text || role == Qt::ToolTipRole)
            return amount(record.purchasePrice(), record.effectivePurchaseCurrency());
        break;
    case RecordTableColumn::askingPrice:
        if (text || role == Qt::ToolTipRole) {
            // Without a listing the amount is empty and returns before any conversion, so the
            // fallback currency is never used.
            const auto &listing = record.saleListing();
            return amount(listing ? listing->askingPrice : std::nullopt, listing ? listing->currency : u"EUR"_s);
        }
        break;
    case RecordTableColumn::condition:
        if (text)
            return toString(record.condition());
        break;
    case RecordTableColumn::count:
        break;
    }
    // Reached when a column had no answer for the role. The test relies on the enum order: artist,
    // title and match come before format and keep the normal text colour, as do the three money
    // columns.
    if (role == Qt::ForegroundRole && column >= RecordTableColumn::format && column != RecordTableColumn::value
        && column != RecordTableColumn::paid && column != RecordTableColumn::askingPrice) {
        return secondaryColor();
    }
    return {};
}

// The reference points into the cache, and a later call may clear or regrow it, so callers copy
// the text at once.
const QString &RecordTableModel::shownTitle(const RecordItem &record) const
{
    // The shown title reads only the copy's title and country.
    const auto found = m_titles.constFind(record.id());
    // An edited title or country fails this comparison, and the insert below then replaces the
    // entry under the same id.
    if (found != m_titles.cend() && found->title == record.title() && found->country == record.country())
        return found->shown;
    if (m_titles.size() >= 4096)
        m_titles.clear();
    return m_titles.insert(record.id(), { record.title(), record.country(), editionDisplayTitle(record) })->shown;
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= RecordTableColumn::count)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return RecordTableColumn::all()[section].heading;
    return {};
}

// Header rows stay enabled but can be neither selected nor dragged, which keeps them out of
// selections made over a range of rows.
Qt::ItemFlags RecordTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (isSectionHeader(index.row()))
        return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList RecordTableModel::mimeTypes() const
{
    return { RecordDragPayload::mimeType };
}

QMimeData *RecordTableModel::mimeData(const QModelIndexList &indexes) const
{
    // A drag carries one item; several rows travel as one payload of their
    // copies in row order, which every drop target treats like one per row.
    QList<int> rows;
    // A selected row arrives once per column, so three full rows of ten columns bring 30 indexes
    // but must yield three copies. Header rows have no copy and drop out.
    for (const QModelIndex &index : indexes) {
        if (recordAt(index.row()) && !rows.contains(index.row()))
            rows.append(index.row());
    }
    // With no data Qt's item view starts no drag.
    if (rows.isEmpty())
        return nullptr;
    std::sort(rows.begin(), rows.end());
    // The session id travels with the copies so that a drop target can tell a drag made by another
    // run.
    RecordDragPayload payload { m_model.recordDragSessionID(), {} };
    for (int row : std::as_const(rows))
        payload.recordIDs.append(recordAt(row)->id());
    return makeRecordDragMimeData(payload);
}

} // namespace sleevebox
