/*
 * Builds the widgets once in the constructor and from then on only refills them from the model.
 * Clicks and the child pages' signals go to the model's storage actions; the model's change
 * signals come back through ShownRefresh, which reloads the list and calls refresh(). The view
 * remembers the id of the chosen box, not the box itself, and box() looks it up anew each time.
 * Saves answer through callbacks that can run after the view is gone, so each of them holds a
 * QPointer and checks it first.
 */
#include "app/boxes/saved_boxes_view.h"

#include "app/boxes/box_address_editor.h"
#include "app/boxes/box_inventory_view.h"
#include "app/boxes/box_label_sheet.h"
#include "app/boxes/box_placement_view.h"
#include "app/boxes/locations_dialog.h"
#include "app/boxes/new_box_popover.h"
#include "app/boxes/saved_box_list_model.h"
#include "app/boxes/storage_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/model/undo_manager.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_row_delegate.h"
#include "core/library/saved_box.h"
#include "core/library/storage_layout.h"
#include "core/model/text_equality.h"
#include "platform/label_printer.h"
#include "platform/qr_code.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

// The order matters in places: refresh() uses the list, both stacks, the labels and the tab bar
// without null checks, so its first call is the last line here.
SavedBoxesView::SavedBoxesView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"saved-boxes"_s);
    setMinimumSize(760, 600);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"shippingbox").pixmap(22, 22));
    QLabel *title = named(plainLabel(tr("Boxes & Shelves"), this), u"saved-boxes-title"_s, tr("Boxes & Shelves"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);
    m_undo = named(
        new QPushButton(symbolIcon(u"arrow.uturn.backward"), QString(), this), u"saved-boxes-undo"_s, tr("Undo"));
    m_undo->setFlat(true);
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model.prepareHistoryChange(false); });
    // The signal reports only later changes, so the same lambda is also called once by hand to
    // give the button its first tooltip, accessible name and enabled state.
    const auto followUndo = [this] {
        const QString text = tr("Undo ") + m_model.undoManager().undoActionName();
        m_undo->setToolTip(text);
        m_undo->setAccessibleName(text);
        m_undo->setEnabled(m_model.undoManager().canUndo());
    };
    connect(&m_model.undoManager(), &UndoManager::changed, this, followUndo);
    followUndo();
    m_locationsButton
        = named(new QPushButton(tr("Locations\u2026"), this), u"saved-boxes-locations"_s, tr("Locations\u2026"));
    connect(m_locationsButton, &QPushButton::clicked, this, &SavedBoxesView::openLocations);
    m_newBoxButton
        = named(new QPushButton(symbolIcon(u"plus"), tr("New Box"), this), u"saved-boxes-new"_s, tr("New Box"));
    connect(m_newBoxButton, &QPushButton::clicked, this, &SavedBoxesView::openNewBox);
    m_print = named(new QPushButton(symbolIcon(u"printer"), tr("Print QR Labels"), this), u"saved-boxes-print"_s,
        tr("Print QR Labels"));
    connect(m_print, &QPushButton::clicked, this, &SavedBoxesView::printLabels);
    header->addWidget(m_undo);
    header->addWidget(m_locationsButton);
    header->addWidget(m_newBoxButton);
    header->addWidget(m_print);
    // Belongs to no layout: openNewBox() places it under the New Box button. The one instance
    // serves every opening, and a new popover per click would lose what was typed.
    m_newBox = new NewBoxPopover(this);
    connect(m_newBox, &NewBoxPopover::createRequested, this, &SavedBoxesView::createBox);
    stack->addLayout(header);
    stack->addWidget(horizontalDivider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_listModel = new SavedBoxListModel(m_model, this);
    m_list = named(new QListView(split), u"saved-boxes-list"_s, tr("Saved boxes"));
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new TextRowDelegate(m_list));
    ScrollBarPaintCache::install(m_list->verticalScrollBar());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSpacing(4);
    m_list->setMinimumWidth(180);
    m_list->setMaximumWidth(260);
    // setModel() gives the view a new selection model, so this connection has to come after it. An
    // invalid index, as refresh() sets when no listed box is chosen, is ignored; passing it on
    // would change the choice from inside a refresh.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (index.isValid())
            selectBox(index.data(SavedBoxListModel::idRole).toUuid());
    });

    // Two pages, of which refresh() shows one: the empty panel when the library has no boxes,
    // otherwise the page of the shown box.
    m_detail = new QStackedWidget(split);
    m_noBoxes = new EmptyStatePanel(m_detail);
    m_noBoxes->setObjectName(u"saved-boxes-empty"_s);
    m_noBoxes->present(u"shippingbox"_s, tr("No Saved Boxes"));
    m_detail->addWidget(m_noBoxes);

    m_page = new QWidget(m_detail);
    m_page->setObjectName(u"saved-box-page"_s);
    auto *column = new QVBoxLayout(m_page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    m_name = named(wrappedText(QString(), m_page), u"saved-box-name"_s, QString());
    QFont headline = m_name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_name->setFont(headline);
    // Measured after the bold font is set, since it depends on that font's line height. A long
    // name gets two lines at most: a line spacing of 20 gives 42 pixels. The whole name is still
    // in the tooltip that refresh() sets.
    m_name->setMaximumHeight(m_name->fontMetrics().lineSpacing() * 2 + 2);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(m_name, 1);
    m_free = named(plainLabel(QString(), m_page), u"saved-box-free"_s, QString());
    m_free->setForegroundRole(QPalette::PlaceholderText);
    m_remove = named(
        new QPushButton(symbolIcon(u"trash"), QString(), m_page), u"saved-box-remove"_s, tr("Remove saved box plan"));
    m_remove->setToolTip(tr("Remove saved box plan"));
    m_remove->setFlat(true);
    connect(m_remove, &QPushButton::clicked, this, &SavedBoxesView::confirmRemoval);
    titleRow->addWidget(m_free);
    titleRow->addWidget(m_remove);
    column->addLayout(titleRow);
    auto *addressRow = new QHBoxLayout;
    m_address = named(wrappedText(QString(), m_page), u"saved-box-address"_s, QString());
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_address->setMaximumHeight(m_address->fontMetrics().lineSpacing() * 2 + 2);
    m_editAddress = named(new QPushButton(symbolIcon(u"pencil"), QString(), m_page), u"saved-box-edit-address"_s,
        tr("Edit storage address"));
    m_editAddress->setToolTip(tr("Edit storage address"));
    m_editAddress->setFlat(true);
    connect(m_editAddress, &QPushButton::clicked, this, &SavedBoxesView::editAddress);
    addressRow->addWidget(m_address, 1);
    addressRow->addWidget(m_editAddress, 0, Qt::AlignTop);
    column->addLayout(addressRow);
    m_boxView = new QTabBar(m_page);
    m_boxView->setObjectName(u"saved-box-view"_s);
    m_boxView->setAccessibleName(tr("Box view"));
    m_boxView->setDrawBase(false);
    m_boxView->addTab(tr("Placement"));
    m_boxView->addTab(tr("Inventory Check"));
    // Tab 1 is the inventory check and tab 0 the placement; refresh() uses the same numbers in the
    // other direction, so a tab put before these would have to change both places. Adding the
    // first tab already made it current, before this connection existed.
    connect(m_boxView, &QTabBar::currentChanged, this, [this](int index) { setShowsInventory(index == 1); });
    column->addWidget(m_boxView, 0, Qt::AlignLeft);
    // The placement page stays in this stack for the life of the view. The inventory page joins it
    // only while it is chosen, see rebuildDetail().
    m_modes = new QStackedWidget(m_page);
    m_placementView = new BoxPlacementView(m_model, m_modes);
    // The false means that an edit from the placement page changes the box and does not remove it;
    // removal goes through confirmRemoval().
    connect(m_placementView, &BoxPlacementView::updateRequested, this,
        [this](const SavedBox &changed, const SavedBox &shown) { update(changed, shown, false); });
    connect(m_placementView, &BoxPlacementView::switchRequested, this, [this](const QUuid &id) { selectBox(id); });
    connect(m_placementView, &BoxPlacementView::failed, this, &SavedBoxesView::showError);
    m_modes->addWidget(m_placementView);
    column->addWidget(m_modes, 1);
    m_detail->addWidget(m_page);

    // Sets the order, list at 0 and detail at 1, which the two lines below go by: only index 1 has
    // a stretch factor, so extra width goes to the detail side.
    split->addWidget(m_list);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({ 210, 800 });
    stack->addWidget(split, 1);

    // The rows are reloaded first, because refresh() asks the list model for the row of the chosen
    // box. A reset of the model also drops the view's current index, which refresh() then sets
    // again.
    m_shownRefresh = new ShownRefresh(this, [this] {
        m_listModel->reload();
        refresh();
    });
    // A large library's copies in no box arrive from the pool after the page.
    connect(&m_model.storageActions(), &StorageActions::incomingRecordsReady, m_shownRefresh,
        [this] { m_shownRefresh->request(); });
    // Until this signal the list rows and the free slots show "…" for their counts; the refresh
    // puts the numbers in.
    connect(&m_model.storageActions(), &StorageActions::boxContentsReady, m_shownRefresh,
        [this] { m_shownRefresh->request(); });
    // Only the members the page is drawn from ask for a refresh; the rest fall to the default and
    // cost nothing.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::savedBoxes:
        case AppModel::Member::storageLayout:
        case AppModel::Member::records:
        case AppModel::Member::loans:
            m_shownRefresh->request();
            break;
        case AppModel::Member::isPreparingRecordChange:
            // The whole page is disabled while the model prepares a record change, so no further
            // edit can be started from its buttons in the meantime.
            setEnabled(!m_model.isPreparingRecordChange());
            break;
        default:
            break;
        }
    });
    // No reload() is needed before this first call, as the list model took its rows in its own
    // constructor.
    refresh();
}

