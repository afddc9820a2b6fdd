#pragma once

#include "app/workspace/entity_online_list_model.h"
#include "app/workspace/release_marks.h"
#include "core/lookup/entity_discography.h"
#include "core/model/music_entity.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;

namespace sleevebox {

class AppModel;
class CoverPixmaps;
class EmptyStatePanel;
class EntityDiscovery;
class EntityOnlineRowDelegate;

// What a provider lists for one linked artist or label (or, with a group, the
// editions of one Discogs master), a page per click, each release marked
// owned or wanted, any other one added to the wantlist with one click.
class EntityOnlineView : public QWidget {
    Q_OBJECT

public:
    // Without a paging model the view makes a fresh one of its own.
    EntityOnlineView(AppModel &model, const MusicEntity &entity, const std::optional<EntityDiscographyEntry> &group,
        EntityDiscovery *discovery = nullptr, QWidget *parent = nullptr);
    ~EntityOnlineView() override;

    EntityDiscovery &discovery() const { return *m_discovery; }
    // The ids of the entries shown, in order.
    QStringList shownEntries() const;
    // The marker text of an entry's row: "Choose Edition", "Owned edition",
    // "On Wantlist" or "Wantlist"; empty when the row is not shown.
    QString marker(const QString &entryID) const;
    // Where the row's "Choose Edition" or "Wantlist" button is painted, in the
    // list's viewport; empty when the row shows a status or is not shown.
    QRect markerRect(const QString &entryID) const;
    // The button takes clicks (not while its wantlist add runs).
    bool isMarkerEnabled(const QString &entryID) const;
    QListView *list() const { return m_list; }
    QPushButton *loadButton() const { return m_load; }
    // The open editions sheet's view, if any.
    EntityOnlineView *editionsView() const;

    // Clicks the row's marker button (a wantlist add or choosing the edition).
    void activate(const QString &entryID);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void load();
    void refresh();
    EntityOnlineRow rowFor(const EntityDiscographyEntry &entry, ReleaseMarks::Mark mark);
    void showActions(const QPoint &at);
    void addToWantlist(const EntityDiscographyEntry &entry);
    void chooseEdition(const EntityDiscographyEntry &entry);

    AppModel &m_model;
    MusicEntity m_entity;
    std::optional<EntityDiscographyEntry> m_group;
    EntityDiscovery *m_discovery = nullptr;
    QCheckBox *m_missingOnly = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_progress = nullptr;
    QListView *m_list = nullptr;
    EntityOnlineListModel *m_rows = nullptr;
    CoverPixmaps *m_covers = nullptr;
    EntityOnlineRowDelegate *m_delegate = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_load = nullptr;
    // The parts of a row that do not follow the marks, made once per entry.
    QHash<QString, EntityOnlineRow> m_made;
    // Entries whose wantlist add is running; their button waits for it.
    QSet<QString> m_adding;
    QPointer<QWidget> m_editions;
};

} // namespace sleevebox
