/*
 * Draws the planner sheet and holds the state of one packing session: the options being edited,
 * the last plan made, the chosen box and the copies ticked as packed. Form edits change only the
 * options; they reach the boxes when a new plan is made, and until then the footer reports the
 * plan as outdated. Redraws run down a chain, refreshPlan to refreshSelection to refreshMarks to
 * refreshFooter, so a change enters at the highest step it affects. Planning, saving and export
 * are left to BoxPlannerActions, whose answers can arrive later through callbacks.
 */
#include "app/planner/box_planner_view.h"

#include "app/boxes/saved_boxes_view.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/planner/box_planner_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/collection_workspace.h"
#include "app/planner/packing_models.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/symbol_icons.h"

#include <QCheckBox>
#include <algorithm>
#include <array>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Uses a colour role instead of a fixed colour, so the text follows the palette in use. Because of
// that role the WindowText colour that colourLabel() sets would not show on these labels.
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Puts a small heading above `field` and takes the field over: it gets the group as its new
// parent, so callers may create it without one, as buildForm() does for the capacity and the name.
QWidget *fieldGroup(const QString &heading, QWidget *field, QWidget *parent)
{
    auto *group = new QWidget(parent);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    QLabel *title = secondaryLabel(heading, group);
    QFont caption = title->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    title->setFont(caption);
    column->addWidget(title);
    field->setParent(group);
    column->addWidget(field);
    return group;
}

// Starts from the parent's palette rather than the label's own, so a colour set by an earlier call
// is dropped. Read from the label itself, the palette would keep the footer orange after the
// status had recovered.
void colourLabel(QLabel *label, const std::optional<QColor> &colour)
{
    QPalette palette = label->parentWidget() ? label->parentWidget()->palette() : label->palette();
    if (colour)
        palette.setColor(QPalette::WindowText, *colour);
    label->setPalette(palette);
}

// Also true for a box without records, since std::all_of holds over an empty range. The mark-box
// button takes both its text and its effect from this test, so the two agree.
bool everyPacked(const PackingBox &box, const QSet<QUuid> &packed)
{
    return std::all_of(box.records.cbegin(), box.records.cend(),
        [&packed](const RecordItem &record) { return packed.contains(record.id()); });
}

// A shown list whose model was just set lays its items out now: laid out at
// its next paint, Qt's view asks for a second paint of the same pixels.
void layOutBeforePaint(QListView &list)
{
    // A hidden list is skipped, as its layout can wait until it is shown.
    if (list.isVisible())
        list.doItemsLayout();
}

} // namespace

// --- LooseSpinBox --------------------------------------------------------------

LooseSpinBox::LooseSpinBox(int stepMinimum, int stepMaximum, QWidget *parent)
    : QSpinBox(parent)
    , m_stepMinimum(stepMinimum)
    , m_stepMaximum(stepMaximum)
{
    // Typing may go past the steps' bounds; the plan then refuses the value.
    setRange(0, 999999);
    setGroupSeparatorShown(false);
}

// Steps land within the step bounds even from a typed value outside them. With bounds 1 and 100, a
// typed 250 stepped down once gives 249, which is clamped to 100; a typed 0 stepped up gives 1.
void LooseSpinBox::stepBy(int steps)
{
    setValue(std::clamp(value() + steps, m_stepMinimum, m_stepMaximum));
}

// Compares with the step bounds, not the wider typing range. Above the maximum only the down arrow
// works and below the minimum only the up arrow, so a step always leads back towards the bounds.
QAbstractSpinBox::StepEnabled LooseSpinBox::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (value() > m_stepMinimum)
        enabled |= StepDownEnabled;
    if (value() < m_stepMaximum)
        enabled |= StepUpEnabled;
    return enabled;
}

// --- BoxPlannerView -----------------------------------------------------------------

