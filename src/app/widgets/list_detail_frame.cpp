/*
 * Builds the shared skeleton of a two-pane workspace inside a given view and makes list views to
 * go in it. The constructor parents each part within the view, so the struct holds only borrowed
 * pointers, valid while the view lives. The caller then fills the header and list stack, and swaps
 * the right-hand content through `setDetail`.
 */
#include "app/widgets/list_detail_frame.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QListView>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

ListDetailFrame::ListDetailFrame(QWidget *view, const QString &prefix, int headerSpacing)
{
    // The view must not have a layout yet: Qt refuses a second one.
    auto *stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *headerBox = new QWidget(view);
    header = new QHBoxLayout(headerBox);
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(headerSpacing);
    stack->addWidget(headerBox);
    stack->addWidget(horizontalDivider(view));

    split = new QSplitter(Qt::Horizontal, view);
    split->setObjectName(prefix + u"-split"_s);
    // Neither pane collapses, so the split needs at least 330 + 350 = 680 points plus its handle.
    split->setChildrenCollapsible(false);
    listPane = new QWidget(split);
    listPane->setMinimumWidth(330);
    listStack = new QVBoxLayout(listPane);
    listStack->setContentsMargins(0, 12, 0, 0);
    listStack->setSpacing(12);
    detail = new QScrollArea(split);
    detail->setObjectName(prefix + u"-detail"_s);
    detail->setWidgetResizable(true);
    detail->setMinimumWidth(350);
    detail->setMaximumWidth(460);
    detail->setFrameShape(QFrame::NoFrame);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    split->addWidget(listPane);
    split->addWidget(detail);
    // Extra width goes to the list pane; the detail pane keeps its width.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({ 700, 380 });
    stack->addWidget(split, 1);
}

void ListDetailFrame::setDetail(QWidget *content) const
{
    // Taken out first, because `setWidget` would delete the content it still holds at once.
    if (QWidget *old = detail->takeWidget())
        old->deleteLater();
    detail->setWidget(content);
}

QFrame *horizontalDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QListView *rowList(QAbstractItemModel *model, QAbstractItemDelegate *delegate, const QString &name,
    const QString &accessible, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(name);
    list->setAccessibleName(accessible);
    list->setModel(model);
    // A view does not own its delegate or model: the delegate is tied to this list here, while the
    // model must be kept alive by its owner.
    delegate->setParent(list);
    list->setItemDelegate(delegate);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // One row's size is used for all, so the delegate must not vary row heights.
    list->setUniformItemSizes(true);
    list->setFrameShape(QFrame::NoFrame);
    return list;
}

} // namespace sleevebox
