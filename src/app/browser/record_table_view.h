#pragma once

#include <QTableView>
#include <QUuid>

#include <functional>

class QKeyEvent;

namespace sleevebox {

class RecordTableModel;

// The record table: multiple selection by click, Shift-click, Ctrl-click and
// keyboard; letter section header rows drawn across the row; a double-click
// on a copy (or Return) opens it, Space asks for the quick view of the
// selection and Delete for its deletion. Tab and Ctrl+Tab leave it for the
// next pane.
class RecordTableView : public QTableView {
    Q_OBJECT

public:
    explicit RecordTableView(QWidget *parent = nullptr);

    void setRecordModel(RecordTableModel *model);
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

private:
    RecordTableModel *m_model = nullptr;
};

// The keys both record lists share: Space for the quick view, Return to open,
// Delete to delete, each without modifiers and once while held down. True
// when the key was one of them.
bool handleRecordListKey(QKeyEvent &event, const std::function<void()> &quickView, const std::function<void()> &open,
    const std::function<void()> &remove);

} // namespace sleevebox
