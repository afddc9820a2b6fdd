#include "app/browser/inspector_column.h"

#include "app/inspector/bulk_edit_view.h"

#include "app/browser/browse_state.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/duplicate_panel.h"
#include "app/scan/scan_panel.h"
#include "app/scan/scan_session.h"
#include "app/widgets/scroll_bar_paint_cache.h"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

void keepHeight(QWidget *widget)
{
    widget->setSizePolicy(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
}

// The column's content. The scroll area asks its size hint after every
// relayout; Qt answers with the height for the preferred width, which differs
// from the width the column has, and every layout below keeps one width only,
// so each relayout laid out every wrapped text of the column twice. Shown,
// its hint takes the height for the width it has; its minimum and its height
// for a width are the layout's as ever.
class ColumnContent : public QWidget {
public:
    using QWidget::QWidget;

    QSize sizeHint() const override
    {
        QLayout *stack = layout();
        if (!stack || !isVisible() || !stack->hasHeightForWidth())
            return QWidget::sizeHint();
        const QMargins margins = contentsMargins();
        QSize hint = stack->sizeHint() + QSize(margins.left() + margins.right(), 0);
        hint.setHeight(stack->totalHeightForWidth(width()));
        return hint;
    }
};

// Leaves a scroll bar with nothing to scroll unpainted: the bar always keeps
// its room, so the column's content keeps one width whether a copy's fields
// overflow it or not, and choosing a copy never lays out and repaints the scan
// panels above it for a narrower column.
class BlankWhileNothingToScroll : public QObject {
public:
    explicit BlankWhileNothingToScroll(QScrollBar *bar)
        : QObject(bar)
    {
        bar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *bar = static_cast<QScrollBar *>(watched);
        return event->type() == QEvent::Paint && bar->minimum() == bar->maximum();
    }
};

} // namespace

InspectorColumn::InspectorColumn(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
{
    setObjectName(u"inspector-column"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBarPaintCache::install(verticalScrollBar());
    // Installed last, so it is asked first.
    new BlankWhileNothingToScroll(verticalScrollBar());
    auto *content = new ColumnContent(this);
    content->setObjectName(u"inspector-top"_s);
    // Grown or shrunk, it paints only what was not there before: its rows
    // repaint themselves when they move or change.
    content->setAttribute(Qt::WA_StaticContents);
    m_stack = new QVBoxLayout(content);
    m_stack->setContentsMargins(18, 18, 18, 18);
    m_stack->setSpacing(18);
    // The column scrolls rather than squeezing its rows.
    m_stack->setSizeConstraint(QLayout::SetMinimumSize);
    m_placeholder = new QLabel(content);
    m_placeholder->setObjectName(u"inspector-placeholder"_s);
    m_placeholder->setTextFormat(Qt::PlainText);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(0, 28, 0, 28);
    m_placeholder->setText(tr("Ready to scan") + u"\n\n"_s + tr("Scan a UPC/EAN barcode to find a release."));

    // The scan's panels are shown or hidden before they hear of a step of the
    // scan themselves, so a panel that a step hides builds nothing for it.
    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::valueLookupRecordID || member == ScanSession::Member::isLookingUp
            || member == ScanSession::Member::pendingBarcode || member == ScanSession::Member::candidates
            || member == ScanSession::Member::duplicateRecordIDs)
            refreshScanParts();
        // A step of the scan ends by handing the focus back to the scanner field.
        else if (member == ScanSession::Member::focusScannerNonce)
            showWaitingScanPanels();
    });
    connect(&m_model, &AppModel::recordChangeFinished, this, &InspectorColumn::showWaitingScanPanels);

    // Scanning comes first, then the scan in hand: its owned copies, then its
    // suggestions.
    m_scanPanel = new ScanPanel(m_model, content);
    m_stack->addWidget(m_scanPanel);
    m_duplicates = new DuplicatePanel(m_model, false, content);
    m_candidates = new CandidatePanel(m_model, false, content);
    m_stack->addWidget(m_duplicates);
    m_stack->addWidget(m_candidates);
    m_stack->addWidget(m_placeholder);
    m_stack->addStretch(1);
    setWidget(content);

    // The inspector is drawn again from everything it shows that is not a
    // bound control (those follow the model themselves).
    // A change publishes every part of the library in turn; parts assigned
    // again unchanged leave the inspector as it is.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::records:
            // The list shown follows new records first: a copy it selects or
            // changes has been drawn from these records already.
            if (m_shownRecordsVersion != m_model.browse().recordsVersion())
                refresh();
            break;
        case AppModel::Member::hasDiscogsToken:
            refresh();
            break;
        case AppModel::Member::loans:
            if (!std::exchange(m_shownLoans, m_model.loans()).isSharedWith(m_model.loans()))
                refresh();
            break;
        case AppModel::Member::savedBoxes:
            if (!std::exchange(m_shownBoxes, m_model.savedBoxes()).isSharedWith(m_model.savedBoxes()))
                refresh();
            break;
        case AppModel::Member::locationOptions:
            if (std::exchange(m_shownLocationOptions, m_model.locationOptions()) != m_model.locationOptions())
                refresh();
            break;
        default:
            break;
        }
    });
    refresh();
}