// Defaulted here because the header only declares Confirmer, LabelPrinter and QrCodeGenerator:
// destroying their unique_ptr members needs the complete types.
SavedBoxesView::~SavedBoxesView() = default;

// Returns a copy, so a caller can hold it across a question or a save while the model's list
// changes. A chosen id that is no longer stored falls back to the first box but is not cleared: if
// a box with that id comes back and nothing else was chosen meanwhile, it is shown again.
std::optional<SavedBox> SavedBoxesView::box() const
{
    const QList<SavedBox> &boxes = m_model.savedBoxes();
    if (m_selectedID) {
        for (const SavedBox &stored : boxes) {
            if (stored.id == *m_selectedID)
                return stored;
        }
    }
    if (boxes.isEmpty())
        return std::nullopt;
    return boxes.first();
}

// The id is stored before refresh() runs. refresh() moves the list's current index, which calls
// back here with the same id, and the comparison ends that round. Without a value the choice is
// cleared: the first box is shown and no row is highlighted.
void SavedBoxesView::selectBox(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    refresh();
}

// True means that a box was found, not that the choice changed: it is also returned when that box
// was chosen already.
bool SavedBoxesView::selectBoxNamed(const QString &name)
{
    for (const SavedBox &stored : m_model.savedBoxes()) {
        if (TextEquality::equal(stored.name, name)) {
            selectBox(stored.id);
            return true;
        }
    }
    return false;
}

