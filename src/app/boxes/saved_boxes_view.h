#pragma once

#include "app/boxes/locations_dialog.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class BoxAddressEditor;
class BoxInventoryView;
class BoxPlacementView;
class Confirmer;
class EmptyStatePanel;
class LabelPrinter;
class NewBoxPopover;
class QrCodeGenerator;
class SavedBoxListModel;
class ShownRefresh;
struct SavedBox;

// The "Boxes & Shelves" workspace: the saved boxes beside the page of the
// chosen one, with its storage address and the "Box view" choice between
// placement and its inventory check; new boxes, removal, Undo, QR labels and
// the saved location list. Refused actions show in the page's own alert.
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
    BoxPlacementView *placementView() const { return m_placementView; }
    NewBoxPopover *newBoxPopover() const { return m_newBox; }
    LocationsDialog *locationsDialog() const { return m_locations; }
    QPushButton *undoButton() const { return m_undo; }
    QPushButton *printButton() const { return m_print; }
    QLabel *freeSlotsLabel() const { return m_free; }

    // The page's alert "Saved Boxes", while shown.
    const std::optional<QString> &error() const { return m_error; }
    void dismissError();

    void openNewBox();
    void createBox(const QString &name, qint64 capacity);
    // Asks "Remove this saved box?" and removes the shown box when confirmed.
    void confirmRemoval();
    // Hands the change to the model; a refusal shows in the page's alert.
    void update(const SavedBox &box, const SavedBox &shown, bool remove);
    // Prints the labels of all saved boxes, asking first when a label would
    // carry no readable code.
    void printLabels();
    void openLocations();

    // Tests' stand-ins; not owned. Without them: message boxes, the system's
    // printer (or the PDF one the environment names) and libqrencode.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }
    void setLabelPrinter(LabelPrinter *printer) { m_printer = printer; }
    void setQrCodeGenerator(const QrCodeGenerator *generator) { m_generator = generator; }

private:
    void refresh();
    void rebuildDetail();
    void showError(const QString &message);
    Confirmer &confirmer();

    AppModel &m_model;
    std::optional<QUuid> m_selectedID;
    bool m_inventory = false;

    SavedBoxListModel *m_listModel = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_detail = nullptr;
    EmptyStatePanel *m_noBoxes = nullptr;
    QWidget *m_page = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_free = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_undo = nullptr;
    QPushButton *m_newBoxButton = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_locationsButton = nullptr;
    NewBoxPopover *m_newBox = nullptr;
    QPointer<LocationsDialog> m_locations;
    std::optional<QString> m_error;
    QPointer<QMessageBox> m_alert;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_messageBoxConfirmer;
    LabelPrinter *m_printer = nullptr;
    std::unique_ptr<LabelPrinter> m_ownPrinter;
    const QrCodeGenerator *m_generator = nullptr;
    std::unique_ptr<QrCodeGenerator> m_ownGenerator;
    QLabel *m_address = nullptr;
    QPushButton *m_editAddress = nullptr;
    QTabBar *m_boxView = nullptr;
    QStackedWidget *m_modes = nullptr;
    BoxPlacementView *m_placementView = nullptr;
    BoxInventoryView *m_inventoryView = nullptr;
    BoxAddressEditor *m_addressEditor = nullptr;
    QUuid m_pageBoxID;
    ShownRefresh *m_shownRefresh = nullptr;
};

} // namespace sleevebox
