#pragma once

#include <QTableView>
#include <QUuid>

#include <functional>
#include <memory>

class QKeyEvent;

namespace sleevebox {

class RecordTableModel;

// The record table: multiple selection by click, Shift-click, Ctrl-click and
// keyboard; letter section header rows drawn across the row; a double-click
// on a copy (or Return) opens it, Space asks for the quick view of the
// selection and Delete for its deletion. Tab and Ctrl+Tab leave it for the
// next pane. A paint of the whole list while nothing it shows changed (a page
// shown again) copies the last one back.
class RecordTableView : public QTableView {
    Q_OBJECT

public:
    explicit RecordTableView(QWidget *parent = nullptr);
    ~RecordTableView() override;

    void setRecordModel(RecordTableModel *model);
    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;
    RecordTableModel *recordModel() const { return m_model; }
    // The top of a copy's row in content coordinates, with the heading row of
    // its section when the copy is the section's first; none when not shown.
    std::optional<int> revealOffset(const QUuid &recordID);

Q_SIGNALS:
    void openRequested(const QUuid &recordID);
    void quickViewRequested();
    // Return and Delete on the list: open the selected copy, delete the
    // selected copies (the host asks first).
    void openSelectionRequested();
    void deleteSelectionRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whatever the cells show may have changed: the kept paint of the whole
    // list is not copied back again.
    void forgetKeptList() { ++m_listChanges; }
    void makeRoomForKeptList();

    RecordTableModel *m_model = nullptr;
    // The last paint of the whole list, made while `m_listChanges` was as kept.
    struct KeptList;
    std::unique_ptr<KeptList> m_keptList;
    quint64 m_listChanges = 0;
    QList<QMetaObject::Connection> m_modelWatch;
    QList<QMetaObject::Connection> m_selectionWatch;
};

// The keys both record lists share: Space for the quick view, Return to open,
// Delete to delete, each without modifiers and once while held down. True
// when the key was one of them.
bool handleRecordListKey(QKeyEvent &event, const std::function<void()> &quickView, const std::function<void()> &open,
    const std::function<void()> &remove);

} // namespace sleevebox