// Reached from a click on a tab and from code alike; in the second case refresh() moves the tab
// bar to match.
void SavedBoxesView::setShowsInventory(bool inventory)
{
    if (inventory == m_inventory)
        return;
    m_inventory = inventory;
    refresh();
}

void SavedBoxesView::editAddress()
{
    const auto shown = box();
    // One editor at a time: a call while one exists does nothing.
    if (!shown || m_addressEditor)
        return;
    // Stays empty when the layout holds no address for this box, and the editor is then opened
    // without one.
    std::optional<BoxAddress> address;
    for (const BoxAddress &stored : m_model.storageLayout().addresses) {
        if (stored.id() == shown->id) {
            address = stored;
            break;
        }
    }
    m_addressEditor = new BoxAddressEditor(m_model, *shown, address, this);
    m_addressEditor->setAttribute(Qt::WA_DeleteOnClose);
    // m_addressEditor is a plain pointer, so it has to be reset when the dialog deletes itself
    // after closing; left set, it would keep the check above from ever opening another editor.
    connect(m_addressEditor, &QObject::destroyed, this, [this] { m_addressEditor = nullptr; });
    m_addressEditor->open();
}

// Brings the highlight, the buttons, the texts, the tab and the detail page in line with the model
// and the current choice. It can be called at any time after construction, and repeating it
// without a change leaves the same page.
void SavedBoxesView::refresh()
{
    const auto shown = box();
    // The list highlights the chosen box only, not the first one shown in its stead.
    const int row = m_selectedID ? m_listModel->rowOf(*m_selectedID) : -1;
    const QModelIndex current = row >= 0 ? m_listModel->index(row) : QModelIndex();
    // Not silenced: the list repaints its highlight from these signals, and
    // selecting the box already chosen is a no-op.
    if (m_list->currentIndex() != current)
        m_list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    // Set before the early return below, so that the button is also disabled when the last box
    // goes.
    m_print->setEnabled(!m_model.savedBoxes().isEmpty());
    if (!shown) {
        m_detail->setCurrentWidget(m_noBoxes);
        return;
    }
    m_detail->setCurrentWidget(m_page);
    m_name->setText(shown->name);
    m_name->setToolTip(shown->name);
    // A large library's boxes come from the pool: "…" until they are in.
    const QString free = m_model.storageActions().boxContentsComplete()
        ? QString::number(std::max<qint64>(0, shown->capacity - m_model.storageActions().boxCount(*shown)))
        : u"\u2026"_s;
    // An overfull box shows 0 and no negative number: with a capacity of 30, 12 copies leave 18
    // free slots, while 35 copies give -5, which max() raises to 0.
    m_free->setText(free + tr(" free slots"));
    // All levels are joined here, including the last one, which the list rows leave out.
    const QString address = m_model.storageLayout().address(*shown).join(u" \u2192 "_s);
    m_address->setText(address);
    m_address->setToolTip(address);
    // They differ when the choice was made from code, as a click has moved the tab already. The
    // blocker keeps this correction from coming back as a currentChanged signal.
    if (m_boxView->currentIndex() != (m_inventory ? 1 : 0)) {
        const QSignalBlocker quiet(m_boxView);
        m_boxView->setCurrentIndex(m_inventory ? 1 : 0);
    }
    rebuildDetail();
}

