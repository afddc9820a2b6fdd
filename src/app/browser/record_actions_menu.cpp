/*
 * Fills a menu with the actions that fit a set of copies. One pass over the library picks the
 * records behind the ids and notes whether active and stored ones are among them; those results
 * and whether a change is being prepared decide which items appear and which are enabled. Choosing
 * an item runs later, after the filling has returned, so the handlers carry their own copies of
 * the ids or records and reach the model by reference. Most items hand the work to the model,
 * while comparing and selling open a sheet. Queueing for listening goes one copy at a time,
 * through a chain of callbacks.
 */
#include "app/browser/record_actions_menu.h"

#include "app/comparison/owned_copy_comparison_view.h"
#include "app/comparison/comparison_actions.h"
#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/listening/listening_actions.h"
#include "app/smart/smart_collection_actions.h"
#include "app/inspector/bulk_edit_actions.h"
#include "core/judgement/edition_source_links.h"
#include "core/lookup/apple_music_links.h"
#include "core/library/smart_collection.h"
#include "core/values/tag_normalizer.h"
#include "app/sales/bulk_sale_view.h"

#include <QApplication>

#include <QDesktopServices>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Queues the copies one after another, each once the previous one was handled;
// a copy the model refuses (already queued, stored by now) is skipped.
void enqueueInTurn(AppModel &model, QList<QUuid> ids)
{
    // Ends the chain: each step passes on a list one shorter, so the last callback arrives here
    // with nothing left.
    if (ids.isEmpty())
        return;
    const QUuid first = ids.takeFirst();
    // The answer is ignored, which is what lets a refused copy pass the turn on. For A, B, C, A is
    // enqueued while the callback holds B and C; its answer starts a call that enqueues B and
    // holds C. The model is also the context of the queued call, so the rest is dropped if the
    // model is destroyed first.
    model.listening().enqueue(first, [&model, rest = std::move(ids)](bool) {
        // A turn later: the change that answered has fully ended by then.
        QMetaObject::invokeMethod(&model, [&model, rest] { enqueueInTurn(model, rest); }, Qt::QueuedConnection);
    });
}

// The store's search page for the copy, opened only as a safe web address.
void openAppleMusicSearch(const RecordItem &copy)
{
    const QUrl search = AppleMusicLinks::search(copy.artist(), copy.title(), AppleMusicLinks::region());
    // With no value returned for the address, nothing opens and nothing is reported.
    if (const std::optional<QUrl> safe = EditionSourceLinks::safeHTTPS(search))
        QDesktopServices::openUrl(*safe);
}

} // namespace