void InspectorColumn::setHostActions(RecordInspector::HostActions actions)
{
    m_actions = std::move(actions);
    if (m_inspector) {
        m_inspector->hide();
        m_inspector->deleteLater();
        m_inspector = nullptr;
    }
    refresh();
}

SelectionValueSummary *InspectorColumn::valueSummary() const
{
    return m_bulkEdit ? m_bulkEdit->valueSummary() : nullptr;
}

QString InspectorColumn::scrollIdentity() const
{
    const auto primary = m_model.browse().shownSelectedRecordID();
    const ScanSession &scan = m_model.scan();
    const auto flag = [](bool value) { return value ? u"true"_s : u"false"_s; };
    return (primary ? primary->toString(QUuid::WithoutBraces).toUpper() : u"none"_s) + u':'
        + flag(scan.candidates().isEmpty()) + u':' + flag(scan.duplicateRecordIDs().isEmpty());
}

void InspectorColumn::followSelection()
{
    const BrowseState &browse = m_model.browse();
    const QList<QUuid> shownSelection = browse.shownSelectedRecordIDs();
    const auto record = shownSelection.size() >= 2 ? std::nullopt : browse.shownSelectedRecord();
    const bool sameRecord
        = record.has_value() == m_shownRecord.has_value() && (!record || record->sharesDataWith(*m_shownRecord));
    if (sameRecord && shownSelection == m_shownSelection) {
        followScrollIdentity();
        return;
    }
    refresh();
}

