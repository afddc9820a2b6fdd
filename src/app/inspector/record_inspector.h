#pragma once

#include "app/workspace/record_workspace_tab.h"
#include "core/model/record_item.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class CommitField;
class Confirmer;
class ConvertedAmountView;
class CopyTarget;
class CoverView;
class DisplayCurrencyAmount;
class LoanControls;
class TagEditor;
template <typename T> class ChoiceField;

// The column beside the collection list that shows the selected copy and edits
// it in place: every committed field and every action goes to the app model at
// once, and the inspector is drawn again from what the model publishes. It
// keeps no copy of the record's values; `item` is only the copy the host
// passed, for the header and the enablement of a few buttons.
class RecordInspector : public QWidget {
    Q_OBJECT

public:
    // What the host opens for the inspector; an action left empty leaves its
    // button out (its window belongs to an area not built yet).
    struct HostActions {
        std::function<void()> openSettings;
        std::function<void(const RecordItem &, RecordWorkspaceTab)> openWorkspace;
        std::function<void(const RecordItem &)> openEntities;
    };

    RecordInspector(AppModel &model, const RecordItem &item, HostActions actions, QWidget *parent = nullptr);
    ~RecordInspector() override;

    const RecordItem &item() const { return m_item; }
    // The same copy as the model now holds it (the id never changes).
    void setItem(const RecordItem &item);
    // Shows another copy with the same controls, bound to it from now on.
    // False, with nothing changed, while the user is in the middle of
    // something here (focus, a draft, an open sheet): the host then builds a
    // new inspector, whose old one commits as it goes.
    bool showCopy(const RecordItem &item);
    // Who confirms the shared sort name; a message box when none is set. Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

    // Draws everything that is not a bound control from `item` and the model.
    void refresh();
    // The parts that follow the scan session (re-lookup, value lookup).
    void refreshScanState();

private:
    // Parts of the column (the header and release group here, the sections
    // below it in record_inspector_sections.cpp).
    QWidget *buildHeader();
    QWidget *buildNavigation();
    QWidget *buildReleaseGroup();
    QWidget *buildCopyGroup();
    QWidget *buildLoanRow();
    QWidget *buildSaleRow();
    QWidget *buildTagsGroup();
    QWidget *buildPressingGroup();
    QWidget *buildValueGroup();
    QWidget *buildNotesGroup();
    QWidget *buildBottomRow();

    void refreshHeader();
    void refreshListening();
    void refreshRelease();
    void refreshSections();
    // The location menu and the tag suggestions.
    void refreshChoices();
    void refreshStorageAddress();
    void refreshValueSource();

    QPushButton *navigationButton(const QString &title, const QString &symbol, const QString &identifier);
    void fillCoverMenu(QMenu *menu, bool contextMenu);
    void applySharedSortName();
    // Commits the text field being edited in this window first.
    void endEditing();

    AppModel &m_model;
    RecordItem m_item;
    // The copy the bound controls edit: m_item's id.
    CopyTarget *m_shown = nullptr;
    HostActions m_actions;
    Confirmer *m_confirmer = nullptr;

    // The fields that commit as they are left, all made with the inspector.
    QList<CommitField *> m_fields;
    // Header
    CoverView *m_cover = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_artist = nullptr;
    QLabel *m_sourceLink = nullptr;
    QLabel *m_appleMusicLink = nullptr;
    QToolButton *m_coverMenu = nullptr;
    // Navigation
    QPushButton *m_photosButton = nullptr;
    QPushButton *m_pressingButton = nullptr;
    QLabel *m_pressingStatus = nullptr;
    QPushButton *m_relatedButton = nullptr;
    QPushButton *m_logListen = nullptr;
    QPushButton *m_enqueue = nullptr;
    // Release
    QPushButton *m_redoLookup = nullptr;
    QToolButton *m_revertSortName = nullptr;
    QLineEdit *m_sortNameEditor = nullptr;
    QPushButton *m_sharedSortName = nullptr;
    // The other copies of the artist and of the album, as last counted, and
    // whether their rows were shown for this copy: a row once shown keeps its
    // place (disabled at none) while the copy stays, so an edit that leaves
    // no other copy moves no field under the pointer.
    qsizetype m_sameArtist = 0;
    qsizetype m_sameAlbum = 0;
    bool m_sharedSortNameKept = false;
    bool m_relatedKept = false;
    // Copy, loan and sale
    ChoiceField<QString> *m_location = nullptr;
    QWidget *m_storageAddressRow = nullptr;
    QLabel *m_storageAddress = nullptr;
    ConvertedAmountView *m_paidConverted = nullptr;
    LoanControls *m_loan = nullptr;
    QWidget *m_saleRow = nullptr;
    QPushButton *m_listingButton = nullptr;
    QPushButton *m_saleButton = nullptr;
    QPointer<QDialog> m_salesSheet;
    QWidget *buildSaleActions();
    void openSalesEditor(bool selling);
    QLabel *m_saleText = nullptr;
    DisplayCurrencyAmount *m_askingPrice = nullptr;
    TagEditor *m_tags = nullptr;
    // Value
    QPushButton *m_updateValue = nullptr;
    QWidget *m_updating = nullptr;
    QList<QWidget *> m_valueCurrencyTargets;
    ConvertedAmountView *m_valueConverted = nullptr;
    QWidget *m_tokenRow = nullptr;
    QLabel *m_sourceText = nullptr;
    QWidget *m_discogsStatus = nullptr;
    QLabel *m_freshness = nullptr;
    QLabel *m_lastChecked = nullptr;
    QLabel *m_attributionLink = nullptr;
    QLabel *m_attributionText = nullptr;
};

} // namespace sleevebox