BoxPlannerView::BoxPlannerView(AppModel &model, const std::optional<BoxPlan> &initialPlan, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_plan(initialPlan)
{
    setObjectName(u"box-planner"_s);
    setWindowTitle(tr("Box Planner"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(880, 600);
    setMaximumSize(1500, 1100);
    resize(1100, 820);

    // A given plan brings its own options, so the form opens showing how that plan was made.
    // Without one these values hold until showEvent(), which takes sort and direction from the
    // collection list before the first plan is made.
    if (m_plan) {
        m_options = m_plan->options();
        if (!m_plan->boxes().isEmpty())
            m_selectedBox = m_plan->boxes().first().id;
    } else {
        m_options.capacity = 30;
        m_options.prefix = u"Box"_s;
        m_options.firstNumber = 1;
        m_options.separateFormats = true;
        m_options.sort = CollectionSort::artist;
        m_options.ascending = true;
    }

    // The layout must exist before the build methods run, since they fetch it through layout() and
    // cast it to QVBoxLayout. The order of the calls is the order on screen.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildHeader(this);
    stack->addWidget(horizontalDivider(this));
    buildForm(this);
    stack->addWidget(horizontalDivider(this));
    buildPlanArea(this);

    // A library change redraws only the counts and the footer. The plan and its marks stay, and
    // the footer tells whether the plan still fits; replacing the plan here would throw away the
    // user's ticks.
    auto *shown = new ShownRefresh(this, [this] {
        refreshCounts();
        refreshFooter();
    });
    connect(&m_model.boxPlanner(), &BoxPlannerActions::countsReady, shown, [shown] { shown->request(); });
    // Only these members ask for a redraw. isPreparingRecordChange is among them because
    // refreshFooter() disables Save Boxes while it holds.
    connect(&m_model, &AppModel::changed, this, [this, shown](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::records:
        case AppModel::Member::loans:
        case AppModel::Member::historyRevision:
        case AppModel::Member::isPreparingRecordChange:
            shown->request();
            break;
        default:
            break;
        }
    });
    // A change of workspace is left out: the sheet reads it only in showEvent(), to choose the
    // first plan's scope.
    connect(&m_model.browse(), &BrowseState::changed, this, [shown](BrowseState::Member member) {
        if (member != BrowseState::Member::workspace)
            shown->request();
    });

    refreshForm();
    refreshPlan();
}

BoxPlannerView::~BoxPlannerView() = default;

void BoxPlannerView::buildHeader(QWidget *parent)
{
    auto *header = new QHBoxLayout;
    header->setContentsMargins(18, 18, 18, 18);
    header->setSpacing(12);
    auto *icon = new QLabel(parent);
    icon->setPixmap(symbolIcon(u"shippingbox").pixmap(22, 22));
    QLabel *title = named(plainLabel(tr("Box Planner"), parent), u"box-planner-title"_s, tr("Box Planner"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch(1);

    auto *savedBoxes = named(new QPushButton(symbolIcon(u"shippingbox"), tr("Saved Boxes"), parent),
        u"planner-saved-boxes"_s, tr("Saved Boxes"));
    connect(savedBoxes, &QPushButton::clicked, this, &BoxPlannerView::showSavedBoxes);
    header->addWidget(savedBoxes);

    m_exportButton = named(new QPushButton(symbolIcon(u"square.and.arrow.up"), tr("Export List"), parent),
        u"planner-export"_s, tr("Export List"));
    m_exportButton->setToolTip(tr("Export this packing checklist as Markdown"));
    connect(m_exportButton, &QPushButton::clicked, this, [this] { exportList(); });
    header->addWidget(m_exportButton);

    auto *close = named(new QToolButton(parent), u"planner-close"_s, tr("Close Box Planner"));
    close->setIcon(symbolIcon(u"xmark"));
    close->setAutoRaise(true);
    close->setFixedSize(24, 24);
    close->setToolTip(tr("Close Box Planner"));
    // Goes through reject(), so ticked copies bring up the question before the sheet closes.
    connect(close, &QToolButton::clicked, this, &BoxPlannerView::reject);
    header->addWidget(close);
    static_cast<QVBoxLayout *>(layout())->addLayout(header);
}

void BoxPlannerView::buildForm(QWidget *parent)
{
    auto *form = new QVBoxLayout;
    form->setContentsMargins(20, 14, 20, 14);
    form->setSpacing(12);

    auto *first = new QHBoxLayout;
    first->setSpacing(16);
    m_scopeMenu = named(new FullWidthMenu(parent), u"planner-scope"_s, tr("Copies to pack"));
    first->addWidget(fieldGroup(tr("Copies"), m_scopeMenu, parent), 2);
    m_formatMenu = named(new FullWidthMenu(parent), u"planner-format"_s, tr("Format to pack"));
    first->addWidget(fieldGroup(tr("Format"), m_formatMenu, parent), 1);
    m_capacity = named(new LooseSpinBox(int(BoxPlanOptions::minimumCapacity), int(BoxPlanOptions::maximumCapacity)),
        u"planner-capacity"_s, tr("Copies per box"));
    m_capacity->setToolTip(tr("Each owned album copy uses one slot, including double albums. Allow extra space for "
                              "thick sleeves and box sets."));
    m_capacity->setMinimumWidth(60);
    QWidget *capacityGroup = fieldGroup(tr("Copies per box"), m_capacity, parent);
    capacityGroup->setMaximumWidth(158);
    first->addWidget(capacityGroup);
    m_prefix = named(new QLineEdit, u"planner-prefix"_s, tr("Box name"));
    m_prefix->setPlaceholderText(tr("Box name"));
    first->addWidget(fieldGroup(tr("Box name"), m_prefix, parent), 1);
    form->addLayout(first);

    m_eligible = named(secondaryLabel(QString(), parent), u"planner-eligible"_s, QString());
    form->addWidget(m_eligible);

    auto *second = new QHBoxLayout;
    second->setSpacing(16);
    m_sortMenu = named(new FullWidthMenu(parent), u"planner-sort"_s, tr("Sort copies by"));
    m_sortMenu->setFixedWidth(164);
    m_sortMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    second->addWidget(m_sortMenu);
    m_direction = new QToolButton(parent);
    m_direction->setObjectName(u"planner-direction"_s);
    m_direction->setAutoRaise(true);
    m_direction->setFixedSize(24, 24);
    // Only flips the option; the boxes keep their order until a new plan is made. The footer then
    // reports changed settings, and takes that back when a second click restores the planned
    // direction.
    connect(m_direction, &QToolButton::clicked, this, [this] {
        m_options.ascending = !m_options.ascending;
        refreshForm();
        refreshFooter();
    });
    second->addWidget(m_direction);
    m_separate = named(new QCheckBox(tr("Separate formats"), parent), u"planner-separate"_s, tr("Separate formats"));
    second->addWidget(m_separate);
    second->addStretch(1);
    second->addWidget(plainLabel(tr("First box"), parent));
    m_firstNumber
        = named(new LooseSpinBox(int(BoxPlanOptions::minimumBoxNumber), int(BoxPlanOptions::maximumBoxNumber), parent),
            u"planner-first-box"_s, tr("First box number"));
    m_firstNumber->setFixedWidth(80);
    second->addWidget(m_firstNumber);
    m_createButton = named(new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Create Plan"), parent),
        u"planner-create"_s, tr("Create Plan"));
    m_createButton->setToolTip(tr("Create Plan (Ctrl+Return)"));
    connect(m_createButton, &QPushButton::clicked, this, &BoxPlannerView::requestCreatePlan);
    // Qt treats the main Return key and the keypad's Enter as different keys, so both are bound.
    // The shortcuts call the method directly and work while the button is disabled, which is one
    // way a plan can be made while createFirstPlan() still waits for its worker.
    for (const QKeySequence &keys :
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &BoxPlannerView::requestCreatePlan);
    }
    second->addWidget(m_createButton);
    form->addLayout(second);
    static_cast<QVBoxLayout *>(layout())->addLayout(form);

    // valueChanged and toggled also fire when code sets the value, which is why readForm() checks
    // m_refreshing. textEdited fires only for the user's own edits.
    connect(m_capacity, &QSpinBox::valueChanged, this, &BoxPlannerView::readForm);
    connect(m_firstNumber, &QSpinBox::valueChanged, this, &BoxPlannerView::readForm);
    connect(m_prefix, &QLineEdit::textEdited, this, &BoxPlannerView::readForm);
    connect(m_separate, &QCheckBox::toggled, this, &BoxPlannerView::readForm);
}

void BoxPlannerView::buildPlanArea(QWidget *parent)
{
    // The empty page must be added first: refreshPlan() picks it as widget 0.
    m_body = new QStackedWidget(parent);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_body, 1);

    auto *emptyPage = new QWidget(m_body);
    auto *emptyColumn = new QVBoxLayout(emptyPage);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    m_empty = new EmptyStatePanel(emptyPage);
    m_empty->setObjectName(u"planner-empty"_s);
    m_empty->present(u"shippingbox"_s, tr("No copies to pack"));
    emptyColumn->addWidget(m_empty, 1);
    QLabel *note = secondaryLabel(tr("Digital entries and copies on loan are excluded."), emptyPage);
    note->setContentsMargins(18, 18, 18, 18);
    note->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(note);
    m_body->addWidget(emptyPage);

    m_planArea = new QWidget(m_body);
    m_planArea->setObjectName(u"planner-plan"_s);
    auto *column = new QVBoxLayout(m_planArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Summary row.
    auto *summary = new QHBoxLayout;
    summary->setContentsMargins(20, 12, 20, 12);
    summary->setSpacing(18);
    m_copyCount = named(plainLabel(QString(), m_planArea), u"planner-copies"_s, QString());
    m_boxCount = named(plainLabel(QString(), m_planArea), u"planner-boxes"_s, QString());
    m_freeSlots = named(secondaryLabel(QString(), m_planArea), u"planner-free-slots"_s, QString());
    m_packedCount = named(plainLabel(QString(), m_planArea), u"planner-packed"_s, QString());
    m_progress = named(new QProgressBar(m_planArea), u"planner-progress"_s, tr("Packing progress"));
    m_progress->setFixedWidth(110);
    m_progress->setTextVisible(false);
    summary->addWidget(m_copyCount);
    summary->addWidget(m_boxCount);
    summary->addWidget(m_freeSlots);
    summary->addStretch(1);
    summary->addWidget(m_packedCount);
    summary->addWidget(m_progress);
    column->addLayout(summary);
    column->addWidget(horizontalDivider(m_planArea));

    // Boxes and the contents of the chosen one.
    auto *panes = new QHBoxLayout;
    panes->setSpacing(0);
    m_boxModel = new PackingBoxListModel(this);
    m_boxList = named(new QListView(m_planArea), u"packing-boxes"_s, tr("Boxes"));
    m_boxList->setModel(m_boxModel);
    // A view does not own its delegate, so the list is made the delegate's parent to have it
    // deleted along with the list.
    m_boxList->setItemDelegate(new PackingBoxDelegate(m_boxList));
    m_boxList->setFixedWidth(224);
    m_boxList->setSpacing(5);
    m_boxList->setFrameShape(QFrame::NoFrame);
    // Qt then measures one item and reuses its size for the others, so the delegate must give the
    // same size for each row.
    m_boxList->setUniformItemSizes(true);
    // Qt's own selection is off: the chosen box lives in m_selectedBox and reaches the model
    // through setState(), so a click, the arrow buttons and a new plan share one state.
    m_boxList->setSelectionMode(QAbstractItemView::NoSelection);
    m_boxList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBarPaintCache::install(m_boxList->verticalScrollBar());
    connect(m_boxList, &QListView::clicked, this,
        [this](const QModelIndex &index) { selectBox(index.data(PackingBoxListModel::boxIDRole).toLongLong()); });
    panes->addWidget(m_boxList);
    auto *divider = new QFrame(m_planArea);
    divider->setFrameShape(QFrame::VLine);
    panes->addWidget(divider);

    // Page 0 is blank and page 1 holds the contents. refreshSelection() switches by these numbers,
    // so the order of the addWidget calls matters.
    m_contentsStack = new QStackedWidget(m_planArea);
    m_contentsStack->addWidget(new QWidget(m_contentsStack)); // nothing selected
    m_contents = new QWidget(m_contentsStack);
    m_contents->setObjectName(u"planner-contents"_s);
    auto *contents = new QVBoxLayout(m_contents);
    contents->setContentsMargins(0, 0, 0, 0);
    contents->setSpacing(0);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_boxName = named(plainLabel(QString(), m_contents), u"planner-box-name"_s, QString());
    QFont title2 = m_boxName->font();
    title2.setBold(true);
    title2.setPointSizeF(title2.pointSizeF() * 1.3);
    m_boxName->setFont(title2);
    m_boxName->setWordWrap(true);
    m_boxArtists = named(secondaryLabel(QString(), m_contents), u"planner-box-artists"_s, QString());
    m_boxArtists->setWordWrap(true);
    m_boxCaption = named(secondaryLabel(QString(), m_contents), u"planner-box-caption"_s, QString());
    titles->addWidget(m_boxName);
    titles->addWidget(m_boxArtists);
    titles->addWidget(m_boxCaption);
    head->addLayout(titles, 1);
    m_boxFill = named(plainLabel(QString(), m_contents), u"planner-box-fill"_s, QString());
    QFont fill = title2;
    fill.setBold(false);
    m_boxFill->setFont(fill);
    head->addWidget(m_boxFill, 0, Qt::AlignTop);
    contents->addLayout(head);

    m_gridModel = new PackingGridModel(this);
    m_grid = named(new QListView(m_contents), u"packing-covers"_s, tr("Box contents"));
    m_grid->setModel(m_gridModel);
    m_grid->setItemDelegate(new PackingTileDelegate(m_grid));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    // The cell is 14 pixels wider and 16 taller than a tile, which leaves the gaps between covers.
    m_grid->setGridSize(PackingTileDelegate::tileSize() + QSize(14, 16));
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setContentsMargins(20, 0, 20, 20);
    // An always visible bar keeps the width available for wrapping the same, whether or not the
    // box needs scrolling.
    m_grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBarPaintCache::install(m_grid->verticalScrollBar());
    m_grid->setMouseTracking(true);
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) {
        // An index without a valid id gives a null QUuid. Ticking that would add an id that
        // belongs to no copy and raise the packed count.
        const QUuid id = index.data(PackingGridModel::recordIDRole).toUuid();
        if (!id.isNull())
            togglePacked(id);
    });
    contents->addWidget(m_grid, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 16, 16, 16);
    m_previous = named(new QToolButton(m_contents), u"planner-previous-box"_s, tr("Previous box"));
    m_previous->setIcon(symbolIcon(u"chevron.left"));
    m_previous->setToolTip(tr("Previous box"));
    connect(m_previous, &QToolButton::clicked, this, [this] { moveBox(-1); });
    m_next = named(new QToolButton(m_contents), u"planner-next-box"_s, tr("Next box"));
    m_next->setIcon(symbolIcon(u"chevron.right"));
    m_next->setToolTip(tr("Next box"));
    connect(m_next, &QToolButton::clicked, this, [this] { moveBox(1); });
    bottom->addWidget(m_previous);
    bottom->addWidget(m_next);
    bottom->addStretch(1);
    m_boxPacked = named(secondaryLabel(QString(), m_contents), u"planner-box-packed"_s, QString());
    bottom->addWidget(m_boxPacked);
    m_markBox = named(
        new QPushButton(symbolIcon(u"checkmark.circle"), QString(), m_contents), u"planner-mark-box"_s, QString());
    connect(m_markBox, &QPushButton::clicked, this, &BoxPlannerView::toggleBoxPacked);
    bottom->addWidget(m_markBox);
    contents->addLayout(bottom);
    m_contentsStack->addWidget(m_contents);
    panes->addWidget(m_contentsStack, 1);
    column->addLayout(panes, 1);
    column->addWidget(horizontalDivider(m_planArea));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(12);
    m_status = named(plainLabel(QString(), m_planArea), u"planner-status"_s, QString());
    footer->addWidget(m_status);
    footer->addStretch(1);
    m_saveBoxes = named(new QPushButton(symbolIcon(u"shippingbox"), tr("Save Boxes"), m_planArea),
        u"planner-save-boxes"_s, tr("Save Boxes"));
    connect(m_saveBoxes, &QPushButton::clicked, this, &BoxPlannerView::requestSaveBoxes);
    m_saveLocations = named(new QPushButton(symbolIcon(u"books.vertical"), tr("Save as Locations"), m_planArea),
        u"planner-save-locations"_s, tr("Save as Locations"));
    connect(m_saveLocations, &QPushButton::clicked, this, &BoxPlannerView::requestSaveLocations);
    footer->addWidget(m_saveBoxes);
    footer->addWidget(m_saveLocations);
    column->addLayout(footer);
    m_body->addWidget(m_planArea);
}

// --- State -------------------------------------------------------------------------

std::optional<PackingBox> BoxPlannerView::box() const
{
    // Looks the chosen box up by id on each call and returns a copy. The result is empty without a
    // plan, without a choice, or when the id is not in the plan; a result therefore also means
    // that m_plan is set, which refreshSelection() relies on.
    if (!m_plan || !m_selectedBox)
        return std::nullopt;
    for (const PackingBox &box : m_plan->boxes()) {
        if (box.id == *m_selectedBox)
            return box;
    }
    return std::nullopt;
}

// True without a plan, so a caller may dereference m_plan once this returns false. It compares the
// form's state with what the plan was made from, so setting a changed value back makes the plan
// count as unchanged again.
bool BoxPlannerView::settingsChanged() const
{
    return !m_plan || !(m_plan->options() == m_options) || m_scope != m_plannedScope || m_format != m_plannedFormat;
}

// The order decides which message wins. Changed settings come first, which also covers a missing
// plan; matching locations come before the check for a current plan, so a plan whose locations
// match says so whatever boxPlanIsCurrent() would answer.
QString BoxPlannerView::statusText() const
{
    if (settingsChanged())
        return tr("Settings changed. Create a new plan.");
    if (m_model.boxPlanner().boxLocationsMatch(*m_plan))
        return tr("Locations match plan");
    if (m_model.boxPlanner().boxPlanIsCurrent(*m_plan))
        return tr("Locations unchanged");
    return tr("Collection changed. Create a new plan.");
}

// Keeps the present plan on show. Only the menus, the counts and the footer follow, and the footer
// turns to "Settings changed" until a plan for the new scope is made.
void BoxPlannerView::setScope(CollectionReportScope scope)
{
    m_scope = scope;
    refreshForm();
    refreshFooter();
}

void BoxPlannerView::setFormat(CollectionFormatFilter format)
{
    m_format = format;
    refreshForm();
    refreshFooter();
}

// Takes over everything except sort and direction, which their own handlers write. It must do
// nothing while refreshForm() fills the widgets: with options of 40 copies named "Shelf" over
// widgets still showing 30 and "Box", setting the capacity would fire this method and write "Box"
// back over "Shelf".
void BoxPlannerView::readForm()
{
    if (m_refreshing)
        return;
    m_options.capacity = m_capacity->value();
    m_options.firstNumber = m_firstNumber->value();
    m_options.prefix = m_prefix->text();
    m_options.separateFormats = m_separate->isChecked();
    refreshFooter();
}

// --- Actions ------------------------------------------------------------------------

void BoxPlannerView::createPlan()
{
    // Filters, sorts and packs on the calling thread, unlike createFirstPlan(). showPlan() gets
    // the same scope and format that the records were chosen by, so the new plan counts as
    // matching the form.
    const QList<RecordItem> records = m_model.boxPlanner().boxPlannerRecords(m_scope, m_format);
    showPlan(m_model.boxPlanner().makePlan(records, m_options), m_scope, m_format);
}

void BoxPlannerView::createFirstPlan()
{
    // Sorting and packing a large collection takes longer than a frame: the
    // sheet opens at once and shows the plan when a worker has made it.
    m_planning = true;
    // The empty page is what shows until a plan exists, so it carries the progress text. The
    // callback below puts the text and the button back whether or not planning succeeded.
    m_empty->present(u"shippingbox"_s, tr("Planning\u2026"));
    m_createButton->setEnabled(false);
    const CollectionReportScope scope = m_scope;
    const CollectionFormatFilter format = m_format;
    // Scope and format are captured by value because the menus stay usable during the wait. If the
    // user switches scope meanwhile, the plan is recorded under the one it was made for and the
    // footer asks for a new plan. With `this` as context, no answer arrives after the sheet is
    // destroyed.
    m_model.boxPlanner().makePlanInBackground(
        scope, format, m_options, this, [this, scope, format](Result<BoxPlan, BoxPlanError> made) {
            m_planning = false;
            m_empty->present(u"shippingbox"_s, tr("No copies to pack"));
            m_createButton->setEnabled(true);
            // A plan made meanwhile by the user stands.
            if (!m_plan)
                showPlan(std::move(made), scope, format);
        });
}

// The common end of both ways to plan. Nothing is changed before the result is known to be good;
// after that the marks are cleared, as they belonged to the old plan, and the first box is chosen
// if there is one.
void BoxPlannerView::showPlan(
    Result<BoxPlan, BoxPlanError> made, CollectionReportScope scope, CollectionFormatFilter format)
{
    if (!made) {
        // The old plan, its selection and marks stay.
        showError(sleevebox::errorMessage(made.error()));
        return;
    }
    m_plan = std::move(made.value());
    // Taking the options from the plan itself makes that part of settingsChanged() false right
    // away, and refreshForm() then shows the same values in the form.
    m_options = m_plan->options();
    m_selectedBox = m_plan->boxes().isEmpty() ? std::nullopt : std::optional(m_plan->boxes().first().id);
    m_packed.clear();
    m_plannedScope = scope;
    m_plannedFormat = format;
    refreshForm();
    refreshPlan();
}

// Marks would be lost with the old plan, so the question comes only when there are any. Its one
// choice is flagged destructive, which leaves Cancel as the default button.
void BoxPlannerView::requestCreatePlan()
{
    if (m_packed.isEmpty()) {
        createPlan();
        return;
    }
    ask(u"planner-confirm-reset"_s, tr("Replace the packing plan?"),
        tr("The current packing checkmarks will be cleared. Saved locations are not changed."),
        { { tr("Create New Plan"), true } }, [this](int) { createPlan(); });
}

// True only when the list was written, which reject() relies on before it closes the sheet. A
// cancelled file panel comes back as not written with no error, so no message appears.
bool BoxPlannerView::exportList()
{
    if (!m_plan)
        return false;
    const BoxPlannerActions::ExportOutcome outcome = m_model.boxPlanner().exportPackingList(*m_plan, m_packed);
    if (!outcome.written && !outcome.error.isEmpty())
        showError(outcome.error);
    return outcome.written;
}

// Goes by row, because box ids need not follow one another, and stops at both ends without
// wrapping. With three boxes and row 2 chosen, an offset of 1 gives 3, which is outside the plan
// and is ignored.
void BoxPlannerView::moveBox(int offset)
{
    if (!m_plan)
        return;
    const int row = m_selectedBox ? m_boxModel->rowOf(*m_selectedBox) : -1;
    if (row < 0)
        return;
    const qsizetype target = row + offset;
    if (target < 0 || target >= m_plan->boxes().size())
        return;
    selectBox(m_plan->boxes().at(target).id);
}

// Choosing the shown box again returns early; refreshSelection() would otherwise scroll its covers
// back to the top.
void BoxPlannerView::selectBox(const std::optional<qint64> &id)
{
    if (id == m_selectedBox)
        return;
    m_selectedBox = id;
    refreshSelection();
}

// QSet::remove() tells whether the id was there, so a single lookup unticks a ticked copy and the
// insert runs only for one that was not. Only the marks are redrawn, which keeps the grid's scroll
// position.
void BoxPlannerView::togglePacked(const QUuid &recordID)
{
    if (!m_packed.remove(recordID))
        m_packed.insert(recordID);
    refreshMarks();
}

// A partly packed box is filled up first: with 28 of 30 ticked, one click ticks the other two and
// the next click clears all 30.
void BoxPlannerView::toggleBoxPacked()
{
    const std::optional<PackingBox> shown = box();
    if (!shown)
        return;
    // Decided once before the loop. The loop changes m_packed, so testing again for each record
    // could switch from adding to removing halfway.
    const bool all = everyPacked(*shown, m_packed);
    for (const RecordItem &record : shown->records) {
        if (all)
            m_packed.remove(record.id());
        else
            m_packed.insert(record.id());
    }
    refreshMarks();
}

// Only asks. The plan is read again in saveBoxes() when the answer comes, so the count in the text
// is for display and nothing is saved by it.
void BoxPlannerView::requestSaveBoxes()
{
    const qint64 count = m_plan ? m_plan->count() : 0;
    ask(u"planner-confirm-save-boxes"_s, tr("Save boxes and their locations?"),
        tr("Save the order, capacity and packing checkmarks, and assign box names as locations for %1 copies. "
           "Existing box plans will not be replaced. You can undo this change.")
            .arg(count),
        { { tr("Save Boxes"), false } }, [this](int) { saveBoxes(); });
}

void BoxPlannerView::requestSaveLocations()
{
    const qint64 count = m_plan ? m_plan->count() : 0;
    const QString first = m_plan && !m_plan->boxes().isEmpty() ? m_plan->boxes().first().name : QString();
    const QString last = m_plan && !m_plan->boxes().isEmpty() ? m_plan->boxes().last().name : QString();
    // Both names go into one arg() call, which fills its placeholders in a single pass. With
    // separate calls, a first box name that contains "%3" would have the last name put into it.
    ask(u"planner-confirm-locations"_s, tr("Save box names as locations?"),
        tr("This replaces the Location of %1 copies with %2 through %3. You can undo this change.")
            .arg(count)
            .arg(first, last),
        { { tr("Save Locations"), false } }, [this](int) { saveLocations(); });
}

void BoxPlannerView::saveBoxes()
{
    if (!m_plan)
        return;
    // The answer can come before this call returns or long after, and the sheet may be gone by
    // then, so the callback holds a QPointer and checks it before touching anything.
    m_model.boxPlanner().savePackingPlan(*m_plan, m_packed, [self = QPointer(this)](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            // The marks were saved together with the boxes, so they are cleared here. Closing the
            // sheet afterwards then no longer asks about an unsaved checklist.
            self->m_packed.clear();
            self->refreshMarks();
            self->showSavedBoxes();
            return;
        }
        self->showFailure(outcome, tr("The collection changed. Create a new plan and try again."));
    });
}