// Called at the end of refresh(), after it has found a box to show; the placement branch relies on
// that. Going from box A to box B with the inventory chosen drops A's page and makes one for B,
// while a change to A itself only hands the new state to the existing page.
void SavedBoxesView::rebuildDetail()
{
    const auto shown = box();
    // The inventory page is made afresh for another box, so its state starts over.
    if (m_inventoryView && (!m_inventory || !shown || shown->id != m_pageBoxID)) {
        m_modes->removeWidget(m_inventoryView);
        m_inventoryView->hide();
        // Deleted later and not at once, so that a call still running inside the old page can
        // return. The pointer is cleared right away, because the block below tests it to decide
        // whether a new page is needed.
        m_inventoryView->deleteLater();
        m_inventoryView = nullptr;
    }
    if (m_inventory && shown) {
        if (!m_inventoryView) {
            m_inventoryView = new BoxInventoryView(m_model, *shown, m_modes);
            m_modes->addWidget(m_inventoryView);
            m_pageBoxID = shown->id;
        } else {
            m_inventoryView->setBox(*shown);
        }
        m_modes->setCurrentWidget(m_inventoryView);
    } else {
        // This page is reused for every box, so it is given the current one at each refresh.
        m_placementView->setBox(*shown);
        m_modes->setCurrentWidget(m_placementView);
    }
}

// A confirmer set from outside is looked at first, so setConfirmer() works even after the
// message-box one was made, and setting null goes back to that one. The message-box confirmer is
// made at the first question and then kept.
Confirmer &SavedBoxesView::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxConfirmer)
        m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>(this);
    return *m_messageBoxConfirmer;
}

void SavedBoxesView::showError(const QString &message)
{
    m_error = message;
    if (m_alert)
        m_alert->close();
    auto *alert = new QMessageBox(QMessageBox::Warning, tr("Saved Boxes"), message, QMessageBox::Ok, this);
    alert->setObjectName(u"saved-boxes-alert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // However the alert closes, the error is gone with it.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (m_alert == alert) {
            m_error.reset();
            m_alert = nullptr;
        }
    });
    m_alert = alert;
    // Returns at once instead of waiting for an answer, so the save callbacks that report errors
    // here are not held up by the alert.
    alert->open();
}

void SavedBoxesView::dismissError()
{
    // done() emits finished, and the handler from showError() clears the error and m_alert. The
    // reset below covers the case without an alert.
    if (m_alert)
        m_alert->done(QMessageBox::Ok);
    m_error.reset();
}

void SavedBoxesView::openNewBox()
{
    m_newBox->popUp(m_newBoxButton);
}

