#pragma once

#include "app/workspace/entity_online_view.h"
#include "core/model/music_entity.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class EmptyStatePanel;

// "Artists & Labels": the artists and labels a copy is linked to, each
// opening its entity page. Follows the library while open; a copy removed
// meanwhile keeps what it showed.
class MusicEntityDirectoryView : public QDialog {
    Q_OBJECT

public:
    MusicEntityDirectoryView(AppModel &model, const RecordItem &record, QWidget *parent = nullptr);

    const QList<MusicEntity> &identities() const { return m_identities; }
    // Opens the entity page of one identity, as a click on its row does.
    void select(const MusicEntity &entity);
    class MusicEntityView *entityPage() const { return m_page; }

private:
    void refresh();

    AppModel &m_model;
    RecordItem m_record;
    QList<MusicEntity> m_identities;
    EmptyStatePanel *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPointer<class MusicEntityView> m_page;
};

// The page of one artist or label: the owned copies linked to it, or its
// online discography.
class MusicEntityView : public QDialog {
    Q_OBJECT

public:
    MusicEntityView(AppModel &model, const MusicEntity &entity, QWidget *parent = nullptr);

    // false: the owned records; true: the online discography.
    void setOnline(bool online);
    bool isOnline() const { return m_online != nullptr; }
    EntityOnlineView *onlineView() const { return m_online; }
    // The copies listed, in order.
    QList<QUuid> ownedShown() const;
    QWidget *detailSheet() const { return m_detail; }
    void showDetails(const RecordItem &record);

private:
    void refreshOwned();

    AppModel &m_model;
    MusicEntity m_entity;
    QPushButton *m_ownedSegment = nullptr;
    QPushButton *m_onlineSegment = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_ownedPage = nullptr;
    QLabel *m_count = nullptr;
    EmptyStatePanel *m_noneOwned = nullptr;
    QWidget *m_ownedList = nullptr;
    QVBoxLayout *m_ownedRows = nullptr;
    QList<QUuid> m_ownedShown;
    QPointer<EntityOnlineView> m_online;
    QPointer<QWidget> m_detail;
};

} // namespace sleevebox