void BoxPlannerView::saveLocations()
{
    if (!m_plan)
        return;
    m_model.boxPlanner().applyBoxLocations(*m_plan, [self = QPointer(this)](const ChangeOutcome &outcome) {
        if (!self)
            return;
        if (outcome.saved) {
            // Unlike saveBoxes(), this keeps the marks, because saving locations does not store
            // them. Only the status and the buttons need to follow.
            self->refreshFooter();
            return;
        }
        self->showFailure(
            outcome, tr("The collection changed or locations could not be saved. Create a new plan and try again."));
    });
}

void BoxPlannerView::showSavedBoxes()
{
    // One window at a time: while it is up it is raised, and no second one is made.
    if (m_savedBoxes) {
        m_savedBoxes->raise();
        return;
    }
    auto *window = new QDialog(this);
    window->setObjectName(u"planner-saved-boxes-window"_s);
    window->setWindowTitle(tr("Saved Boxes"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SavedBoxesView(m_model, window), 1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 8, 16, 16);
    buttons->addStretch(1);
    auto *done = named(new QPushButton(tr("Done"), window), u"planner-saved-boxes-done"_s, tr("Done"));
    connect(done, &QPushButton::clicked, window, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);
    window->resize(1000, 700);
    m_savedBoxes = window;
    window->open();
}

// Overrides QDialog's handler, which Escape and the window's own close button also lead to, so
// these ask as well. Without marks there is nothing to lose and the sheet closes at once.
void BoxPlannerView::reject()
{
    if (m_packed.isEmpty()) {
        closeSheet();
        return;
    }
    ask(u"planner-confirm-close"_s, tr("Close this packing checklist?"),
        tr("Packing checkmarks are kept only while this window is open. Saved locations are retained."),
        { { tr("Export List and Close"), false }, { tr("Close Without Checklist"), true } }, [this](int chosen) {
            // Choice 1 closes without the checklist. Choice 0 closes only if the export wrote its
            // file, so a cancelled or failed export leaves the sheet open with its marks.
            if (chosen == 1 || exportList())
                closeSheet();
        });
}

// Names the base class on purpose: a plain reject() would run the override and ask the same
// question again.
void BoxPlannerView::closeSheet()
{
    QDialog::reject();
}

// Can run more than once, since a sheet may be hidden and shown again. With a plan present it
// changes nothing, so the form and the boxes stay as the user left them.
void BoxPlannerView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_plan)
        return;
    // The first plan: the whole collection unless opened from the collection
    // browser, in the collection list's order.
    if (m_model.browse().workspace() != CollectionWorkspace::collection)
        m_scope = CollectionReportScope::all;
    // Scope and sort must be set before createFirstPlan(), which reads them when it starts.
    m_options.sort = m_model.browse().collectionSort();
    m_options.ascending = m_model.browse().sortAscending();
    refreshForm();
    // Keeps a second show during planning from starting another worker. After a failed first plan
    // m_planning is false and m_plan still empty, so the next show tries again.
    if (!m_planning)
        createFirstPlan();
}

