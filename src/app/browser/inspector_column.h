#pragma once

#include "app/inspector/record_inspector.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class BulkEditView;
class CandidatePanel;
class DuplicatePanel;
class ScanPanel;
class SelectionValueSummary;

// The column beside the collection list: the scan panel, the owned copies and
// suggestions of the scan in hand, and one selection area that shows the
// record inspector of the selected copy, the bulk edit panel of two or more,
// or the "Ready to scan" placeholder. It returns to its top whenever the
// primary copy changes.
class InspectorColumn : public QScrollArea {
    Q_OBJECT

public:
    explicit InspectorColumn(AppModel &model, QWidget *parent = nullptr);

    // What the inspector's navigation opens; taken by the next inspector built.
    void setHostActions(RecordInspector::HostActions actions);

    // "<primary id or none>:<no candidates>:<no owned duplicates>".
    QString scrollIdentity() const;
    void refresh();
    // After a change of the browse state: refreshes only when the shown
    // selection or the shown copy's data changed, so a new filter or
    // collection that keeps the copy in view leaves the inspector as it is.
    void followSelection();
    // The shown inspector; null while none shows (one kept hidden included).
    RecordInspector *inspector() const { return m_inspector && !m_inspector->isHidden() ? m_inspector : nullptr; }
    ScanPanel *scanPanel() const { return m_scanPanel; }
    // The panel of a multiple selection, and its value totals; null otherwise.
    BulkEditView *bulkEditView() const { return m_bulkEdit; }
    SelectionValueSummary *valueSummary() const;
    DuplicatePanel *duplicatePanel() const { return m_duplicates; }
    CandidatePanel *candidatePanel() const { return m_candidates; }

Q_SIGNALS:
    // Passed on from the bulk edit panel: the selected copies in collection order.
    void musicReviewRequested(const QList<QUuid> &ids);
    void valueReviewRequested(const QList<QUuid> &ids);

private:
    void refreshScanParts();
    // The scan's panels, and the placeholder when no copy and no scan result
    // shows. A panel is hidden at once and shown by showWaitingScanPanels().
    void showScanPanels(bool showsCopies);
    // Shows the scan's panels that wait, once the scan's step is over and no
    // change of the library runs.
    void showWaitingScanPanels();
    // Back to the top when another copy or scan result shows.
    void followScrollIdentity();

    AppModel &m_model;
    RecordInspector::HostActions m_actions;
    QVBoxLayout *m_stack = nullptr;
    ScanPanel *m_scanPanel = nullptr;
    DuplicatePanel *m_duplicates = nullptr;
    CandidatePanel *m_candidates = nullptr;
    QLabel *m_placeholder = nullptr;
    BulkEditView *m_bulkEdit = nullptr;
    RecordInspector *m_inspector = nullptr;
    QString m_identity;
    // What the last refresh showed.
    QList<QUuid> m_shownSelection;
    std::optional<RecordItem> m_shownRecord;
    // The version of the records the last refresh read.
    quint64 m_shownRecordsVersion = 0;
    bool m_panelsWaiting = false;
    bool m_panelsCallPosted = false;
    // The parts of the library the inspector last saw announced.
    QList<RecordLoan> m_shownLoans;
    QList<SavedBox> m_shownBoxes;
    QStringList m_shownLocationOptions;
};

} // namespace sleevebox
