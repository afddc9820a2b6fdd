#pragma once

#include "app/covers/cover_request.h"
#include "app/workspace/release_marks.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace sleevebox {

// What one row of an online discography list shows, gathered once per entry
// and mark, so painting a row reads plain values.
struct EntityOnlineRow {
    QString id;
    bool master = false;
    QStringList summary; // title, artist, facts: as the copy summaries show them
    QString year;
    QString role;
    ReleaseMarks::Mark mark = ReleaseMarks::Mark::addable;
    QString marker; // "Choose Edition", "Owned edition", "On Wantlist" or "Wantlist"
    bool busy = false; // its wantlist add runs
    QString linkTitle;
    std::optional<QUrl> link; // already vetted
    CoverRequest cover;

    // A button ("Choose Edition", "Wantlist") rather than a status line.
    bool hasButton() const { return mark == ReleaseMarks::Mark::chooseEdition || mark == ReleaseMarks::Mark::addable; }
    friend bool operator==(const EntityOnlineRow &, const EntityOnlineRow &) = default;
};

// The shown rows of an online discography list. A page that only adds rows at
// the end is inserted as such, so the list lays out the new rows, not a reset.
class EntityOnlineListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setRows(QList<EntityOnlineRow> rows);
    const QList<EntityOnlineRow> &rows() const { return m_rows; }
    const EntityOnlineRow &row(int index) const { return m_rows.at(index); }
    // The row showing an entry, or -1.
    int rowOf(const QString &id) const { return m_rowByID.value(id, -1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void indexIDs(qsizetype from);

    QList<EntityOnlineRow> m_rows;
    QHash<QString, int> m_rowByID;
};

} // namespace sleevebox
