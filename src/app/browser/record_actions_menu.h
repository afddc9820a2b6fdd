#pragma once

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>

class QMenu;

namespace sleevebox {

class AppModel;

// The actions on copies, for the context menu of the table and the shelf: the
// copies of `ids` that are in the library decide which items show; ids no
// longer in it are handed to the model, which refuses stale sets. Items that
// change the library are disabled while a change is being prepared.
namespace RecordActionsMenu {

// `quickView` gets the menu's copies that the list shows, in shown order.
void fill(QMenu &menu, AppModel &model, const QSet<QUuid> &ids, const std::function<void(const QUuid &)> &editRecord,
    const std::function<void(const QList<QUuid> &)> &quickView = {});

} // namespace RecordActionsMenu

} // namespace sleevebox
