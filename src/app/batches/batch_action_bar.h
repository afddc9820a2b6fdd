#pragma once

#include "core/library/collection_batch_entry.h"

#include <QFrame>
#include <QWidget>

#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QToolButton;

namespace sleevebox {

class AppModel;
class BatchContentsView;

// The row of menus and buttons above a batch's copies: add copies, move them
// through the stages or out of the batch, advertise, price, mark sold, open in
// the collection and read a copy's history. It holds no state: it reads the
// page's derived values and calls the page's actions.
class BatchActionBar : public QWidget {
    Q_OBJECT

public:
    BatchActionBar(AppModel &model, BatchContentsView &page, QWidget *parent = nullptr);

    void refresh();

    QToolButton *addButton() const { return m_add; }
    QToolButton *progressButton() const { return m_progress; }
    QToolButton *advertiseButton() const { return m_advertise; }
    QToolButton *priceButton() const { return m_price; }
    QToolButton *soldButton() const { return m_sold; }
    QToolButton *openButton() const { return m_open; }
    QToolButton *historyButton() const { return m_history; }
    QAction *addSelectedAction() const { return m_addSelected; }
    QAction *addShownAction() const { return m_addShown; }
    QAction *advertiseSelectedAction() const { return m_advertiseSelected; }
    QAction *advertiseUnsoldAction() const { return m_advertiseUnsold; }
    QMenu *progressMenu() const { return m_progressMenu; }

private:
    QToolButton *iconButton(const QString &symbol, const QString &text, const QString &name);
    void rebuildProgressMenu();

    AppModel &m_model;
    BatchContentsView &m_page;
    QToolButton *m_add = nullptr;
    QToolButton *m_progress = nullptr;
    QToolButton *m_advertise = nullptr;
    QToolButton *m_price = nullptr;
    QToolButton *m_sold = nullptr;
    QToolButton *m_open = nullptr;
    QToolButton *m_history = nullptr;
    QAction *m_addSelected = nullptr;
    QAction *m_addShown = nullptr;
    QAction *m_advertiseSelected = nullptr;
    QAction *m_advertiseUnsold = nullptr;
    QMenu *m_progressMenu = nullptr;
    int m_progressKind = -1;
};

// The progress history of one entry: its title, artist, the dated stages
// oldest first and its record id; empty for none.
class BatchHistoryPopover : public QFrame {
    Q_OBJECT

public:
    explicit BatchHistoryPopover(QWidget *parent = nullptr);
    void showEntry(const std::optional<CollectionBatchEntry> &entry);
    QStringList lines() const;

private:
    QLabel *m_title;
    QLabel *m_artist;
    QListWidget *m_events;
    QLabel *m_recordID;
};

} // namespace sleevebox
