#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class BoxAddressEditor;
class BoxInventoryView;
class EmptyStatePanel;
class SavedBoxListModel;
struct SavedBox;

// The "Boxes & Shelves" workspace: the saved boxes beside the page of the
// chosen one, with its storage address and the "Box view" choice between
// placement and its inventory check.
class SavedBoxesView : public QWidget {
    Q_OBJECT

public:
    explicit SavedBoxesView(AppModel &model, QWidget *parent = nullptr);
    ~SavedBoxesView() override;

    // The shown box: the chosen one, else the first; none without boxes.
    std::optional<SavedBox> box() const;
    void selectBox(const std::optional<QUuid> &id);
    // Selects the first box of that name (canonically equal); false when none.
    bool selectBoxNamed(const QString &name);
    bool showsInventory() const { return m_inventory; }
    void setShowsInventory(bool inventory);
    // Opens the storage-address sheet of the shown box.
    void editAddress();

    SavedBoxListModel *listModel() const { return m_listModel; }
    // The inventory page of the shown box while "Inventory Check" is chosen.
    BoxInventoryView *inventoryView() const { return m_inventoryView; }
    BoxAddressEditor *addressEditor() const { return m_addressEditor; }

private:
    void refresh();
    void rebuildDetail();

    AppModel &m_model;
    std::optional<QUuid> m_selectedID;
    bool m_inventory = false;

    SavedBoxListModel *m_listModel = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_detail = nullptr;
    EmptyStatePanel *m_noBoxes = nullptr;
    QWidget *m_page = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_address = nullptr;
    QPushButton *m_editAddress = nullptr;
    QTabBar *m_boxView = nullptr;
    QStackedWidget *m_modes = nullptr;
    QWidget *m_placement = nullptr;
    BoxInventoryView *m_inventoryView = nullptr;
    BoxAddressEditor *m_addressEditor = nullptr;
    QUuid m_pageBoxID;
};

} // namespace sleevebox
