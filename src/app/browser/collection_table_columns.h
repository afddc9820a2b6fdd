#pragma once

#include "core/query/table_column_layout.h"

#include <QObject>
#include <QString>

#include <functional>

class QHeaderView;
class QMenu;

namespace sleevebox {

class BrowseState;
class SettingsStore;

// The column layout of the record table, one per storage scope or smart
// collection (a revealed copy uses the layout of the scope then selected).
namespace CollectionTableColumns {

// "zq8.sleevebox.tableColumns." + "smart.<ID>" or "scope.<scope title>".
QString preferenceKey(const BrowseState &browse);
// The stored layout; a missing or unreadable entry gives the defaults (and is
// left as it is until the user changes a column).
TableColumnLayout read(const SettingsStore &settings, const QString &key);
// The empty layout removes the entry.
void write(SettingsStore &settings, const QString &key, const TableColumnLayout &layout);

// Whether a column shows under a layout; "title" always, "search-match"
// exactly while a search is active.
bool isVisible(const TableColumnLayout &layout, const QString &identifier, bool searching);
// Lays the header out: order, widths and visibility.
void apply(QHeaderView &header, const TableColumnLayout &layout, bool searching);
// The layout with the header's present order and widths taken in.
TableColumnLayout withHeaderGeometry(const QHeaderView &header, TableColumnLayout layout);

// The column menu: one checkbox per customisable column, then "Restore
// Default Columns". It reads the layout when it opens and writes each choice.
void fillMenu(QMenu &menu, const std::function<TableColumnLayout()> &read,
    const std::function<void(const TableColumnLayout &)> &write);

} // namespace CollectionTableColumns

} // namespace sleevebox
