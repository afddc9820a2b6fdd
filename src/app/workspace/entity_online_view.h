#pragma once

#include "app/model/release_marks.h"
#include "core/lookup/entity_discography.h"
#include "core/model/music_entity.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sleevebox {

namespace workspace {
class RowBlocks;
}

class AppModel;
class EmptyStatePanel;
class EntityDiscovery;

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
    QPushButton *markerButton(const QString &entryID) const;
    QPushButton *loadButton() const { return m_load; }
    // The open editions sheet's view, if any.
    EntityOnlineView *editionsView() const;

    // Rows of loaded entries are still being made, a few per event-loop turn.
    bool isBuildingRows() const { return m_building; }

    // Clicks the row's marker button (a wantlist add or choosing the edition).
    void activate(const QString &entryID);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct Row;
    void load();
    void refresh();
    void updateRow(Row &row, const EntityDiscographyEntry &entry, ReleaseMarks::Mark mark);
    Row &rowFor(const EntityDiscographyEntry &entry);
    void addToWantlist(const EntityDiscographyEntry &entry);
    void chooseEdition(const EntityDiscographyEntry &entry);

    AppModel &m_model;
    MusicEntity m_entity;
    std::optional<EntityDiscographyEntry> m_group;
    EntityDiscovery *m_discovery = nullptr;
    QCheckBox *m_missingOnly = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_progress = nullptr;
    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_load = nullptr;
    QHash<QString, Row *> m_rowByID;
    std::unique_ptr<workspace::RowBlocks> m_blocks;
    bool m_building = false;
    bool m_buildScheduled = false;
    // Entries whose wantlist add is running; their button waits for it.
    QSet<QString> m_adding;
    QPointer<QWidget> m_editions;
};

} // namespace sleevebox
