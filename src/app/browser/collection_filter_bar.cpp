/*
 * Builds the bar of title, buttons, filter cells and count, and keeps it in step with the browse
 * state. A user's choice is written to the browse state or the settings, and refresh() reads both
 * back into the widgets; the bar holds no filter value of its own. The location and tag menus list
 * their choices only when they open. The width given to the bar decides between two and four
 * columns, through a layout that calls back into rowsHeight() and placeCells(). Cells must be
 * built in screen order and placed once before the bar is measured.
 */
#include "app/browser/collection_filter_bar.h"

#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/browser/collection_browser_preferences.h"
#include "app/browser/collection_table_columns.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/smart/smart_collection_actions.h"
#include "core/base/settings_store.h"
#include "core/library/smart_collection.h"
#include "core/values/tag_normalizer.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QtMath>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A menu whose items are listed only when it opens, so a library change does
// not pay for scanning every copy's location. It asks for the room Qt's
// "minimum contents length with icon" policy gives, without setting that
// policy: setting it makes the pop-up list at once, which waits here until
// the menu first opens.
class LazyComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Run each time the list is about to open; may be left unset, as it is for the boxes with
    // fixed cases.
    std::function<void()> beforePopup;

    void showPopup() override
    {
        // Has to come before the base call, which sizes and shows the pop-up from the items
        // present at that moment.
        if (beforePopup)
            beforePopup();
        QComboBox::showPopup();
    }
    // Both hints are worked out without measuring the items, so a long location name does not
    // widen the cell.
    QSize sizeHint() const override { return iconRoom(); }
    QSize minimumSizeHint() const override { return iconRoom(); }

private:
    // As Qt sums it: no text width (left unset, -1), a line as tall as the
    // text or the icon, and the style's frame.
    QSize iconRoom() const
    {
        // A text height of 16.3 gives 17 + 2 = 19, and 16-point icons give 18 below, so the line
        // is 19. Text lower than 14 counts as 14.
        const int line = std::max(qCeil(QFontMetricsF(fontMetrics()).height()), 14) + 2;
        QStyleOptionComboBox option;
        initStyleOption(&option);
        return style()->sizeFromContents(
            QStyle::CT_ComboBox, &option, QSize(-1, std::max(line, iconSize().height() + 2)), this);
    }
};

// Shows one of a fixed set of values. Items stand in the array's order, which lets the activated
// handlers use an item's index as an index into the same array.
template <typename T, std::size_t N>
void fillCases(QComboBox *box, const std::array<T, N> &cases, T current)
{
    const QSignalBlocker blocker(box);
    // The count tells whether the box was filled before; after the first call only the index
    // moves, so a refresh makes no new items.
    if (box->count() != int(N)) {
        box->clear();
        for (T value : cases)
            box->addItem(toString(value));
    }
    // A value missing from the array gives N, one past the last item, which leaves the box with
    // nothing selected.
    box->setCurrentIndex(int(std::find(cases.begin(), cases.end(), current) - cases.begin()));
}

// The bar's stack: its grid takes four columns or two from the width the bar
// is given, and it tells its parent the height for that width, so a bar
// shown the first time is laid out once, at the columns it keeps.
class ColumnsStack : public QVBoxLayout {
public:
    // `rowsGrowth`: how much taller the grid gets at a width than it is.
    ColumnsStack(QWidget *parent, std::function<int(int)> rowsGrowth, std::function<void(int)> place)
        : QVBoxLayout(parent)
        , m_rowsGrowth(std::move(rowsGrowth))
        , m_place(std::move(place))
    { }
    // Makes the parent's layout ask for a height at each width instead of using the plain size
    // hint.
    bool hasHeightForWidth() const override { return true; }
    // The size hint holds for the columns in place now, so the difference for the asked width is
    // added; it is negative when the grid would get lower.
    int heightForWidth(int width) const override { return QVBoxLayout::sizeHint().height() + m_rowsGrowth(width); }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect &rect) override
    {
        // Cells move before the base class hands out geometry, so this pass already uses the new
        // columns. The layout request that moving them causes ends at the next pass, because
        // placeCells() returns when the count is unchanged.
        m_place(rect.width());
        QVBoxLayout::setGeometry(rect);
    }

