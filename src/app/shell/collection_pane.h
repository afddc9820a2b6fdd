#pragma once

#include <QStackedWidget>
#include <QUuid>

class QLabel;
class QListView;

namespace sleevebox {

class AppModel;
class RecordListModel;

// The collection workspace's content until the record table arrives: the shown
// copies as a plain list mirroring the model's selection, or a line saying the
// collection is empty.
class CollectionPane : public QStackedWidget {
    Q_OBJECT

public:
    explicit CollectionPane(AppModel &model, QWidget *parent = nullptr);

    QListView *list() const { return m_records; }

Q_SIGNALS:
    // Double-click or Return on one copy.
    void recordActivated(const QUuid &id);

private:
    void refresh();
    void showSelection();
    void takeListSelection();

    AppModel &m_model;
    QLabel *m_empty = nullptr;
    QListView *m_records = nullptr;
    RecordListModel *m_recordModel = nullptr;
    bool m_applyingSelection = false;
    QUuid m_handledNavigation;
};

} // namespace sleevebox