// --- Messages -----------------------------------------------------------------------

void BoxPlannerView::showFailure(const ChangeOutcome &outcome, const QString &fallback)
{
    showError(outcome.failureMessage(fallback));
    // Shown here in place of the main window's alert, so it is said once.
    if (outcome.failure)
        m_model.clearAlert(*outcome.failure);
}

void BoxPlannerView::showError(const QString &message)
{
    m_errorMessage = message;
    // Messages and questions share m_message, so a new one closes the one still open instead of
    // stacking on it.
    if (m_message)
        m_message->close();
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Box Planner"), message, QMessageBox::Ok, this);
    box->setObjectName(u"planner-alert"_s);
    // Text that looks like markup is then shown as it is written.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this] { m_errorMessage.reset(); });
    m_message = box;
    box->open();
}

// Returns before the user has answered, so whatever depends on the answer belongs in `chosen`,
// which gets the index into `buttons`. A single harmless choice becomes the default button; a
// destructive one, or more than one as when closing, leaves Cancel as the default.
void BoxPlannerView::ask(const QString &name, const QString &title, const QString &message,
    const QList<std::pair<QString, bool>> &buttons, std::function<void(int)> chosen)
{
    if (m_message)
        m_message->close();
    auto *box = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::Cancel, this);
    box->setObjectName(name);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton *> choices;
    for (const auto &[label, destructive] : buttons) {
        QPushButton *button
            = box->addButton(label, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        button->setObjectName(label);
        choices.append(button);
    }
    // Return never confirms a destructive choice.
    if (buttons.size() == 1 && !buttons.first().second)
        box->setDefaultButton(static_cast<QPushButton *>(choices.first()));
    else
        box->setDefaultButton(QMessageBox::Cancel);
    // `choices` was filled in the order of `buttons`, so its index is the caller's index wherever
    // the platform places the buttons. Cancel is not in it, gives -1, and calls nothing.
    connect(box, &QMessageBox::buttonClicked, this, [choices, chosen](QAbstractButton *button) {
        const qsizetype index = choices.indexOf(button);
        if (index >= 0)
            chosen(int(index));
    });
    m_message = box;
    box->open();
}