void SavedBoxesView::createBox(const QString &name, qint64 capacity)
{
    QPointer<SavedBoxesView> self(this);
    m_model.storageActions().createSavedBox(name, capacity, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (!outcome.saved) {
            // The popover is not told of a refusal: created() is not called, so it does not empty
            // the name.
            self->showError(outcome.failureMessage(tr("Use a unique box name of 1-80 characters.")));
            return;
        }
        // Takes the last stored box for the new one, which holds as long as new boxes are added at
        // the end. If the list has not reloaded yet, rowOf() gives -1 and the highlight follows
        // with the next reload.
        const QList<SavedBox> &boxes = self->m_model.savedBoxes();
        self->m_newBox->created();
        self->selectBox(boxes.isEmpty() ? std::nullopt : std::optional(boxes.last().id));
    });
}

void SavedBoxesView::confirmRemoval()
{
    const auto shown = box();
    if (!shown)
        return;
    Confirmer::Request request;
    request.text = tr("Remove this saved box?");
    request.informativeText = tr("Records, locations and inventory history are retained. Active checks are "
                                 "cancelled. The saved address, order, capacity and packing checkmarks are removed. "
                                 "You can undo this change.");
    request.confirmLabel = tr("Remove Box Plan");
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    // The box read before the question is the one removed, even if another is shown by the time it
    // is answered. Nothing is edited, so it serves as both the changed and the shown state.
    if (confirmer().confirm(request))
        update(*shown, *shown, true);
}

// `box` is the wanted state and `shown` the one the edit started from. After a successful save
// nothing is done here, as the model's change signal brings the refresh.
void SavedBoxesView::update(const SavedBox &box, const SavedBox &shown, bool remove)
{
    QPointer<SavedBoxesView> self(this);
    m_model.storageActions().updateSavedBox(box, shown, remove, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (!outcome.saved) {
            self->showError(outcome.failureMessage(tr("The box changed. Review it and try again.")));
            // A refused checkmark shows the stored state again.
            self->refresh();
        }
    });
}

void SavedBoxesView::printLabels()
{
    const QList<SavedBox> boxes = m_model.savedBoxes();
    if (boxes.isEmpty())
        return;
    // Made at the first printing and kept. The generator and the printer below each go into the
    // same pointer that the setters fill, so one set from outside is used as it is, and later
    // calls skip both blocks.
    if (!m_generator) {
        if (!m_ownGenerator)
            m_ownGenerator = std::make_unique<QrencodeGenerator>();
        m_generator = m_ownGenerator.get();
    }
    if (!m_printer) {
        if (!m_ownPrinter)
            m_ownPrinter = makeLabelPrinter();
        m_printer = m_ownPrinter.get();
    }
    // The codes are made first, so a label without a usable one is known before printing.
    const auto sheet = std::make_shared<BoxLabelSheet>(boxes, *m_generator);
    const QStringList unreadable = sheet->unreadableNames();
    if (!unreadable.isEmpty()) {
        Confirmer::Request request;
        request.text = tr("Some labels have no usable QR code");
        request.informativeText = tr("These boxes get no code, or one too fine to scan: %1. Print the labels anyway?")
                                      .arg(unreadable.join(u", "_s));
        request.confirmLabel = tr("Print Anyway");
        request.cancelLabel = tr("Cancel");
        if (!confirmer().confirm(request))
            return;
    }
    // The lambda shares ownership of the sheet, so it lives for as long as the printer holds on to
    // the callback.
    const PrintOutcome outcome = m_printer->print(
        tr("Sleevebox Box Labels"), sheet->pageCount(),
        [sheet](QPainter &painter, int page, const QRectF &target) { sheet->paintPage(painter, page, target); }, this);
    // Only a failure is reported; with any other outcome the method ends silently.
    if (outcome.kind == PrintOutcome::Kind::failed)
        showError(tr("The labels were not printed. %1").arg(outcome.error));
}

void SavedBoxesView::openLocations()
{
    // m_locations is a QPointer, so it turns null by itself once the closed dialog is deleted, and
    // the next call makes a new one.
    if (m_locations) {
        m_locations->raise();
        return;
    }
    m_locations = new LocationsDialog(m_model, this);
    m_locations->setAttribute(Qt::WA_DeleteOnClose);
    m_locations->open();
}

} // namespace sleevebox
