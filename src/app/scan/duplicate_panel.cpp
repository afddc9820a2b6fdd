/*
 * Shows the owned copies that match the pending barcode and offers to show one, skip the scan or
 * add another copy. The panel keeps no scan state of its own: a choice in the list or a click on a
 * button goes to the ScanSession, and refresh() reads the state back when the session or the model
 * reports a change that matters here. The model is held by reference and has to outlive the panel.
 */
#include "app/scan/duplicate_panel.h"

#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/widgets/prominent_button.h"
#include "app/scan/shopping_matches_view.h"
#include "app/widgets/symbol_icons.h"
#include "core/model/record_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

DuplicatePanel::DuplicatePanel(AppModel &model, bool scrollingDetails, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
{
    setObjectName(u"duplicate-panel"_s);
    setAccessibleName(tr("Already in collection"));
    // The selector names the panel, so the tint stays off child frames such as labels, which are
    // QFrames too; it has to match the object name set above. An alpha of 31 out of 255 is about
    // 12 percent.
    setStyleSheet(u"QFrame#duplicate-panel { background: rgba(255, 149, 0, 31); border-radius: 8px; }"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);

    auto *details = new QWidget;
    details->setObjectName(u"duplicate-details"_s);
    auto *detailStack = new QVBoxLayout(details);
    detailStack->setContentsMargins(0, 0, 0, 0);
    detailStack->setSpacing(12);
    auto *heading = new QLabel(tr("Already in collection"), details);
    heading->setObjectName(u"duplicate-heading"_s);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    detailStack->addWidget(heading);
    m_matches = new ShoppingMatchesView(m_model, true, details);
    detailStack->addWidget(m_matches);
    if (scrollingDetails) {
        // Takes up spare height, so a short list stays at the top of the viewport instead of
        // spreading out.
        detailStack->addStretch();
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(u"duplicate-details-scroll"_s);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scroll->viewport()->setAutoFillBackground(false);
        details->setAutoFillBackground(false);
        scroll->setWidget(details);
        // Stretch factor 1 gives the scroll area the spare height. The buttons go into the outer
        // stack below it, so they do not scroll away with a long list.
        stack->addWidget(scroll, 1);
    } else {
        stack->addWidget(details);
    }

    auto *buttons = new QHBoxLayout;
    m_showExisting = new QPushButton(tr("Show Existing"), this);
    m_showExisting->setObjectName(u"duplicate-show-existing"_s);
    m_skip = new QPushButton(tr("Skip"), this);
    m_skip->setObjectName(u"duplicate-skip"_s);
    m_addAnother = new QPushButton(symbolIcon(u"plus"), tr("Add Another Copy"), this);
    m_addAnother->setObjectName(u"duplicate-add-another-copy"_s);
    markProminent(m_addAnother);
    for (QPushButton *button : { m_showExisting, m_skip, m_addAnother }) {
        button->setAccessibleName(button->text());
        button->setAutoDefault(false);
        if (!scrollingDetails) {
            // Small buttons, so the row fits the inspector column.
            QFont small = button->font();
            small.setPointSizeF(small.pointSizeF() * 0.9);
            button->setFont(small);
            button->setStyleSheet(u"QPushButton { padding: 2px 6px; }"_s);
        }
    }
    buttons->addWidget(m_showExisting);
    buttons->addWidget(m_skip);
    buttons->addStretch();
    buttons->addWidget(m_addAnother);
    stack->addLayout(buttons);

    ScanSession &scan = m_model.scan();
    connect(m_showExisting, &QPushButton::clicked, &scan, &ScanSession::showExistingDuplicate);
    connect(m_skip, &QPushButton::clicked, &scan, &ScanSession::skipCurrentScan);
    connect(m_addAnother, &QPushButton::clicked, &scan, &ScanSession::addAnotherCopy);
    connect(m_matches, &ShoppingMatchesView::selected, this,
        [this](const QUuid &id) { m_model.scan().setSelectedDuplicateRecordID(id); });
    // These are the session values refresh() reads; if it comes to read another one, that member
    // has to be added here or the panel goes out of date.
    connect(&scan, &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::duplicateRecordIDs
            || member == ScanSession::Member::selectedDuplicateRecordID
            || member == ScanSession::Member::pendingBarcode)
            refresh();
    });
    // The matches come from the collection, so an edit or a removal there can change them while
    // the session's own values stay the same.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

void DuplicatePanel::refresh()
{
    const ScanSession &scan = m_model.scan();
    // Hidden without owned duplicates: no need to search the collection then.
    m_matches->present(scan.duplicateRecordIDs().isEmpty() ? QList<ShoppingMatch>()
                                                            : scan.ownedMatchesForBarcode(scan.pendingBarcode()),
        scan.selectedDuplicateRecordID(), { std::nullopt, scan.pendingBarcode() });
    // Show Existing and Add Another Copy wait for a chosen record; Skip needs none and is not
    // disabled here.
    const bool chosen = scan.selectedDuplicateRecord().has_value();
    m_showExisting->setEnabled(chosen);
    m_addAnother->setEnabled(chosen);
}

} // namespace sleevebox