void RecordActionsMenu::fill(QMenu &menu, AppModel &model, const QSet<QUuid> &ids,
    const std::function<void(const QUuid &)> &editRecord, const std::function<void(const QList<QUuid> &)> &quickView)
{
    QList<RecordItem> copies;
    bool anyActive = false;
    bool anyStored = false;
    // Walking the library instead of the set gives the copies library order and drops ids that
    // have no record. If none is left, the menu stays as it was handed in.
    for (const RecordItem &record : model.records()) {
        if (!ids.contains(record.id()))
            continue;
        // The conditional below picks which flag to set, and any status other than active counts
        // as stored. A mixed selection sets both flags and so gets both move items.
        copies.append(record);
        (record.storageStatus() == RecordStorageStatus::active ? anyActive : anyStored) = true;
    }
    const qsizetype n = copies.size();
    if (n == 0)
        return;
    // Read once, while the menu is filled; the items keep this state for as long as the menu
    // exists.
    const bool idle = !model.isPreparingRecordChange();
    // Captures the menu by reference, so it is for use during the filling only and no handler may
    // hold it. An empty symbol gives an item without an icon.
    const auto add = [&menu](const QString &title, QStringView symbol, const QString &name) {
        QAction *action = symbol.isEmpty() ? menu.addAction(title) : menu.addAction(symbolIcon(symbol), title);
        action->setObjectName(name);
        return action;
    };
    QWidget *parent = menu.parentWidget();
    if (n == 1) {
        const RecordItem copy = copies.first();
        QObject::connect(add(QObject::tr("Edit Record"), u"pencil", u"record-action-edit"_s), &QAction::triggered,
            &menu, [editRecord, id = copy.id()] { editRecord(id); });
        QObject::connect(add(QObject::tr("Find on Apple Music"), {}, u"record-action-apple-music"_s),
            &QAction::triggered, &model, [copy] { openAppleMusicSearch(copy); });
        menu.addSeparator();
    }
    if (quickView) {
        // The shown order is read when the item is chosen.
        QObject::connect(add(QObject::tr("Quick View"), u"eye", u"record-action-quick-view"_s), &QAction::triggered,
            &menu, [&model, ids, quickView] {
                // Follows the list's order at the moment of choosing. A copy that a filter has
                // hidden since is left out, so the list handed over can be shorter than the
                // selection, or empty.
                QList<QUuid> shown;
                for (const RecordItem &record : model.browse().filteredRecords()) {
                    if (ids.contains(record.id()))
                        shown.append(record.id());
                }
                quickView(shown);
            });
    }
    if (n >= 2) {
        // Usable while a change is prepared: it only reads the collection.
        QObject::connect(add(QObject::tr("Compare Your Copies"), u"rectangle.split.2x1", u"record-action-compare"_s),
            &QAction::triggered, &model, [&model, ids, parent] {
                // Worked out from the ids when chosen, not from the records gathered above, so it
                // can have no value by then; no sheet opens in that case.
                const std::optional<OwnedCopyComparison> comparison = model.comparisons().ownedCopyComparison(ids);
                if (!comparison)
                    return;
                auto *sheet = new OwnedCopyComparisonView(
                    model, *comparison, parent ? parent->window() : QApplication::activeWindow());
                // Nothing here keeps the pointer, so the sheet has to delete itself when closed.
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                sheet->open();
            });
    }
    QAction *list = add(QObject::tr("List Selected Records for Sale"), u"tag", u"record-action-list-for-sale"_s);
    list->setEnabled(idle);
    // Unlike the comparison, the sheet receives the records as they were when the menu was filled.
    QObject::connect(list, &QAction::triggered, &model, [&model, copies, parent] {
        auto *sheet = new BulkSaleView(model, copies, BulkSaleView::openingCurrency(model),
            parent ? parent->window() : QApplication::activeWindow());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    if (anyActive) {
        QAction *move = add(QObject::tr("Move to Storage"), u"archivebox", u"record-action-move-to-storage"_s);
        move->setEnabled(idle);
        QObject::connect(move, &QAction::triggered, &model,
            [&model, ids] { model.moveRecordsInBackground(ids, RecordStorageStatus::inStorage); });
    }
    if (anyStored) {
        QAction *move = add(QObject::tr("Move to Active Records"), u"square.stack", u"record-action-move-to-active"_s);
        move->setEnabled(idle);
        QObject::connect(move, &QAction::triggered, &model,
            [&model, ids] { model.moveRecordsInBackground(ids, RecordStorageStatus::active); });
    }

    // Only the location of the copies changes, as one bulk edit.
    const QStringList locations = model.browse().locationChoices(QString());
    QMenu *location = menu.addMenu(symbolIcon(u"shippingbox"), QObject::tr("Location"));
    location->menuAction()->setObjectName(u"record-action-location"_s);
    location->setEnabled(idle && !locations.isEmpty());
    for (const QString &name : locations) {
        QAction *item = location->addAction(name);
        item->setObjectName(u"record-action-location-item"_s);
        QObject::connect(item, &QAction::triggered, &model, [&model, ids, name] {
            model.bulkEdit().bulkEdit(ids, name, std::nullopt, std::nullopt, {}, {}, std::nullopt, {});
        });
    }

    // Tags the menu's copies into the chosen collection as a drop would; only
    // a collection whose rule asks for tags can take copies this way.
    QMenu *into
        = menu.addMenu(symbolIcon(u"line.3.horizontal.decrease.circle"), QObject::tr("Add to Smart Collection"));
    into->menuAction()->setObjectName(u"record-action-add-to-smart-collection-menu"_s);
    into->setObjectName(u"record-action-add-to-smart-collection"_s);
    // The set of ids has no order, so the list is built from the copies, which are in library
    // order.
    QList<QUuid> ordered;
    for (const RecordItem &record : std::as_const(copies))
        ordered.append(record.id());
    for (const SmartCollection &collection : model.smartCollections()) {
        // Tested after normalizing, so a rule whose tags all normalize to nothing counts as having
        // none.
        if (TagNormalizer::normalized(collection.query.tags()).isEmpty())
            continue;
        QAction *item = into->addAction(collection.name);
        item->setObjectName(u"record-action-add-to-smart-collection-item"_s);
        // Takes the collection's id by value, because the loop's reference is gone by the time the
        // item is chosen.
        QObject::connect(item, &QAction::triggered, &model, [&model, ordered, id = collection.id] {
            model.smartCollectionActions().dropRecords({ { model.recordDragSessionID(), ordered } }, id);
        });
    }
    // Has to follow the loop, since the submenu is empty until a collection with tags has added
    // its item.
    into->setEnabled(idle && !into->isEmpty());

    // Stored copies are skipped; the active ones join the end of the queue in
    // library order, each at most once.
    QList<QUuid> activeIDs;
    // Of five copies with two stored, three ids are queued. The list is empty exactly when no copy
    // is active, the case in which the item is disabled.
    for (const RecordItem &record : std::as_const(copies)) {
        if (record.storageStatus() == RecordStorageStatus::active)
            activeIDs.append(record.id());
    }
    QAction *enqueue = add(QObject::tr("Add to Play Next"), u"text.badge.plus", u"record-action-add-play-next"_s);
    enqueue->setEnabled(idle && anyActive);
    QObject::connect(enqueue, &QAction::triggered, &model, [&model, activeIDs] { enqueueInTurn(model, activeIDs); });

    menu.addSeparator();
    // The label counts the copies found in the library, while the model is given the whole set:
    // three ids with one already gone read "Delete 2 Records", yet all three are passed on.
    QAction *remove = add(n == 1 ? QObject::tr("Delete Record") : QObject::tr("Delete %1 Records").arg(n), u"trash",
        u"record-action-delete"_s);
    remove->setEnabled(idle);
    QObject::connect(remove, &QAction::triggered, &model, [&model, ids] { model.confirmDeleteRecords(ids); });
}

} // namespace sleevebox
