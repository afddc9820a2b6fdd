/*
 * Provides the row of tools for a batch and the popup that lists one entry's progress history. The
 * bar decides only what is visible, enabled and counted; the work itself is passed to the batch
 * page. Its constructor creates the buttons with empty menu labels, so refresh() has to run before
 * they are used and again whenever the selection, the batch or the shown collection changes.
 * Handlers ask the page for the selection at the moment of the click, not at the last refresh. The
 * history popup is independent of the bar and is filled from a single entry.
 */
#include "app/batches/batch_action_bar.h"

#include "app/batches/batch_contents_view.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/widgets/symbol_icons.h"
#include "core/values/text.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

BatchActionBar::BatchActionBar(AppModel &model, BatchContentsView &page, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_page(page)
{
    setObjectName(u"batch-action-bar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    // The tooltip text also becomes the accessible name, which the next statement replaces with
    // one that mentions the batch.
    m_add = iconButton(u"plus"_s, tr("Add copies from the collection"), u"batch-add"_s);
    m_add->setAccessibleName(tr("Add collection copies to batch"));
    auto *addMenu = new QMenu(m_add);
    // Created without text because the labels carry counts, which refresh() fills in.
    m_addSelected = addMenu->addAction(QString());
    m_addShown = addMenu->addAction(QString());
    connect(m_addSelected, &QAction::triggered, this, [this] { m_page.add(m_page.collectionSelection()); });
    connect(m_addShown, &QAction::triggered, this, [this] { m_page.add(m_model.browse().filteredRecords()); });
    m_add->setMenu(addMenu);
    row->addWidget(m_add);

    // Built by hand because, unlike the icon buttons, it shows its text beside the symbol.
    m_progress = new QToolButton(this);
    m_progress->setObjectName(u"batch-progress"_s);
    m_progress->setText(tr("Progress"));
    m_progress->setAccessibleName(tr("Progress"));
    m_progress->setIcon(symbolIcon(u"checklist"));
    m_progress->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_progress->setPopupMode(QToolButton::InstantPopup);
    m_progressMenu = new QMenu(m_progress);
    m_progress->setMenu(m_progressMenu);
    row->addWidget(m_progress);

    m_advertise = iconButton(u"square.and.arrow.up"_s, tr("Create sale advertisements"), u"batch-advertise"_s);
    auto *advertiseMenu = new QMenu(m_advertise);
    m_advertiseSelected = advertiseMenu->addAction(QString());
    m_advertiseUnsold = advertiseMenu->addAction(QString());
    // Starts from the copies the page offers for advertising and keeps the selected ones. Selected
    // copies that are not on offer drop out, and the page's order is kept instead of the unordered
    // set's.
    connect(m_advertiseSelected, &QAction::triggered, this, [this] {
        const QSet<QUuid> selected = m_page.selectedIDs();
        QList<RecordItem> copies;
        for (const RecordItem &copy : m_page.advertisingCopies()) {
            if (selected.contains(copy.id()))
                copies.append(copy);
        }
        m_page.advertise(copies);
    });
    connect(m_advertiseUnsold, &QAction::triggered, this, [this] { m_page.advertise(m_page.advertisingCopies()); });
    m_advertise->setMenu(advertiseMenu);
    row->addWidget(m_advertise);

    m_price = iconButton(u"tag"_s, tr("Price selected copies"), u"batch-price"_s);
    connect(m_price, &QToolButton::clicked, this, [this] { m_page.price(); });
    row->addWidget(m_price);
    m_sold = iconButton(u"cart.badge.minus"_s, tr("Mark selected copy sold"), u"batch-sold"_s);
    connect(m_sold, &QToolButton::clicked, this, [this] { m_page.markSold(); });
    row->addWidget(m_sold);
    row->addStretch(1);
    m_open = iconButton(u"arrow.up.forward.square"_s, tr("Open in Collection"), u"batch-open"_s);
    connect(m_open, &QToolButton::clicked, this, [this] { m_page.openInCollection(); });
    row->addWidget(m_open);
    m_history = iconButton(u"clock.arrow.circlepath"_s, tr("Copy progress history"), u"batch-history"_s);
    connect(m_history, &QToolButton::clicked, this, [this] { m_page.showHistory(); });
    row->addWidget(m_history);
}

// Makes a flat button whose text serves as both tooltip and accessible name, since no caption is
// visible. The popup mode matters only for buttons that are given a menu: one click then opens it.
QToolButton *BatchActionBar::iconButton(const QString &symbol, const QString &text, const QString &name)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

// Fills the progress menu with the stages of the batch's kind. The kind last used is remembered as
// an integer, so a refresh caused by a mere selection change leaves the existing actions alone.
void BatchActionBar::rebuildProgressMenu()
{
    const CollectionBatchKind kind = m_page.batch().kind;
    if (m_progressKind == int(kind))
        return;
    m_progressKind = int(kind);
    // Clearing deletes the actions the menu owns, and their connections go with them, so old
    // stages cannot fire.
    m_progressMenu->clear();
    for (const BatchStage stage : batchStages(kind)) {
        QAction *action = m_progressMenu->addAction(batchStageTitle(stage));
        connect(action, &QAction::triggered, this, [this, stage] { m_page.progress(stage); });
    }
    m_progressMenu->addSeparator();
    QAction *remove = m_progressMenu->addAction(symbolIcon(u"trash"), tr("Remove from Batch"));
    remove->setObjectName(u"batch-remove"_s);
    // Removal is passed on as just another stage, through the same page call as ordinary progress.
    connect(remove, &QAction::triggered, this, [this] { m_page.progress(BatchStage::removed); });
}

// Brings labels, visibility and enabled states in line with the page. An archived batch blocks
// adding, progress, pricing and selling here, while advertising, opening and history do not depend
// on that.
void BatchActionBar::refresh()
{
    rebuildProgressMenu();
    const bool open = !m_page.isArchived();
    const bool sale = m_page.batch().kind == CollectionBatchKind::sale;
    const QSet<QUuid> selected = m_page.selectedIDs();
    // Kept apart from the selected ids because the two can differ in number; the rules below say
    // which of them each button needs.
    const QList<RecordItem> copies = m_page.selectedCopies();

    const qsizetype collectionCount = m_page.collectionSelection().size();
    const qsizetype shownCount = m_model.browse().filteredRecords().size();
    m_addSelected->setText(tr("Add %1 Selected Collection Copies").arg(collectionCount));
    m_addSelected->setEnabled(collectionCount > 0);
    m_addShown->setText(tr("Add %1 Shown Collection Copies").arg(shownCount));
    m_addShown->setEnabled(shownCount > 0);
    m_add->setEnabled(open);
    // Needs selected ids only, so it stays available even if no copy is found for them.
    m_progress->setEnabled(open && !selected.isEmpty());

    const qsizetype unsold = m_page.advertisingCount();
    // Counts only the selected copies that can be advertised. With five selected and three of them
    // on offer, the label says 3, matching what the menu action passes on.
    qsizetype selectedUnsold = 0;
    for (const QUuid &id : selected)
        selectedUnsold += m_page.isAdvertising(id) ? 1 : 0;
    m_advertiseSelected->setText(tr("Advertise %1 Selected Copies").arg(selectedUnsold));
    m_advertiseSelected->setEnabled(selectedUnsold > 0);
    m_advertiseUnsold->setText(tr("Advertise %1 Unsold Batch Copies").arg(unsold));
    m_advertiseUnsold->setEnabled(unsold > 0);
    m_advertise->setVisible(sale);
    m_price->setVisible(sale);
    m_sold->setVisible(sale);

    // Both counts must be one. Two selected ids with a single copy found would otherwise let a
    // sale or a jump to the collection act on part of the selection.
    const bool exactlyOne = copies.size() == 1 && selected.size() == 1;
    // Pricing accepts several copies at once, unlike selling.
    m_price->setEnabled(open && !copies.isEmpty());
    m_sold->setEnabled(open && exactlyOne);
    m_open->setEnabled(exactlyOne);
    m_history->setEnabled(m_page.selectedEntry().has_value());
}

// --- History popover ---------------------------------------------------------

BatchHistoryPopover::BatchHistoryPopover(QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_title(new QLabel(this))
    , m_artist(new QLabel(this))
    , m_events(new QListWidget(this))
    , m_recordID(new QLabel(this))
{
    setObjectName(u"batch-history-popover"_s);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(360, 300);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    // Plain text keeps a title or artist containing something like "<b>" as typed, instead of
    // letting the label detect it as markup.
    for (QLabel *label : { m_title, m_artist, m_recordID })
        label->setTextFormat(Qt::PlainText);
    m_artist->setForegroundRole(QPalette::PlaceholderText);
    m_events->setObjectName(u"batch-history-events"_s);
    m_events->setFrameShape(QFrame::NoFrame);
    m_events->setSpacing(6);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    m_recordID->setFont(mono);
    m_recordID->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_title);
    stack->addWidget(m_artist);
    // The stretch gives the list all the height the labels leave over in the fixed-size popup;
    // longer histories scroll.
    stack->addWidget(m_events, 1);
    stack->addWidget(m_recordID);
}

// Replaces everything shown, so one popup can serve entry after entry. Without an entry the labels
// and the list are left blank.
void BatchHistoryPopover::showEntry(const std::optional<CollectionBatchEntry> &entry)
{
    m_events->clear();
    m_title->setText(entry ? entry->title : QString());
    m_artist->setText(entry ? entry->artist : QString());
    m_recordID->setText(entry ? Text::uuidString(entry->recordID) : QString());
    if (!entry)
        return;
    const QLocale locale;
    for (const BatchProgressEvent &event : entry->history) {
        const QString date = locale.toString(event.date.toDateTime().toLocalTime(), QLocale::ShortFormat);
        // Passing the list as parent appends the item and makes the list its owner, so events keep
        // the order of the entry's history.
        auto *item = new QListWidgetItem(m_events);
        // Stage and date share one string, parted by a tab. The date is also stored by itself, so
        // it can be read without splitting the text.
        item->setText(batchStageTitle(event.stage) + u'\t' + date);
        item->setData(Qt::UserRole, date);
    }
}

// Returns the rows as displayed, from top to bottom, with the tab still between stage and date;
// the result is empty when there are no events.
QStringList BatchHistoryPopover::lines() const
{
    QStringList result;
    for (int i = 0; i < m_events->count(); ++i)
        result.append(m_events->item(i)->text());
    return result;
}

} // namespace sleevebox