// --- Redrawing ----------------------------------------------------------------------

void BoxPlannerView::refreshForm()
{
    // Restores the earlier value instead of setting false, so a nested call would not lift the
    // guard while an outer one is still filling widgets.
    const bool was = m_refreshing;
    m_refreshing = true;
    if (m_capacity->value() != m_options.capacity)
        m_capacity->setValue(int(m_options.capacity));
    if (m_firstNumber->value() != m_options.firstNumber)
        m_firstNumber->setValue(int(m_options.firstNumber));
    // QLineEdit::setText() moves the cursor to the end, so an unchanged name is left alone.
    if (m_prefix->text() != m_options.prefix)
        m_prefix->setText(m_options.prefix);
    m_separate->setChecked(m_options.separateFormats);

    QList<MenuField<CollectionFormatFilter>::Option> formats;
    // Digital copies are never packed, so their filter is not offered.
    for (CollectionFormatFilter filter : allCollectionFormatFilters) {
        if (filter != CollectionFormatFilter::digital)
            formats.append({ toString(filter), filter });
    }
    MenuField<CollectionFormatFilter>(m_formatMenu)
        .update(tr("Format to pack"), toString(m_format), m_format, formats,
            [this](const CollectionFormatFilter &filter) { setFormat(filter); });
    // Picking a sort writes the option directly, since readForm() does not cover it. Like the
    // other fields it leaves the boxes as they are until a new plan is made.
    QList<MenuField<CollectionSort>::Option> sorts;
    for (CollectionSort sort : allCollectionSorts)
        sorts.append({ toString(sort), sort });
    MenuField<CollectionSort>(m_sortMenu)
        .update(
            tr("Sort copies by"), toString(m_options.sort), m_options.sort, sorts, [this](const CollectionSort &sort) {
                m_options.sort = sort;
                refreshForm();
                refreshFooter();
            });
    const QString direction = m_options.ascending ? tr("Ascending order") : tr("Descending order");
    m_direction->setIcon(symbolIcon(m_options.ascending ? u"arrow.up" : u"arrow.down"));
    m_direction->setToolTip(direction);
    m_direction->setAccessibleName(direction);
    refreshCounts();
    m_refreshing = was;
}

