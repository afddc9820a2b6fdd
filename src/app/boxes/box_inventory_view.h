#pragma once

#include "core/library/box_inventory_check.h"
#include "core/library/saved_box.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class Confirmer;
class EmptyStatePanel;
class FullWidthMenu;
class RecordItem;
class ShownRefresh;

// The stock-take page of one saved box: its checks, the open one's scan field,
// manual identification and candidates, the results by category, and finishing
// or cancelling. Changes the library only through the app model's actions.
class BoxInventoryView : public QWidget {
    Q_OBJECT

public:
    enum class ReportCategory { missing, found, misplaced, unregistered };

    BoxInventoryView(AppModel &model, const SavedBox &box, QWidget *parent = nullptr);
    ~BoxInventoryView() override;

    // The current value of the box, from the page that shows this one.
    void setBox(const SavedBox &box);
    const SavedBox &box() const { return m_box; }
    // Who asks before finishing or cancelling; message boxes when none. Not owned.
    void setConfirmer(Confirmer *confirmer);

    // The checks of the box, newest first; the shown one; the open one.
    QList<BoxInventoryCheck> checks() const;
    std::optional<BoxInventoryCheck> shownCheck() const;
    std::optional<BoxInventoryCheck> activeCheck() const;
    // The shown check still matches the box's contents.
    bool isCurrent() const;
    // The page shows an open check that can take a code now: a hand-held
    // scanner's codes belong here then, never to the collection's scan road.
    bool takesScans() const;
    // A code from a hand-held scanner, as if typed into the scan field and
    // Return pressed. One that arrives while an action runs waits for it, so
    // a scanner that goes on scanning during a save loses no code.
    void scanCode(const QString &code);

    void start();
    void scan();
    void observe(const QString &barcode, const std::optional<QUuid> &copyID);
    void finish(bool cancelled);
    void selectCheck(const std::optional<QUuid> &id);

private:
    void build();
    void refresh();
    void refreshCandidates();
    void refreshResults();
    // Rows of a copy label and "Confirm Copy" (or a disabled "Already Checked").
    void fillCandidateList(QScrollArea *area, const QList<RecordItem> &records, const QString &scanned);
    bool busy() const;
    // Scans the next code that waited for the last action, a turn later.
    void scanWaitingCode();
    void setError(const std::optional<QString> &error);
    Confirmer &confirmer();

    AppModel &m_model;
    SavedBox m_box;
    Confirmer *m_confirmer = nullptr;
    std::unique_ptr<Confirmer> m_ownConfirmer;

    std::optional<QUuid> m_selectedCheckID;
    std::optional<QList<QUuid>> m_candidates;
    QString m_scannedBarcode;
    std::optional<QString> m_error;
    QStringList m_waitingCodes;
    bool m_manual = false;
    bool m_working = false;
    ReportCategory m_category = ReportCategory::missing;

    FullWidthMenu *m_checkMenu = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_resume = nullptr;
    QStackedWidget *m_pages = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QWidget *m_section = nullptr;
    QLabel *m_address = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_scanRow = nullptr;
    QLineEdit *m_barcode = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_identify = nullptr;
    QWidget *m_manualPanel = nullptr;
    QLineEdit *m_manualSearch = nullptr;
    QScrollArea *m_manualList = nullptr;
    QWidget *m_candidatePanel = nullptr;
    QLabel *m_candidateHeading = nullptr;
    QScrollArea *m_candidateList = nullptr;
    QPushButton *m_unregistered = nullptr;
    QLabel *m_errorLine = nullptr;
    QTabBar *m_results = nullptr;
    QStackedWidget *m_resultPages = nullptr;
    EmptyStatePanel *m_resultEmpty = nullptr;
    QListWidget *m_resultList = nullptr;
    QWidget *m_bottomRow = nullptr;
    QPushButton *m_cancelCheck = nullptr;
    QLabel *m_countLabel = nullptr;
    QPushButton *m_finishCheck = nullptr;
    ShownRefresh *m_shownRefresh = nullptr;
};

QString toString(BoxInventoryView::ReportCategory category);

} // namespace sleevebox