private:
    // Called while measuring, for widths that may never be used, so it must only calculate and not
    // move cells.
    std::function<int(int)> m_rowsGrowth;
    // Called only with the width really given, so this one may move cells.
    std::function<void(int)> m_place;
};

// Four columns when the grid gets 620 points of the bar's width, else two.
int columnsFor(int barWidth)
{
    // The 28 is the bar's left and right margin of 14 each and must follow them. A bar 648 wide
    // leaves 620 and gets four columns; at 647 it gets two.
    return barWidth - 28 >= 620 ? 4 : 2;
}

// The object name serves as the accessible name until the caller or refresh() sets a translated
// one. The parent owns the button.
QToolButton *symbolButton(QWidget *parent, QStringView symbol, const QString &name, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setObjectName(name);
    button->setAccessibleName(name);
    button->setToolTip(tip);
    return button;
}

} // namespace

CollectionFilterBar::CollectionFilterBar(AppModel &model, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
{
    setObjectName(u"collection-filter-bar"_s);
    setAccessibleName(u"collection-filter-bar"_s);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // Both callbacks read the bar's members when they are called, so they follow the current
    // column count. While there are no cells yet, rowsHeight() is 0 and does not touch the grid.
    auto *stack = new ColumnsStack(
        this,
        [this](int width) { return rowsHeight(columnsFor(width)) - rowsHeight(m_gridColumns); },
        [this](int width) { placeCells(columnsFor(width)); });
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(u"collection-filter-title"_s);
    // Smart collection names appear here, so characters that look like markup have to show as
    // typed.
    m_title->setTextFormat(Qt::PlainText);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    titleRow->addWidget(m_title);
    titleRow->addStretch();
    // Offered only while the selected collection's saved rules differ from
    // the filters and sorting shown.
    m_updateSmart = symbolButton(this, u"arrow.triangle.2.circlepath", u"collection-update-smart-collection"_s,
        tr("Update this Smart Collection with the current filters and sorting"));
    m_updateSmart->setAccessibleName(tr("Update Smart Collection"));
    connect(m_updateSmart, &QToolButton::clicked, &m_model.smartCollectionActions(),
        &SmartCollectionActions::updateSelectedSmartCollection);
    // Saving or renaming a smart collection can change the title and whether the update button is
    // offered, without any change in the browse state.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::smartCollections)
            refresh();
    });
    titleRow->addWidget(m_updateSmart);
    m_group = symbolButton(this, u"textformat.abc", u"group-by-letter"_s, tr("Group by letter when sorting by artist"));
    m_group->setAccessibleName(tr("Group by letter"));
    m_group->setCheckable(true);
    connect(m_group, &QToolButton::toggled, this, [this](bool on) {
        // The browse key is read at the toggle, so the choice is stored for the context on screen
        // then.
        CollectionBrowserPreferences::setArtistAlphabet(m_model.settings(), m_model.browse().collectionBrowseKey(), on);
        Q_EMIT preferencesChanged();
    });
    titleRow->addWidget(m_group);
    m_columns = symbolButton(this, u"tablecells", u"collection-columns"_s, tr("Choose columns for this collection"));
    m_columns->setAccessibleName(tr("Choose columns"));
    m_columnMenu = new QMenu(m_columns);
    m_columns->setMenu(m_columnMenu);
    m_columns->setPopupMode(QToolButton::InstantPopup);
    titleRow->addWidget(m_columns);
    auto *modes = new QWidget(this);
    modes->setObjectName(u"collection-view"_s);
    modes->setAccessibleName(tr("Collection view"));
    modes->setToolTip(tr("Switch between table and shelf view"));
    modes->setFixedWidth(138);
    auto *modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    auto *modeGroup = new QButtonGroup(this);
    // Each entry holds the address of a member, so the loop creates the button and fills in
    // m_tableMode or m_shelfMode at once.
    for (auto [button, title, value] : { std::tuple { &m_tableMode, tr("Table"), u"table"_s },
             std::tuple { &m_shelfMode, tr("Shelf"), u"shelf"_s } }) {
        *button = new QToolButton(modes);
        (*button)->setText(title);
        (*button)->setCheckable(true);
        (*button)->setObjectName(u"collection-view-"_s + value);
        (*button)->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // A button group is exclusive by default: checking one mode unchecks the other, and a
        // click on the checked one leaves it checked.
        modeGroup->addButton(*button);
        modeRow->addWidget(*button);
        // Uses clicked rather than toggled, so that refresh() can set the checked state without
        // writing the setting back.
        connect(*button, &QToolButton::clicked, this, [this, value] {
            CollectionBrowserPreferences::setViewMode(m_model.settings(), value);
            Q_EMIT preferencesChanged();
        });
    }
    titleRow->addWidget(modes);
    stack->addLayout(titleRow);

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(10);
    BrowseState &browse = m_model.browse();
    m_format = addMenu(0, tr("Format"), u"collection-filter-format"_s);
    // Only a choice by the user emits activated, so the index set in refresh() does not come back
    // here as a new filter.
    connect(m_format, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setFormatFilter(allCollectionFormatFilters[size_t(index)]); });
    m_location = addMenu(1, tr("Location / Box"), u"collection-filter-location"_s);
    // Takes the item's data, not its text: "All locations" carries an empty string, so its
    // translated label never becomes a filter.
    connect(m_location, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setLocationFilter(m_location->itemData(index).toString()); });

    // Built by hand instead of with addMenu(), because several tags can be ticked at once and a
    // combo box holds one value.
    auto *tagCell = new QWidget(this);
    auto *tagStack = new QVBoxLayout(tagCell);
    tagStack->setContentsMargins(0, 0, 0, 0);
    tagStack->setSpacing(4);
    auto *tagCaption = new QLabel(tr("Tags"), tagCell);
    tagCaption->setForegroundRole(QPalette::PlaceholderText);
    m_tags = new QToolButton(tagCell);
    m_tags->setObjectName(u"collection-filter-tags"_s);
    m_tags->setAccessibleName(tr("Filter by tags"));
    m_tags->setPopupMode(QToolButton::InstantPopup);
    m_tags->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_tags->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tagMenu = new QMenu(m_tags);
    m_tags->setMenu(m_tagMenu);
    tagStack->addWidget(tagCaption);
    tagStack->addWidget(m_tags);
    // The place in this list decides the place in the grid, so this line must stay between the
    // location and sort cells.
    m_cells.append(tagCell);

    m_sort = addMenu(3, tr("Sort by"), u"collection-filter-sort"_s);
    connect(m_sort, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setCollectionSort(allCollectionSorts[size_t(index)]); });
    // A child of the sort box's cell, so that it moves with the box when the columns change.
    m_direction = symbolButton(m_sort->parentWidget(), u"arrow.up", u"collection-sort-direction"_s, QString());
    m_direction->setFixedSize(28, 30);
    // Item 1 of the cell is the row that addMenu() adds after the caption. The cast and the index
    // rely on that build order, so change the two together.
    static_cast<QHBoxLayout *>(m_sort->parentWidget()->layout()->itemAt(1)->layout())->addWidget(m_direction);
    connect(m_direction, &QToolButton::clicked, this,
        [this] { m_model.browse().setSortAscending(!m_model.browse().sortAscending()); });
    m_storage = addMenu(4, tr("Collection"), u"collection-filter-storage"_s);
    connect(m_storage, &QComboBox::activated, this, [this](int index) {
        BrowseState &browse = m_model.browse();
        const CollectionStorageFilter scope = allCollectionStorageFilters[size_t(index)];
        // Inside a smart collection the choice is applied as a filter; elsewhere it selects the
        // storage scope itself.
        if (browse.selectedSmartCollectionID())
            browse.setStorageFilter(scope);
        else
            browse.selectStorageScope(scope);
    });
    m_value = addMenu(5, tr("Value"), u"collection-filter-value"_s);
    connect(m_value, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setValueFilter(allCollectionValueFilters[size_t(index)]); });
    m_copies = addMenu(6, tr("Copies"), u"collection-filter-copies"_s);
    connect(m_copies, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setCopyFilter(allCollectionCopyFilters[size_t(index)]); });
    m_cover = addMenu(7, tr("Cover"), u"collection-filter-cover"_s);
    connect(m_cover, &QComboBox::activated, this,
        [this](int index) { m_model.browse().setCoverFilter(allCollectionCoverFilters[size_t(index)]); });
    stack->addLayout(m_grid);

    auto *statusRow = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(u"collection-filter-count"_s);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    statusRow->addWidget(m_count);
    statusRow->addStretch();
    m_clear = symbolButton(this, u"xmark.circle.fill", u"collection-clear-filters"_s, tr("Clear search and filters"));
    m_clear->setAccessibleName(tr("Clear search and filters"));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_model.browse().resetCollectionFilters(); });
    statusRow->addWidget(m_clear);
    auto *statusHolder = new QWidget(this);
    // The fixed height keeps the count and the clear button from changing the height of the bar.
    statusHolder->setFixedHeight(18);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusHolder->setLayout(statusRow);
    stack->addWidget(statusHolder);

    // The reader and the writer both work out the preference key when they are called, so this one
    // menu serves whichever context is shown.
    CollectionTableColumns::fillMenu(
        *m_columnMenu,
        [this] {
            return CollectionTableColumns::read(
                m_model.settings(), CollectionTableColumns::preferenceKey(m_model.browse()));
        },
        [this](const TableColumnLayout &layout) {
            CollectionTableColumns::write(
                m_model.settings(), CollectionTableColumns::preferenceKey(m_model.browse()), layout);
            Q_EMIT preferencesChanged();
        });
    Q_UNUSED(browse);
    // The cast holds because addMenu() makes each box a LazyComboBox. The hook replaces the single
    // item that refresh() leaves in the list.
    static_cast<LazyComboBox *>(m_location)->beforePopup = [this] { fillLocations(); };
    // Filled anew at each opening, so the ticks match the filters set since the last one.
    connect(m_tagMenu, &QMenu::aboutToShow, this, &CollectionFilterBar::fillTags);
    // Needs all cells in m_cells, and must come before the bar is measured, because rowsHeight()
    // looks up each cell in the grid. refresh() follows last, as it touches nearly every widget
    // made above.
    placeCells(columnsFor(width()));
    refresh();
}

