/*
 * Turns a stored column layout into header state and back. read() and write() keep it as JSON text
 * under a key for the current scope or smart collection, apply() puts it on the header, and
 * withHeaderGeometry() takes the header's order and widths back in. A column's id serves both as
 * its header section and as its index in RecordTableColumn::all(), so the ids and that list must
 * stay in step.
 */
#include "app/browser/collection_table_columns.h"

#include "app/browser/browse_state.h"
#include "app/browser/record_table_model.h"
#include "core/base/settings_store.h"

#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace sleevebox::CollectionTableColumns {

QString preferenceKey(const BrowseState &browse)
{
    // A selected smart collection wins over the storage filter. The spelling of the key is part of
    // the stored data: a change to it would leave saved layouts unfound.
    const auto &smart = browse.selectedSmartCollectionID();
    const QString scope = smart ? u"smart."_s + smart->toString(QUuid::WithoutBraces).toUpper()
                                : u"scope."_s + toString(browse.storageFilter());
    return u"zq8.sleevebox.tableColumns."_s + scope;
}

TableColumnLayout read(const SettingsStore &settings, const QString &key)
{
    const QVariant stored = settings.value(key);
    if (!stored.isValid())
        return {};
    auto layout = TableColumnLayout::fromJson(stored.toString().toUtf8());
    return layout.ok() ? *layout : TableColumnLayout {};
}

void write(SettingsStore &settings, const QString &key, const TableColumnLayout &layout)
{
    if (layout.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, QString::fromUtf8(layout.toJson()));
}

bool isVisible(const TableColumnLayout &layout, const QString &identifier, bool searching)
{
    const auto id = RecordTableColumn::fromIdentifier(identifier);
    if (!id)
        return false;
    const RecordTableColumn &column = RecordTableColumn::all()[*id];
    // Decided before the layout is consulted, so a stored visibility for this column has no
    // effect.
    if (*id == RecordTableColumn::searchMatch)
        return searching;
    if (!column.customisable)
        return true;
    // A column the user never toggled has no entry and follows its default.
    const auto chosen = layout.visibilityOf(identifier);
    return chosen ? *chosen == TableColumnLayout::Visibility::visible : column.shownByDefault;
}

namespace {

int defaultWidth(RecordTableColumn::Id id)
{
    switch (id) {
    case RecordTableColumn::artist:
        return 200;
    case RecordTableColumn::title:
        return 280;
    case RecordTableColumn::searchMatch:
        return 260;
    case RecordTableColumn::barcode:
        return 140;
    case RecordTableColumn::location:
        return 150;
    default:
        return 110;
    }
}

} // namespace

void apply(QHeaderView &header, const TableColumnLayout &layout, bool searching)
{
    const QList<RecordTableColumn> &columns = RecordTableColumn::all();
    // Order: the stored identifiers first, in their order; any column the
    // stored order lacks keeps its place after them.
    QList<int> order;
    // Unknown and repeated identifiers are skipped. With columns a, b, c, a stored order of b, x,
    // b, a gives b, a here, and the next loop appends c.
    for (const QString &identifier : layout.order) {
        const auto id = RecordTableColumn::fromIdentifier(identifier);
        if (id && !order.contains(int(*id)))
            order.append(int(*id));
    }
    for (int logical = 0; logical < columns.size(); ++logical) {
        if (!order.contains(logical))
            order.append(logical);
    }
    // Positions left of visual are already final, so each move brings a section in from the right
    // and leaves them alone. To get 2, 0, 1 from 0, 1, 2, section 2 moves to the front and the
    // later steps find nothing to move.
    for (int visual = 0; visual < order.size(); ++visual) {
        const int from = header.visualIndex(order[visual]);
        if (from != visual)
            header.moveSection(from, visual);
    }
    for (const RecordTableColumn &column : columns) {
        const int width = layout.widths.value(column.identifier, defaultWidth(column.id));
        // A size set on a hidden section is kept by Qt and used once the section shows. The search
        // match column gets at least 180, even when a smaller width is stored.
        header.resizeSection(column.id, column.id == RecordTableColumn::searchMatch ? std::max(width, 180) : width);
        header.setSectionHidden(column.id, !isVisible(layout, column.identifier, searching));
    }
}

TableColumnLayout withHeaderGeometry(const QHeaderView &header, TableColumnLayout layout)
{
    const QList<RecordTableColumn> &columns = RecordTableColumn::all();
    // The order is rebuilt from every section, hidden ones included, so a hidden column returns to
    // its old place when shown.
    layout.order.clear();
    for (int visual = 0; visual < header.count(); ++visual)
        layout.order.append(columns[header.logicalIndex(visual)].identifier);
    for (const RecordTableColumn &column : columns) {
        // A hidden section reports size 0, so its stored width is left as it was.
        if (!header.isSectionHidden(column.id) && header.sectionSize(column.id) > 0)
            layout.widths.insert(column.identifier, std::clamp(header.sectionSize(column.id), 1, TableColumnLayout::maximumWidth));
    }
    return layout;
}

void fillMenu(QMenu &menu, const std::function<TableColumnLayout()> &read,
    const std::function<void(const TableColumnLayout &)> &write)
{
    // The actions are rebuilt at each opening, so the check marks follow the layout that read()
    // gives at that moment.
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu, read, write] {
        menu.clear();
        const TableColumnLayout layout = read();
        for (const RecordTableColumn &column : RecordTableColumn::all()) {
            if (!column.customisable)
                continue;
            QAction *toggle = menu.addAction(column.heading);
            toggle->setObjectName(u"column-"_s + column.identifier);
            toggle->setCheckable(true);
            // Set before toggled is connected, so filling the menu writes nothing.
            toggle->setChecked(isVisible(layout, column.identifier, false));
            QObject::connect(toggle, &QAction::toggled, &menu, [read, write, identifier = column.identifier](bool on) {
                // The layout is read again at the click, so only this column's visibility changes
                // in whatever is stored by then.
                TableColumnLayout changed = read();
                changed.visibility.insert(
                    identifier, on ? TableColumnLayout::Visibility::visible : TableColumnLayout::Visibility::hidden);
                write(changed);
            });
        }
        menu.addSeparator();
        QAction *restore = menu.addAction(QObject::tr("Restore Default Columns"));
        restore->setObjectName(u"restore-default-columns"_s);
        QObject::connect(restore, &QAction::triggered, &menu, [write] { write({}); });
    });
}

} // namespace sleevebox::CollectionTableColumns