// Separate from refreshForm() so that library changes can update the numbers without touching the
// fields the user edits.
void BoxPlannerView::refreshCounts()
{
    const BoxPlannerActions &planner = m_model.boxPlanner();
    // A large library's counts come from a worker: "…" until they are in.
    const auto count = [&](CollectionReportScope scope) {
        // An empty answer means the counts are still being made. countsReady then brings this
        // method back through the refresh set up in the constructor, and the dots give way to
        // numbers.
        const std::optional<qsizetype> kept = planner.keptBoxPlannerCount(scope, m_format);
        return kept ? QString::number(*kept) : u"\u2026"_s;
    };
    QList<MenuField<CollectionReportScope>::Option> scopes;
    for (CollectionReportScope scope : allCollectionReportScopes)
        scopes.append({ toString(scope) + u" ("_s + count(scope) + u')', scope });
    MenuField<CollectionReportScope>(m_scopeMenu)
        .update(tr("Copies to pack"), toString(m_scope), m_scope, scopes,
            [this](const CollectionReportScope &scope) { setScope(scope); });
    m_eligible->setText(count(m_scope) + tr(" eligible to pack \u00B7 ")
        + toString(m_scope));
}

// A plan without boxes is treated like no plan: the empty page shows and export is off. The box
// model must get the plan before refreshSelection(), which asks it for the chosen box's row.
void BoxPlannerView::refreshPlan()
{
    const bool hasBoxes = m_plan && !m_plan->boxes().isEmpty();
    m_body->setCurrentWidget(hasBoxes ? m_planArea : m_body->widget(0));
    m_exportButton->setEnabled(hasBoxes);
    m_boxModel->setPlan(m_plan);
    if (hasBoxes) {
        m_copyCount->setText(QString::number(m_plan->count()) + tr(" copies"));
        m_boxCount->setText(QString::number(m_plan->boxes().size()) + tr(" boxes"));
        m_freeSlots->setText(QString::number(m_plan->freeSlots()) + tr(" free slots"));
    }
    refreshSelection();
    layOutBeforePaint(*m_boxList);
}