// Adds a captured cell to the end of m_cells: the caption above a row with the box. The returned
// box's parent is the cell, which the sort button relies on.
QComboBox *CollectionFilterBar::addMenu(int cell, const QString &caption, const QString &name)
{
    Q_UNUSED(cell);
    auto *holder = new QWidget(this);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = new QLabel(caption, holder);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    auto *box = new LazyComboBox(holder);
    box->setObjectName(name);
    box->setAccessibleName(caption);
    box->setMinimumWidth(120);
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(5);
    // The box takes the stretch, so a button added to the row later keeps its own width.
    row->addWidget(box, 1);
    column->addLayout(row);
    m_cells.append(holder);
    return box;
}

void CollectionFilterBar::placeCells(int columns)
{
    // Moving cells asks for a new layout, so a resize that keeps the column count must stop here.
    if (columns == m_gridColumns)
        return;
    m_gridColumns = columns;
    // All cells leave the grid before any is added, so none is listed in it twice.
    for (QWidget *cell : std::as_const(m_cells))
        m_grid->removeWidget(cell);
    // Cell 5 goes to row 1, column 1 with four columns, and to row 2, column 1 with two.
    for (int i = 0; i < m_cells.size(); ++i)
        m_grid->addWidget(m_cells[i], i / columns, i % columns, Qt::AlignTop);
    // Runs over all four columns even when two are used; otherwise columns 2 and 3 would keep
    // their stretch from before and take up empty width.
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// Gives the grid's height at a column count without moving anything. With eight cells 50 high and
// a spacing of 10, two columns give 4 * 50 + 30 = 230 and four give 2 * 50 + 10 = 110.
int CollectionFilterBar::rowsHeight(int columns) const
{
    // As the grid sums them: each row as tall as its tallest cell.
    int height = 0;
    for (int first = 0; first < m_cells.size(); first += columns) {
        int row = 0;
        // The layout item is asked rather than the widget, so the cell's size limits count as they
        // do in the grid. Each cell must already be placed, since the lookup has no fallback.
        for (int i = first; i < std::min<int>(first + columns, int(m_cells.size())); ++i)
            row = std::max(row, m_grid->itemAt(m_grid->indexOf(m_cells[i]))->sizeHint().height());
        height += row + (first > 0 ? m_grid->verticalSpacing() : 0);
    }
    return height;
}

// Replaces the lone current value with the full list just before the pop-up opens, then selects
// the current filter again.
void CollectionFilterBar::fillLocations()
{
    const BrowseState &browse = m_model.browse();
    const QSignalBlocker blocker(m_location);
    const QStringList choices = browse.locationChoices(QString());
    m_location->clear();
    m_location->addItem(tr("All locations"), QString());
    for (const QString &choice : choices)
        m_location->addItem(choice, choice);
    // With no filter set, the empty string matches the data of "All locations".
    const int found = m_location->findData(browse.locationFilter());
    if (found >= 0) {
        m_location->setCurrentIndex(found);
    } else {
        // A filter no longer among the choices still shows as the value.
        m_location->addItem(browse.locationFilter(), browse.locationFilter());
        m_location->setCurrentIndex(m_location->count() - 1);
    }
}

void CollectionFilterBar::fillTags()
{
    const BrowseState &browse = m_model.browse();
    const QSet<QString> &tags = browse.tagFilters();
    // The menu owns its actions, so clearing deletes them together with their connections.
    m_tagMenu->clear();
    QAction *any = m_tagMenu->addAction(tr("Any tag"));
    any->setCheckable(true);
    any->setChecked(tags.isEmpty());
    connect(any, &QAction::triggered, this, [this] { m_model.browse().setTagFilters({}); });
    QStringList filtered(tags.cbegin(), tags.cend());
    // A set has no fixed order; sorting keeps the list passed on below the same from one opening
    // to the next.
    std::sort(filtered.begin(), filtered.end());
    // Tags being filtered by are added to the collection's own, so that one no longer in use can
    // still be unticked.
    for (const QString &tag : TagNormalizer::normalized(browse.collectionTags() + filtered)) {
        QAction *item = m_tagMenu->addAction(tag);
        item->setCheckable(true);
        item->setChecked(tags.contains(tag));
        // The tag is captured by copy because the action outlives the loop.
        connect(item, &QAction::triggered, this, [this, tag] { m_model.browse().toggleTagFilter(tag); });
    }
}

// Brings every widget to the browse state and the settings. It runs on each keystroke of a search,
// so costly work is skipped where nothing changed.
void CollectionFilterBar::refresh()
{
    BrowseState &browse = m_model.browse();
    const auto smart = browse.selectedSmartCollection();
    const QString title = smart ? smart->name : toString(browse.storageFilter());
    m_title->setText(title);
    m_title->setToolTip(title);
    m_updateSmart->setVisible(smart && smart->query != browse.currentCollectionQuery());

    const bool collection = browse.workspace() == CollectionWorkspace::collection;
    const bool table = CollectionBrowserPreferences::viewMode(m_model.settings()) == u"table"_s;
    m_group->setVisible(collection);
    m_group->setEnabled(browse.canGroupArtistAlphabet());
    {
        // Without the blocker, showing the value would trigger the toggled handler, which stores
        // it and emits preferencesChanged() for a context the user never set.
        const QSignalBlocker blocker(m_group);
        m_group->setChecked(
            CollectionBrowserPreferences::artistAlphabet(m_model.settings(), browse.collectionBrowseKey()));
    }
    m_columns->setVisible(collection && table);
    // Hides the holder, which takes both mode buttons with it.
    m_tableMode->parentWidget()->setVisible(collection);
    // An exclusive group refuses to uncheck its checked button. On a change to the shelf this line
    // therefore does nothing, and checking the shelf button next is what releases the table one.
    m_tableMode->setChecked(table);
    m_shelfMode->setChecked(!table);

    fillCases(m_format, allCollectionFormatFilters, browse.formatFilter());
    {
        // Only the value until the menu opens. Filled again only when it
        // differs: a refill resizes the bar, and every keystroke refreshes it.
        const QSignalBlocker blocker(m_location);
        const QString &location = browse.locationFilter();
        const QString shown = location.isEmpty() ? tr("All locations") : location;
        // Once the menu has listed choices the count is above 1, so the next refresh cuts the list
        // back to the value alone.
        if (m_location->count() != 1 || m_location->itemText(0) != shown
            || m_location->itemData(0).toString() != location) {
            m_location->clear();
            m_location->addItem(shown, location);
        }
    }
    const QSet<QString> &tags = browse.tagFilters();
    m_tags->setText(tags.isEmpty() ? tr("Any tag")
            : tags.size() == 1     ? *tags.cbegin()
                                   : tr("%1 selected").arg(tags.size()));
    // Scans the records once per version: typing in the search changes the filters but not the
    // records, so the stored answer is used again.
    if (m_tagsFoundFor != browse.recordsVersion()) {
        const QList<RecordItem> &records = m_model.records();
        m_anyTags = std::any_of(
            records.cbegin(), records.cend(), [](const RecordItem &record) { return !record.tags().isEmpty(); });
        m_tagsFoundFor = browse.recordsVersion();
    }
    // A tag filter still set keeps the button usable even when no record has tags, so that it can
    // be removed.
    m_tags->setEnabled(!tags.isEmpty() || m_anyTags);

    fillCases(m_sort, allCollectionSorts, browse.collectionSort());
    // The text names what a click will do, while the arrow shows the present order: ascending has
    // the up arrow and "Sort descending".
    const QString direction = browse.sortAscending() ? tr("Sort descending") : tr("Sort ascending");
    // A new icon asks for a new layout of the bar, even the same icon.
    if (m_direction->toolTip() != direction || m_direction->icon().isNull())
        m_direction->setIcon(symbolIcon(browse.sortAscending() ? u"arrow.up" : u"arrow.down"));
    // Set after the check above, which uses the old tip to tell which arrow the button has.
    m_direction->setToolTip(direction);
    m_direction->setAccessibleName(direction);
    fillCases(m_storage, allCollectionStorageFilters, browse.storageFilter());
    fillCases(m_value, allCollectionValueFilters, browse.valueFilter());
    fillCases(m_copies, allCollectionCopyFilters, browse.copyFilter());
    fillCases(m_cover, allCollectionCoverFilters, browse.coverFilter());

    setTextInPlace(m_count, tr("Showing %1 of %2").arg(browse.filteredRecords().size()).arg(m_model.records().size()));
    // Disabled rather than hidden, so the row keeps its shape as filters come and go.
    m_clear->setEnabled(browse.hasActiveCollectionFilters());
}

} // namespace sleevebox
