#include "app/browser/record_actions_menu.h"

#include "app/comparison/owned_copy_comparison_view.h"
#include "app/model/comparison_actions.h"
#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/model/listening_actions.h"
#include "app/listening/listening_entry_view.h"
#include "app/model/smart_collection_actions.h"
#include "core/library/smart_collection.h"
#include "core/values/tag_normalizer.h"
#include "app/sales/bulk_sale_view.h"

#include <QApplication>

#include <QMenu>

using namespace Qt::StringLiterals;

namespace sleevebox {

void RecordActionsMenu::fill(QMenu &menu, AppModel &model, const QSet<QUuid> &ids,
    const std::function<void(const QUuid &)> &editRecord, const std::function<void(const QList<QUuid> &)> &quickView)
{
    QList<RecordItem> copies;
    bool anyActive = false;
    bool anyStored = false;
    for (const RecordItem &record : model.records()) {
        if (!ids.contains(record.id()))
            continue;
        copies.append(record);
        (record.storageStatus() == RecordStorageStatus::active ? anyActive : anyStored) = true;
    }
    const qsizetype n = copies.size();
    if (n == 0)
        return;
    const bool idle = !model.isPreparingRecordChange();
    const auto add = [&menu](const QString &title, QStringView symbol, const QString &name) {
        QAction *action = menu.addAction(symbolIcon(symbol), title);
        action->setObjectName(name);
        return action;
    };
    if (n == 1) {
        const RecordItem copy = copies.first();
        QObject::connect(add(QObject::tr("Edit Record"), u"pencil", u"record-action-edit"_s), &QAction::triggered,
            &menu, [editRecord, id = copy.id()] { editRecord(id); });
        QAction *log = add(QObject::tr("Log a listen"), u"checkmark", u"record-action-log-listen"_s);
        log->setEnabled(idle);
        QObject::connect(log, &QAction::triggered, &model, [&model, copy, parent = menu.parentWidget()] {
            auto *sheet = new ListeningEntryView(
                model, copy, std::nullopt, parent ? parent->window() : QApplication::activeWindow());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        });
        // Only an active copy that is not queued can join Play Next.
        QAction *enqueue = add(QObject::tr("Add to Play Next"), u"text.badge.plus", u"record-action-add-play-next"_s);
        enqueue->setEnabled(idle && copy.storageStatus() == RecordStorageStatus::active && !copy.playNextOrder());
        QObject::connect(enqueue, &QAction::triggered, &model, [&model, id = copy.id()] { model.listening().enqueue(id); });
        menu.addSeparator();
    }
    if (quickView) {
        // The shown order is read when the item is chosen.
        QObject::connect(add(QObject::tr("Quick View"), u"eye", u"record-action-quick-view"_s), &QAction::triggered,
            &menu, [&model, ids, quickView] {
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
            &QAction::triggered, &model, [&model, ids, parent = menu.parentWidget()] {
                const std::optional<OwnedCopyComparison> comparison = model.comparisons().ownedCopyComparison(ids);
                if (!comparison)
                    return;
                auto *sheet = new OwnedCopyComparisonView(
                    model, *comparison, parent ? parent->window() : QApplication::activeWindow());
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                sheet->open();
            });
    }
    QAction *list = add(QObject::tr("List Selected Records for Sale"), u"tag", u"record-action-list-for-sale"_s);
    list->setEnabled(idle);
    QObject::connect(list, &QAction::triggered, &model, [&model, copies, parent = menu.parentWidget()] {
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
    if (!model.smartCollections().isEmpty()) {
        // Tags the menu's copies into the chosen collection as a drop would;
        // a collection whose rule holds no tags takes none.
        QMenu *into
            = menu.addMenu(symbolIcon(u"line.3.horizontal.decrease.circle"), QObject::tr("Add to Smart Collection"));
        into->setObjectName(u"record-action-add-to-smart-collection"_s);
        into->setEnabled(idle);
        QList<QUuid> ordered;
        for (const RecordItem &record : std::as_const(copies))
            ordered.append(record.id());
        for (const SmartCollection &collection : model.smartCollections()) {
            QAction *item = into->addAction(collection.name);
            item->setObjectName(u"record-action-add-to-smart-collection-item"_s);
            item->setEnabled(!TagNormalizer::normalized(collection.query.tags()).isEmpty());
            QObject::connect(item, &QAction::triggered, &model, [&model, ordered, id = collection.id] {
                model.smartCollectionActions().dropRecords({ { model.recordDragSessionID(), ordered } }, id);
            });
        }
    }
    menu.addSeparator();
    QAction *remove = add(n == 1 ? QObject::tr("Delete Record") : QObject::tr("Delete %1 Records").arg(n), u"trash",
        u"record-action-delete"_s);
    remove->setEnabled(idle);
    QObject::connect(remove, &QAction::triggered, &model, [&model, ids] { model.confirmDeleteRecords(ids); });
}

} // namespace sleevebox