// Starts again at the top of the grid, so it is meant for a changed box or plan; a changed tick
// goes to refreshMarks() alone.
void BoxPlannerView::refreshSelection()
{
    const std::optional<PackingBox> shown = box();
    m_contentsStack->setCurrentIndex(shown ? 1 : 0);
    // Sort and, below, capacity come from the plan, not from m_options, because the form may have
    // been edited since the plan was made.
    m_gridModel->setBox(shown, m_plan ? m_plan->options().sort : CollectionSort::artist);
    if (shown) {
        m_boxName->setText(shown->name);
        m_boxArtists->setText(shown->artistRange());
        const qsizetype size = shown->records.size();
        // The last position is inclusive, hence the minus one: 30 copies starting at position 31
        // read "31-60".
        m_boxCaption->setText(shown->formats() + tr(" \u00B7 Positions ") + QString::number(shown->firstPosition) + u'-'
            + QString::number(shown->firstPosition + size - 1));
        m_boxFill->setText(QString::number(size) + u" / "_s + QString::number(m_plan->options().capacity));
        const int row = m_boxModel->rowOf(shown->id);
        // Previous is off at row 0 and next at the last row, the same limits that moveBox() keeps.
        m_previous->setEnabled(row > 0);
        m_next->setEnabled(row >= 0 && row + 1 < m_plan->boxes().size());
        m_boxList->scrollTo(m_boxModel->index(row));
    }
    m_grid->scrollToTop();
    refreshMarks();
    layOutBeforePaint(*m_grid);
}

