#pragma once

#include <QString>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QFrame;
class QHBoxLayout;
class QListView;
class QScrollArea;
class QSplitter;
class QVBoxLayout;
class QWidget;

namespace sleevebox {

// The frame the list-and-detail workspaces share (sales, loans): a header row
// over a divider, then a split of a list pane and a scrolling detail pane.
// Built into `view`, whose layout it becomes; the view fills the parts.
struct ListDetailFrame {
    ListDetailFrame(QWidget *view, const QString &prefix, int headerSpacing);

    QHBoxLayout *header = nullptr; // inset 18 points
    QSplitter *split = nullptr;
    QWidget *listPane = nullptr; // at least 330 points wide
    QVBoxLayout *listStack = nullptr; // 12 points from the top and between items
    QScrollArea *detail = nullptr; // 350 to 460 points wide

    // Replaces the detail pane's content. The old content is deleted later:
    // it may hold the button whose click led here.
    void setDetail(QWidget *content) const;
};

QFrame *horizontalDivider(QWidget *parent);
// A frameless single-selection list of uniform rows over `model`.
QListView *rowList(QAbstractItemModel *model, QAbstractItemDelegate *delegate, const QString &name,
    const QString &accessible, QWidget *parent);

} // namespace sleevebox