void InspectorColumn::refresh()
{
    const BrowseState &browse = m_model.browse();
    // Only copies the list shows: a copy a search, filter or deletion took
    // away is no longer the inspector's.
    const QList<QUuid> shownSelection = browse.shownSelectedRecordIDs();
    const qsizetype selected = shownSelection.size();
    const auto record = selected >= 2 ? std::nullopt : browse.shownSelectedRecord();
    m_shownSelection = shownSelection;
    m_shownRecord = record;
    m_shownRecordsVersion = browse.recordsVersion();
    showScanPanels(selected >= 2 || record);

    // A new multi-selection keeps the panel and its choices; fewer than two
    // copies discard it (hidden first, deleted later: its own signal may have
    // led here).
    const QSet<QUuid> ids(shownSelection.cbegin(), shownSelection.cend());
    if (selected >= 2 && m_bulkEdit) {
        m_bulkEdit->setIds(ids);
    } else if (selected >= 2) {
        m_bulkEdit = new BulkEditView(m_model, ids, widget());
        connect(m_bulkEdit, &BulkEditView::musicReviewRequested, this, &InspectorColumn::musicReviewRequested);
        connect(m_bulkEdit, &BulkEditView::valueReviewRequested, this, &InspectorColumn::valueReviewRequested);
        m_stack->insertWidget(m_stack->indexOf(m_placeholder) + 1, m_bulkEdit);
        m_bulkEdit->show();
    } else if (m_bulkEdit) {
        m_bulkEdit->hide();
        m_bulkEdit->deleteLater();
        m_bulkEdit = nullptr;
    }

    // Another copy is shown by the same controls unless the user is busy in them.
    const bool shownInPlace = m_inspector && record && m_inspector->showCopy(*record);
    // With no single copy shown the inspector is kept hidden while its copy
    // exists: a filter or collection undone brings it back without building
    // every control again. Hiding commits a field being edited, to its own copy.
    const bool keptHidden
        = m_inspector && !record && m_model.recordEditing().record(m_inspector->item().id()).has_value();
    if (keptHidden) {
        m_inspector->hide();
    } else if (!shownInPlace && m_inspector) {
        // Deleting later spares a control whose signal led here.
        m_inspector->hide();
        m_inspector->deleteLater();
        m_inspector = nullptr;
    }
    if (shownInPlace && m_inspector->isHidden())
        m_inspector->show();
    if (record && !m_inspector) {
        m_inspector = new RecordInspector(m_model, *record, m_actions, widget());
        // Never squeezed below its height: a scan panel that grows or shows above
        // it then only moves it, instead of laying all its fields out twice (once
        // squeezed, once more when the column has grown).
        keepHeight(m_inspector);
        // Below the scan panels and the placeholder.
        m_stack->insertWidget(m_stack->indexOf(m_placeholder) + 1, m_inspector);
        m_inspector->show();
    }

    followScrollIdentity();
}

void InspectorColumn::refreshScanParts()
{
    // A step of the scan leaves the shown copies as they are: only the scan's
    // panels, the placeholder and the inspector's lookup controls follow it.
    const BrowseState &browse = m_model.browse();
    showScanPanels(browse.shownSelectedRecordIDs().size() >= 2 || browse.shownSelectedRecord());
    if (m_inspector)
        m_inspector->refreshScanState();
    followScrollIdentity();
}

void InspectorColumn::showScanPanels(bool showsCopies)
{
    // A panel shows once the scan's step is over: a suggestion that the same
    // step adds (and the addition's change clears) never builds or lays out
    // its panel, and the column is laid out once for the step.
    const ScanSession &scan = m_model.scan();
    const bool duplicates = !scan.duplicateRecordIDs().isEmpty();
    const bool candidates = !scan.candidates().isEmpty();
    if (!duplicates)
        m_duplicates->hide();
    if (!candidates)
        m_candidates->hide();
    m_placeholder->setVisible(!showsCopies && !duplicates && !candidates);
    if ((duplicates && m_duplicates->isHidden()) || (candidates && m_candidates->isHidden())) {
        m_panelsWaiting = true;
        // At the latest from the event loop, for a step that keeps the focus.
        if (!std::exchange(m_panelsCallPosted, true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_panelsCallPosted = false;
                    showWaitingScanPanels();
                },
                Qt::QueuedConnection);
    }
}

void InspectorColumn::showWaitingScanPanels()
{
    // A change of the library that runs ends what it started first (an added
    // suggestion clears the suggestions); the panels follow once it is over.
    if (!m_panelsWaiting || m_model.isPreparingRecordChange())
        return;
    m_panelsWaiting = false;
    const ScanSession &scan = m_model.scan();
    if (!scan.duplicateRecordIDs().isEmpty())
        m_duplicates->show();
    if (!scan.candidates().isEmpty())
        m_candidates->show();
}

void InspectorColumn::followScrollIdentity()
{
    const QString identity = scrollIdentity();
    if (identity != m_identity) {
        const bool first = m_identity.isEmpty();
        m_identity = identity;
        if (!first)
            verticalScrollBar()->setValue(0);
    }
}

} // namespace sleevebox