// Passes the marks and the chosen box to both models first, then brings the totals, the box's own
// count and the button up to date.
void BoxPlannerView::refreshMarks()
{
    m_boxModel->setState(m_packed, m_selectedBox);
    m_gridModel->setPacked(m_packed);
    if (m_plan) {
        const qint64 count = m_plan->count();
        m_packedCount->setText(QString::number(m_packed.size()) + u" / "_s + QString::number(count) + tr(" packed"));
        // A progress bar paints a new value at once, with whatever else of the
        // sheet waits for its paint: it is shown by the sheet's next paint instead.
        m_progress->setUpdatesEnabled(false);
        // The maximum is at least 1, since Qt shows a busy animation for a range of 0 to 0. The
        // range is set before the value because QProgressBar ignores a value outside its current
        // range; for the same reason the value is capped at the maximum.
        m_progress->setRange(0, int(std::max<qint64>(count, 1)));
        m_progress->setValue(int(std::min<qint64>(m_packed.size(), std::max<qint64>(count, 1))));
        m_progress->setUpdatesEnabled(true);
    }
    if (const std::optional<PackingBox> shown = box()) {
        const auto packedHere = std::count_if(shown->records.cbegin(), shown->records.cend(),
            [this](const RecordItem &record) { return m_packed.contains(record.id()); });
        m_boxPacked->setText(
            QString::number(packedHere) + u" / "_s + QString::number(shown->records.size()) + tr(" packed"));
        const bool all = everyPacked(*shown, m_packed);
        // The text names what the next click does, by the same test that toggleBoxPacked() uses.
        m_markBox->setText(all ? tr("Unmark Box") : tr("Mark Box Packed"));
        m_markBox->setAccessibleName(m_markBox->text());
    }
    // Marks do not change the footer, but a new plan reaches it only through this last step of the
    // chain.
    refreshFooter();
}

// The footer belongs to the plan page, which is hidden without boxes, so there is nothing to
// update then.
void BoxPlannerView::refreshFooter()
{
    if (!m_plan || m_plan->boxes().isEmpty())
        return;
    const bool stale = settingsChanged();
    // The planner is asked only when the settings still match, as the answers would not matter for
    // an outdated form.
    const bool current = !stale && m_model.boxPlanner().boxPlanIsCurrent(*m_plan);
    const bool match = !stale && m_model.boxPlanner().boxLocationsMatch(*m_plan);
    const QString status = statusText();
    m_status->setText(status);
    m_status->setAccessibleName(status);
    // Follows the same cases as statusText(): orange when a new plan is needed, green when the
    // locations match, and the normal text colour when the plan is current but its locations are
    // not yet saved.
    std::optional<QColor> colour;
    if (stale || (!match && !current))
        colour = QColor(0xd9, 0x7a, 0x00);
    else if (match)
        colour = QColor(0x2e, 0xa0, 0x43);
    colourLabel(m_status, colour);
    // Saving boxes stays possible when the locations already match, since order, capacity and
    // marks are stored too. Saving locations is switched off in that case, as there would be
    // nothing to change.
    m_saveBoxes->setEnabled(!stale && current && !m_model.isPreparingRecordChange());
    m_saveLocations->setEnabled(!match && !stale && current);
}

} // namespace sleevebox
