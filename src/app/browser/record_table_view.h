#pragma once

#include <QTableView>
#include <QUuid>

namespace sleevebox {

class RecordTableModel;

// The record table: multiple selection by click, Shift-click, Ctrl-click and
// keyboard; letter section header rows drawn across the row; a double-click
// on a copy opens it and Space asks for the quick view of the selection.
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

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    RecordTableModel *m_model = nullptr;
};

} // namespace sleevebox
