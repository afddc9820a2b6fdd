#pragma once

#include "app/covers/cover_request.h"
#include "core/remote/discogs_import_values.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace sleevebox {

class DiscogsImportReview;

// What one row of the Discogs preview shows, worked out when it is drawn.
struct DiscogsImportRowView {
    QUuid id;
    QString title;
    QString artist;
    QString summary;
    QString failure; // the release's lookup failure; empty when none
    QString country; // "Country: ..." once details were fetched
    QString barcode; // "Barcode: ..." for fewer than two barcodes
    bool barcodePicker = false; // two or more barcodes: the "Barcode" picker
    bool linkPicker = false; // the "Import as" picker
    QString status;
    bool statusWarning = false; // orange rather than secondary
    bool checked = false;
    bool selectable = true;
    std::optional<QUrl> source; // the safe address of the Discogs page
    CoverRequest cover;

    bool hasPickers() const { return barcodePicker || linkPicker; }
};

// The visible items of the preview over the review's entries: all of them in
// download order, narrowed by the failed-lookups toggle and the search text.
// Each entry's "artist title" is folded once when the entries change, so a
// keystroke costs one pass of plain containment checks.
class DiscogsImportListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit DiscogsImportListModel(const DiscogsImportReview &review, QObject *parent = nullptr);

    // Reads the review again: the visible rows when the entries, the failures
    // (while only failed lookups show) changed, and every row's state.
    void refresh();
    // The search text as typed (never trimmed) and the failed-lookups toggle.
    void setFilter(const QString &search, bool failedOnly);

    const QString &search() const { return m_search; }
    bool failedOnly() const { return m_failedOnly; }
    // Positions in the review's entries of the visible rows.
    const QList<qsizetype> &visible() const { return m_visible; }
    const DiscogsImportEntry &entry(int row) const;
    DiscogsImportRowView rowView(int row) const;
    // The ids of all entries, for the "Import as" options.
    const QSet<QUuid> &entryIDs() const { return m_entryIDs; }
    // The row of the entry with that id; -1 when it is not visible.
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    void rebuildKeys();
    QList<qsizetype> filtered() const;

    const DiscogsImportReview &m_review;
    QList<DiscogsImportEntry> m_entries; // shares the review's list; a detached one means new entries
    QList<QString> m_keys;
    QSet<QUuid> m_entryIDs;
    QString m_search;
    QString m_needle;
    bool m_failedOnly = false;
    QList<qint64> m_failureKeys;
    QList<qsizetype> m_visible;
};

} // namespace sleevebox
