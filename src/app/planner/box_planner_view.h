#pragma once

#include "app/model/alert_message.h"
#include "app/model/collection_report_scope.h"
#include "core/library/box_plan.h"
#include "core/query/collection_vocabularies.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSpinBox>
#include <QUuid>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;

class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace sleevebox {

class AppModel;
class EmptyStatePanel;
class FullWidthMenu;
class PackingBoxListModel;
class PackingGridModel;

// A number field whose arrows stay within their bounds while typing may go
// past them, so that the plan, not the field, refuses an out-of-range value.
class LooseSpinBox : public QSpinBox {
    Q_OBJECT

public:
    LooseSpinBox(int stepMinimum, int stepMaximum, QWidget *parent = nullptr);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;

private:
    int m_stepMinimum;
    int m_stepMaximum;
};

// The "Box Planner" sheet: options, the plan of numbered boxes with a packing
// checklist, and the three ways out (the packing list, Locations, saved boxes).
// The packed marks live only here; closing with marks asks first.
class BoxPlannerView : public QDialog {
    Q_OBJECT

public:
    explicit BoxPlannerView(AppModel &model, const std::optional<BoxPlan> &initialPlan = std::nullopt,
        QWidget *parent = nullptr);
    ~BoxPlannerView() override;

    // --- State -----------------------------------------------------------------
    CollectionReportScope scope() const { return m_scope; }
    CollectionFormatFilter format() const { return m_format; }
    const BoxPlanOptions &options() const { return m_options; }
    const std::optional<BoxPlan> &plan() const { return m_plan; }
    const std::optional<qint64> &selectedBox() const { return m_selectedBox; }
    const QSet<QUuid> &packed() const { return m_packed; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The plan's box whose contents are shown.
    std::optional<PackingBox> box() const;
    // No plan, or the form no longer holds what it was made with.
    bool settingsChanged() const;
    // The footer's plan status.
    QString statusText() const;

    void setScope(CollectionReportScope scope);
    void setFormat(CollectionFormatFilter format);

    // --- Actions -----------------------------------------------------------------
    void createPlan();
    // Whether the first plan is being made on a worker.
    bool isPlanning() const { return m_planning; }
    // "Create Plan": asks first when copies are marked.
    void requestCreatePlan();
    // Writes the packing list to a chosen file; true when written.
    bool exportList();
    void moveBox(int offset);
    void selectBox(const std::optional<qint64> &id);
    void togglePacked(const QUuid &recordID);
    // "Mark Box Packed" / "Unmark Box" of the shown box.
    void toggleBoxPacked();
    // The footer buttons: each asks before it saves.
    void requestSaveBoxes();
    void requestSaveLocations();
    // Escape, the close button and the window's close: asks while copies are marked.
    void reject() override;

    // The open confirmation or alert, if any (for tests and the screen reader).
    QMessageBox *openMessage() const { return m_message; }
    QDialog *savedBoxesWindow() const { return m_savedBoxes; }

protected:
    void showEvent(QShowEvent *event) override;
    void createFirstPlan();
    void showPlan(Result<BoxPlan, BoxPlanError> made, CollectionReportScope scope, CollectionFormatFilter format);

private:
    void buildHeader(QWidget *parent);
    void buildForm(QWidget *parent);
    void buildPlanArea(QWidget *parent);
    void readForm();
    void refreshForm();
    void refreshCounts();
    void refreshPlan();
    void refreshSelection();
    void refreshMarks();
    void refreshFooter();
    void showError(const QString &message);
    // A change's own failure, in the sheet's alert instead of the main window's.
    void showFailure(const ChangeOutcome &outcome, const QString &fallback);
    void ask(const QString &name, const QString &title, const QString &message,
        const QList<std::pair<QString, bool>> &buttons, std::function<void(int)> chosen);
    void saveBoxes();
    void saveLocations();
    void showSavedBoxes();
    void closeSheet();

    AppModel &m_model;
    CollectionReportScope m_scope = CollectionReportScope::filtered;
    CollectionFormatFilter m_format = CollectionFormatFilter::all;
    BoxPlanOptions m_options;
    std::optional<BoxPlan> m_plan;
    std::optional<qint64> m_selectedBox;
    QSet<QUuid> m_packed;
    CollectionReportScope m_plannedScope = CollectionReportScope::filtered;
    CollectionFormatFilter m_plannedFormat = CollectionFormatFilter::all;
    std::optional<QString> m_errorMessage;
    bool m_refreshing = false;
    bool m_planning = false;

    QPushButton *m_exportButton = nullptr;
    FullWidthMenu *m_scopeMenu = nullptr;
    FullWidthMenu *m_formatMenu = nullptr;
    LooseSpinBox *m_capacity = nullptr;
    QLineEdit *m_prefix = nullptr;
    QLabel *m_eligible = nullptr;
    FullWidthMenu *m_sortMenu = nullptr;
    QToolButton *m_direction = nullptr;
    QCheckBox *m_separate = nullptr;
    LooseSpinBox *m_firstNumber = nullptr;
    QPushButton *m_createButton = nullptr;

    QStackedWidget *m_body = nullptr;
    EmptyStatePanel *m_empty = nullptr;
    QWidget *m_planArea = nullptr;
    QLabel *m_copyCount = nullptr;
    QLabel *m_boxCount = nullptr;
    QLabel *m_freeSlots = nullptr;
    QLabel *m_packedCount = nullptr;
    QProgressBar *m_progress = nullptr;
    PackingBoxListModel *m_boxModel = nullptr;
    QListView *m_boxList = nullptr;
    QStackedWidget *m_contentsStack = nullptr;
    QWidget *m_contents = nullptr;
    QLabel *m_boxName = nullptr;
    QLabel *m_boxArtists = nullptr;
    QLabel *m_boxCaption = nullptr;
    QLabel *m_boxFill = nullptr;
    PackingGridModel *m_gridModel = nullptr;
    QListView *m_grid = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_boxPacked = nullptr;
    QPushButton *m_markBox = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_saveBoxes = nullptr;
    QPushButton *m_saveLocations = nullptr;

    QPointer<QMessageBox> m_message;
    QPointer<QDialog> m_savedBoxes;
};

} // namespace sleevebox
