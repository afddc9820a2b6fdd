#pragma once

#include "app/batches/batch_editor.h"
#include "core/library/collection_batch.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class BatchContentsView;
class EmptyStatePanel;

// The batches workspace: the open or archived batches beside the contents page
// of the selected one, and the batch editor as a sheet. The copy selection of
// every batch is kept while the page lives.
class CollectionBatchesView : public QWidget {
    Q_OBJECT

public:
    CollectionBatchesView(AppModel &model, std::function<void(const QUuid &)> openRecord, QWidget *parent = nullptr);

    bool archived() const { return m_archived; }
    void setArchived(bool archived);
    // The batches of the list, in stored order.
    QList<CollectionBatch> visible() const;
    std::optional<CollectionBatch> selected() const;
    QSet<QUuid> selection(const QUuid &batchID) const { return m_selections.value(batchID); }

    // Opens the editor for a new batch, or for `batch`.
    void openEditor(const std::optional<CollectionBatch> &batch);
    BatchEditor *editor() const { return m_editor; }
    BatchContentsView *contents() const { return m_contents; }
    QListWidget *list() const { return m_list; }
    QLabel *emptyLine() const { return m_empty; }

private:
    void refresh();
    void keepSelectionValid();
    void saved(const QUuid &id);

    AppModel &m_model;
    bool m_archived = false;
    bool m_refreshing = false;
    bool m_checkedOnce = false;
    QHash<QUuid, QSet<QUuid>> m_selections;
    QList<QUuid> m_visibleIDs;
    QPointer<BatchEditor> m_editor;

    QPushButton *m_new = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_archivedButton = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QStackedWidget *m_detail = nullptr;
    EmptyStatePanel *m_placeholder = nullptr;
    BatchContentsView *m_contents = nullptr;
};

} // namespace sleevebox
