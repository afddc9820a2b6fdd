#pragma once

#include "core/library/smart_collection.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class Confirmer;
class SmartCollectionEditor;

// The "Smart Collections" section of the sidebar: the three storage scopes and
// every saved smart collection with the copies each holds; a click shows it
// in the collection list. From here the current filters and sorting are saved
// as a new collection, and collections are renamed, updated, exported,
// deleted and filled by dropping copies on them. Counts come from the app
// model's worker, so typing a search or a drop never waits for them.
class SmartCollectionsView : public QWidget {
    Q_OBJECT

public:
    explicit SmartCollectionsView(AppModel &model, QWidget *parent = nullptr);
    ~SmartCollectionsView() override;

    // The actions of one collection: the same entries in its "…" menu and in
    // its context menu.
    void fillActions(QMenu &menu, const SmartCollection &collection);
    // Opens the editor sheet: a new collection without one, else its rename.
    void openEditor(const std::optional<SmartCollection> &collection);
    SmartCollectionEditor *editor() const;
    // Asks "Delete Smart Collection?" and deletes when confirmed.
    void confirmDelete(const SmartCollection &collection);
    // Who asks before a delete; message boxes when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

private:
    struct Row {
        // The row's line in the column: the button and what follows it.
        QWidget *line = nullptr;
        QPushButton *button = nullptr;
        QLabel *titleLabel = nullptr;
        QLabel *count = nullptr;
        QToolButton *actions = nullptr;
        QString title;
        // The collection the row shows (none for a scope's row).
        SmartCollection collection;
    };
    Row makeRow(const QString &title, const QString &symbol, const QString &name, QWidget *trailing);
    Row makeCollectionRow(const SmartCollection &collection);
    void rename(Row &row, const QString &name);
    void rebuildCollections();
    void refresh();

    AppModel &m_model;
    QVBoxLayout *m_rows = nullptr;
    // Where the rows' paints are kept, for them all.
    QObject *m_rowPaints = nullptr;
    QList<Row> m_scopeRows;
    QList<Row> m_collectionRows;
    QList<SmartCollection> m_shown;
    QPointer<SmartCollectionEditor> m_editor;
    Confirmer *m_confirmer = nullptr;
};

} // namespace sleevebox
