/*
 * Presents the review's entries as a list that can be narrowed by search text and by failure.
 * `m_entries` holds the review's list as of the last refresh, `m_keys` the folded search text at
 * the same positions, and `m_visible` the positions that pass the filter, so a view row goes
 * through `m_visible` to reach its entry. Selection, matches and details are read from the review
 * when a row is asked for. After the review changes, refresh() must run so that views ask again.
 */
#include "app/imports/discogs_import_list_model.h"

#include "app/imports/discogs_import_review.h"
#include "app/imports/discogs_import_rows.h"
#include "core/judgement/edition_source_links.h"
#include "core/values/text.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Case folded in the user's locale; diacritics count, as the search asks.
QString foldedForSearch(const QString &text)
{
    return Text::folded(text, Text::Fold::caseInsensitive, QLocale());
}

} // namespace

DiscogsImportListModel::DiscogsImportListModel(const DiscogsImportReview &review, QObject *parent)
    : QAbstractListModel(parent)
    , m_review(review)
{
    refresh();
}

void DiscogsImportListModel::rebuildKeys()
{
    // Pages append and choices change single records: only entries whose
    // artist or title differ from the ones before are folded again.
    const QList<DiscogsImportEntry> before = std::exchange(m_entries, m_review.entries());
    // Resizing keeps the old keys in place, which is what lets the loop below skip unchanged
    // positions.
    m_keys.resize(m_entries.size());
    m_entryIDs.clear();
    m_entryIDs.reserve(m_entries.size());
    for (const DiscogsImportEntry &entry : std::as_const(m_entries))
        m_entryIDs.insert(entry.id());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const RecordItem &record = m_entries.at(i).record;
        // The comparison is by position. Growing from 100 to 150 entries with the first 100
        // unchanged folds 50 keys; an entry inserted at the front shifts the others and makes them
        // fold again wherever the neighbours differ.
        if (i < before.size() && before.at(i).record.artist() == record.artist()
            && before.at(i).record.title() == record.title())
            continue;
        m_keys[i] = foldedForSearch(record.artist() + u' ' + record.title());
    }
}

QList<qsizetype> DiscogsImportListModel::filtered() const
{
    QList<qsizetype> rows;
    rows.reserve(m_entries.size());
    const auto &failures = m_review.failures();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Failures are looked up by release key, so entries that share a key are shown or hidden
        // together.
        if (m_failedOnly && !failures.contains(DiscogsImportRows::releaseKey(m_entries.at(i).record)))
            continue;
        if (!m_needle.isEmpty() && !QStringView(m_keys.at(i)).contains(QStringView(m_needle)))
            continue;
        rows.append(i);
    }
    return rows;
}

void DiscogsImportListModel::refresh()
{
    const QList<DiscogsImportEntry> &current = m_review.entries();
    // Compares the lists' shared storage, not their elements, so an unchanged list costs almost
    // nothing and a detached one counts as new. Two empty lists need not share storage, hence the
    // extra test.
    const bool newEntries = !m_entries.isSharedWith(current) && !(m_entries.isEmpty() && current.isEmpty());
    QList<qint64> failureKeys = m_review.failures().keys();
    // Failures decide which rows show only under the failed-only filter; otherwise a changed
    // failure needs just the relayout below.
    const bool newFailures = m_failedOnly && failureKeys != m_failureKeys;
    m_failureKeys = std::move(failureKeys);
    if (newEntries)
        rebuildKeys();
    if (newEntries || newFailures) {
        QList<qsizetype> rows = filtered();
        // New entries reset the model even when the positions are equal: rows 0 and 1 may now
        // stand for other records.
        if (newEntries || rows != m_visible) {
            beginResetModel();
            m_visible = std::move(rows);
            endResetModel();
            return;
        }
    }
    // The same rows with new states, whose heights may differ: a relayout
    // measures the rows on screen again. (A dataChanged over every row would
    // make the view measure its way to each of them.)
    if (!m_visible.isEmpty()) {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
        Q_EMIT layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    }
}

void DiscogsImportListModel::setFilter(const QString &search, bool failedOnly)
{
    if (search == m_search && failedOnly == m_failedOnly)
        return;
    m_search = search;
    m_needle = search.isEmpty() ? QString() : foldedForSearch(search);
    m_failedOnly = failedOnly;
    QList<qsizetype> rows = filtered();
    // Typing another letter often leaves the same rows; skipping the reset then lets views keep
    // their selection and scroll position.
    if (rows == m_visible)
        return;
    beginResetModel();
    m_visible = std::move(rows);
    endResetModel();
}

// `row` must lie within the visible rows. The reference points into `m_entries`, so don't hold it
// across a refresh.
const DiscogsImportEntry &DiscogsImportListModel::entry(int row) const
{
    return m_entries.at(m_visible.at(row));
}

int DiscogsImportListModel::rowOf(const QUuid &id) const
{
    // Searches visible rows only, so an entry hidden by the filter gives -1 just like an unknown
    // id.
    for (qsizetype row = 0; row < m_visible.size(); ++row) {
        if (m_entries.at(m_visible.at(row)).id() == id)
            return int(row);
    }
    return -1;
}

DiscogsImportRowView DiscogsImportListModel::rowView(int row) const
{
    const DiscogsImportEntry &item = entry(row);
    const RecordItem &record = item.record;
    const qint64 key = DiscogsImportRows::releaseKey(record);
    const auto &known = m_review.known();
    const auto &matches = m_review.matches();
    const auto &identifiers = m_review.identifiers();

    DiscogsImportRowView view;
    view.id = item.id();
    view.title = record.title();
    view.artist = record.artist();
    view.summary = DiscogsImportRows::summary(item);
    view.failure = m_review.failures().value(key);
    // Without details for this release, country and barcode keep their defaults and no barcode
    // picker is offered. With them, zero or one barcode becomes a line of text, two or more the
    // picker.
    if (const auto details = identifiers.constFind(key); details != identifiers.constEnd()) {
        view.country = DiscogsImportRows::countryLine(*details);
        if (details->barcodes.size() < 2)
            view.barcode = DiscogsImportRows::barcodeLine(*details);
        else
            view.barcodePicker = true;
    }
    view.linkPicker = DiscogsImportRows::offersLink(item, known, matches);
    view.status = DiscogsImportRows::status(item, known, matches);
    // An entry that is already known doesn't warn, even if it also has a match.
    view.statusWarning = !known.contains(item.id()) && matches.contains(item.id());
    view.checked = m_review.selected().contains(item.id());
    view.selectable = DiscogsImportRows::selectable(item, known, matches, identifiers);
    view.source = EditionSourceLinks::safeHTTPS(record.sourceURL());
    view.cover = CoverRequest { record.coverArtURL(), std::nullopt, true };
    return view;
}

int DiscogsImportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant DiscogsImportListModel::data(const QModelIndex &index, int role) const
{
    // Rejects invalid and out-of-range indexes first, because entry() does no checking of its own.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DiscogsImportEntry &item = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return item.record.title();
    case Qt::AccessibleTextRole:
        return QString(item.record.artist() + u" – "_s + item.record.title());
    case Qt::CheckStateRole:
        return m_review.selected().contains(item.id()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

} // namespace sleevebox
