#include "app/boxes/saved_boxes_view.h"

#include "app/boxes/box_address_editor.h"
#include "app/boxes/box_inventory_view.h"
#include "app/boxes/saved_box_list_model.h"
#include "app/model/app_model.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/saved_box.h"
#include "core/library/storage_layout.h"
#include "core/model/text_equality.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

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
    stack->addLayout(header);
    stack->addWidget(horizontalDivider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    m_listModel = new SavedBoxListModel(m_model, this);
    m_list = named(new QListView(split), u"saved-boxes-list"_s, tr("Saved boxes"));
    m_list->setModel(m_listModel);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSpacing(4);
    m_list->setMinimumWidth(180);
    m_list->setMaximumWidth(260);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (index.isValid())
            selectBox(index.data(SavedBoxListModel::idRole).toUuid());
    });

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
    m_name = named(plainLabel(QString(), m_page), u"saved-box-name"_s, QString());
    QFont headline = m_name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_name->setFont(headline);
    column->addWidget(m_name);
    auto *addressRow = new QHBoxLayout;
    m_address = named(plainLabel(QString(), m_page), u"saved-box-address"_s, QString());
    m_address->setWordWrap(true);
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
    connect(m_boxView, &QTabBar::currentChanged, this, [this](int index) { setShowsInventory(index == 1); });
    column->addWidget(m_boxView, 0, Qt::AlignLeft);
    m_modes = new QStackedWidget(m_page);
    // Placement arrives with the box contents page.
    m_placement = new QWidget(m_modes);
    m_placement->setObjectName(u"saved-box-placement"_s);
    m_modes->addWidget(m_placement);
    column->addWidget(m_modes, 1);
    m_detail->addWidget(m_page);

    split->addWidget(m_list);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    split->setSizes({ 210, 800 });
    stack->addWidget(split, 1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::savedBoxes:
        case AppModel::Member::storageLayout:
        case AppModel::Member::records:
            m_listModel->reload();
            refresh();
            break;
        case AppModel::Member::isPreparingRecordChange:
            setEnabled(!m_model.isPreparingRecordChange());
            break;
        default:
            break;
        }
    });
    refresh();
}

SavedBoxesView::~SavedBoxesView() = default;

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

void SavedBoxesView::selectBox(const std::optional<QUuid> &id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    refresh();
}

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
    if (!shown || m_addressEditor)
        return;
    std::optional<BoxAddress> address;
    for (const BoxAddress &stored : m_model.storageLayout().addresses) {
        if (stored.id() == shown->id) {
            address = stored;
            break;
        }
    }
    m_addressEditor = new BoxAddressEditor(m_model, *shown, address, this);
    m_addressEditor->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_addressEditor, &QObject::destroyed, this, [this] { m_addressEditor = nullptr; });
    m_addressEditor->open();
}

void SavedBoxesView::refresh()
{
    const auto shown = box();
    // The list highlights the chosen box only, not the first one shown in its stead.
    const int row = m_selectedID ? m_listModel->rowOf(*m_selectedID) : -1;
    const QModelIndex current = row >= 0 ? m_listModel->index(row) : QModelIndex();
    if (m_list->currentIndex() != current) {
        const QSignalBlocker quiet(m_list->selectionModel());
        m_list->selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
    }
    if (!shown) {
        m_detail->setCurrentWidget(m_noBoxes);
        return;
    }
    m_detail->setCurrentWidget(m_page);
    m_name->setText(shown->name);
    const QString address = m_model.storageLayout().address(*shown).join(u" \u2192 "_s);
    m_address->setText(address);
    m_address->setToolTip(address);
    if (m_boxView->currentIndex() != (m_inventory ? 1 : 0)) {
        const QSignalBlocker quiet(m_boxView);
        m_boxView->setCurrentIndex(m_inventory ? 1 : 0);
    }
    rebuildDetail();
}

void SavedBoxesView::rebuildDetail()
{
    const auto shown = box();
    // The inventory page is made afresh for another box, so its state starts over.
    if (m_inventoryView && (!m_inventory || !shown || shown->id != m_pageBoxID)) {
        m_modes->removeWidget(m_inventoryView);
        m_inventoryView->hide();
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
        m_modes->setCurrentWidget(m_placement);
    }
}

} // namespace sleevebox
