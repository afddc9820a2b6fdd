#include "app/insights/collection_insights_view.h"

#include "app/browser/browse_state.h"
#include "app/browser/collection_filter_bar.h"
#include "app/covers/cover_request.h"
#include "app/insights/insights_amounts.h"
#include "app/insights/insights_formats.h"
#include "app/loans/loan_timeline.h"
#include "app/model/app_model.h"
#include "app/widgets/converted_totals_view.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/currency_view_style.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/label_paint_cache.h"
#include "app/widgets/layout_fence.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/measured_label.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/metric_tile.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/symbol_icons.h"
#include "core/base/main_thread.h"
#include "core/library/smart_collection.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QLabel *pageSecondary(const QString &text, QWidget *parent)
{
    QLabel *label = CurrencyViewStyle::plainText(text, parent);
    CurrencyViewStyle::makeSecondary(label);
    return label;
}

QLabel *pageHeading(const QString &text, QWidget *parent)
{
    QLabel *label = CurrencyViewStyle::plainText(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

QString groupedCount(qsizetype count)
{
    return QLocale().toString(qint64(count));
}

// At most how wide a text is drawn, from its characters' own widths (each
// rounded, so up to a pixel more), for plain Latin, Greek and Cyrillic text
// of the font's own characters: none for marks, controls or scripts whose
// shaping joins characters.
std::optional<int> widthAtMost(const QFontMetrics &metrics, const QString &text)
{
    int sum = 2 * metrics.averageCharWidth();
    for (const QChar c : text) {
        if (!laidOutAlone(metrics, c))
            return std::nullopt;
        sum += metrics.horizontalAdvance(c) + 1;
    }
    return sum;
}

// Members of the browse state that change the scope's copies or their order.
bool changesScope(BrowseState::Member member)
{
    switch (member) {
    case BrowseState::Member::searchText:
    case BrowseState::Member::formatFilter:
    case BrowseState::Member::valueFilter:
    case BrowseState::Member::copyFilter:
    case BrowseState::Member::coverFilter:
    case BrowseState::Member::locationFilter:
    case BrowseState::Member::tagFilters:
    case BrowseState::Member::storageFilter:
    case BrowseState::Member::collectionSort:
    case BrowseState::Member::sortAscending:
    case BrowseState::Member::selectedSmartCollectionID:
    case BrowseState::Member::insightsUseFilters:
        return true;
    default:
        return false;
    }
}

// One newest copy: its cover, title, artist and the day it was added; opens
// it in the collection.
QPushButton *recentItem(AppModel &model, const RecordItem &record, QWidget *parent)
{
    auto *item = new QPushButton(parent);
    item->setObjectName(u"insights-recent"_s);
    item->setFlat(true);
    item->setFixedHeight(76);
    item->setToolTip(u"Show "_s + record.title() + u" in the collection"_s);
    item->setAccessibleName(u"Show record: "_s + record.title() + u", "_s + record.artist());
    auto *row = new QHBoxLayout(item);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(10);
    row->addWidget(CoverView::square(model, CoverRequest::of(record, true), 64, CoverFrameStyle { 28, 4, 0 }, item));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = wrappedText(record.title().isEmpty() ? u"Untitled record"_s : record.title(), item);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(title);
    texts->addWidget(pageSecondary(record.artist().isEmpty() ? u"Unknown artist"_s : record.artist(), item));
    QLabel *added = CurrencyViewStyle::plainText(
        QLocale().toString(record.createdAt().toDateTime().toLocalTime().date(), QLocale::ShortFormat), item);
    CurrencyViewStyle::makeCaption(added);
    texts->addWidget(added);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    for (QWidget *child : item->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QUuid id = record.id();
    QObject::connect(item, &QPushButton::clicked, item, [&model, id] { model.browse().openRecordInCollection(id); });
    return item;
}

// The currencies whose Discogs values have at least one source link.
QStringList hasSources(const QMap<QString, QList<RecordItem>> &sources)
{
    QStringList codes;
    for (auto entry = sources.cbegin(); entry != sources.cend(); ++entry) {
        if (!entry->isEmpty())
            codes.append(entry.key());
    }
    return codes;
}

} // namespace

CollectionInsightsView::CollectionInsightsView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_worker(new InsightsWorker(
          InsightsWorker::Sources::perCurrency, [this](const InsightsResult &result) { apply(result); }, this))
{
    setObjectName(u"collection-insights"_s);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new HintFence(new CollectionFilterBar(model, this), this));

    auto *header = new QWidget(this);
    auto *headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(20, 14, 20, 12);
    headerStack->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    auto *symbol = new QLabel(header);
    symbol->setPixmap(symbolIcon(u"chart.bar").pixmap(20, 20));
    titleRow->addWidget(symbol);
    QLabel *title = CurrencyViewStyle::plainText(tr("Collection Insights"), header);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    headerStack->addLayout(titleRow);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(20);
    auto *scopeColumn = new QVBoxLayout;
    scopeColumn->addWidget(pageSecondary(tr("Collection"), header));
    auto *scope = new QWidget(header);
    scope->setObjectName(u"insights-scope"_s);
    scope->setAccessibleName(tr("Insights scope"));
    scope->setMaximumWidth(360);
    auto *segments = new QHBoxLayout(scope);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto *group = new QButtonGroup(scope);
    auto segment = [&](const QString &text, bool useFilters) {
        auto *button = new QPushButton(text, scope);
        button->setCheckable(true);
        button->setFixedHeight(30);
        group->addButton(button);
        segments->addWidget(button);
        connect(button, &QPushButton::clicked, this,
            [this, useFilters] { m_model.browse().setInsightsUseFilters(useFilters); });
        return button;
    };
    m_currentFilters = segment(tr("Current filters"), true);
    m_allRecords = segment(tr("All records"), false);
    scopeColumn->addWidget(scope);
    controls->addLayout(scopeColumn, 1);
    auto *formatColumn = new QVBoxLayout;
    formatColumn->addWidget(pageSecondary(tr("Format"), header));
    m_formatMenu = new FullWidthMenu(header);
    m_formatMenu->setObjectName(u"insights-format"_s);
    m_formatMenu->setAccessibleName(tr("Insights format"));
    m_formatMenu->setFixedWidth(170);
    m_formatField = std::make_unique<MenuField<CollectionFormatFilter>>(m_formatMenu);
    formatColumn->addWidget(m_formatMenu);
    controls->addLayout(formatColumn);
    controls->addStretch(1);
    headerStack->addLayout(controls);

    m_filterTitle = wrappedText(QString(), header);
    m_filterTitle->setObjectName(u"insights-filter-title"_s);
    headerStack->addWidget(m_filterTitle);
    m_summary = wrappedText(QString(), header);
    CurrencyViewStyle::makeSecondary(m_summary);
    m_summary->setObjectName(u"insights-summary"_s);
    headerStack->addWidget(m_summary);
    m_duplicatesNote = CurrencyViewStyle::plainText(tr("Totals include all matching copies, including hidden duplicates."), header);
    m_duplicatesNote->setObjectName(u"insights-duplicates-note"_s);
    CurrencyViewStyle::makeCaption(m_duplicatesNote);
    headerStack->addWidget(m_duplicatesNote);
    page->addWidget(header);
    page->addWidget(horizontalDivider(this));

    m_body = new QStackedWidget(this);
    m_body->addWidget(new QWidget(m_body)); // until the first figures arrive
    m_empty = new EmptyStatePanel(m_body);
    m_empty->setObjectName(u"insights-empty"_s);
    m_body->addWidget(m_empty);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(u"insights-scroll"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page is repainted whole each time it comes forward: its bars copy
    // their last paint instead of drawing their shaded grooves again.
    ScrollBarPaintCache::install(m_scroll->verticalScrollBar());
    auto *content = new QWidget(m_scroll);
    content->setMaximumWidth(1100);
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 16, 20, 20);
    sections->setSpacing(18);

    auto *metrics = new QWidget(content);
    metrics->setObjectName(u"insights-metrics"_s);
    auto *tiles = new QHBoxLayout(metrics);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        auto *tile = new MetricTile(QString(), QString(), QString(), metrics);
        tiles->addWidget(tile, 1, Qt::AlignTop);
        m_tiles.append(tile);
    }
    sections->addWidget(metrics);
    sections->addWidget(horizontalDivider(content));
    m_totals = new ConvertedTotalsView(model.currencyConversion(), CollectionInsights(), false, content);
    sections->addWidget(m_totals);
    m_amountsSlot = new QVBoxLayout;
    m_amountsSlot->setContentsMargins(0, 0, 0, 0);
    sections->addLayout(m_amountsSlot);
    sections->addWidget(horizontalDivider(content));

    auto *sideBySide = new QHBoxLayout;
    sideBySide->setSpacing(24);
    m_formats = new InsightsFormats(
        [this](MediaFormat format) { m_model.browse().showInsightFormat(format, m_model.browse().insightsUseFilters()); },
        content);
    sideBySide->addWidget(m_formats, 1, Qt::AlignTop);
    auto *locations = new QWidget(content);
    locations->setObjectName(u"insights-locations"_s);
    auto *locationStack = new QVBoxLayout(locations);
    locationStack->setContentsMargins(0, 0, 0, 0);
    locationStack->addWidget(pageHeading(tr("Locations"), locations));
    auto *locationScroll = new QScrollArea(locations);
    m_locations = locationScroll;
    locationScroll->setFixedHeight(215);
    locationScroll->setWidgetResizable(true);
    locationScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ScrollBarPaintCache::install(locationScroll->verticalScrollBar());
    auto *locationList = new QWidget(locationScroll);
    m_locationRows = new QVBoxLayout(locationList);
    m_locationRows->setContentsMargins(6, 4, 6, 4);
    locationScroll->setWidget(locationList);
    locationStack->addWidget(locationScroll);
    sideBySide->addWidget(locations, 1, Qt::AlignTop);
    sections->addLayout(sideBySide);
    sections->addWidget(horizontalDivider(content));

    auto *recentHeading = new QHBoxLayout;
    recentHeading->addWidget(pageHeading(tr("Recently added"), content));
    recentHeading->addStretch(1);
    recentHeading->addWidget(pageSecondary(tr("Date added to the library"), content));
    sections->addLayout(recentHeading);
    m_recentGrid = new QWidget(content);
    m_recentGrid->setObjectName(u"insights-recent-grid"_s);
    auto *grid = new QGridLayout(m_recentGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(16);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    sections->addWidget(m_recentGrid);
    sections->addStretch(1);
    m_scroll->setWidget(content);
    m_body->addWidget(m_scroll);
    // The places' rows and the formats' chart are made when their section
    // first comes into the page's view, before it is painted there: scrolled
    // to, the page or window grown, or the sections above it shrunk.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &CollectionInsightsView::buildInView);
    connect(locationScroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &CollectionInsightsView::buildLocationsInView);
    m_scroll->viewport()->installEventFilter(this);
    m_formats->installEventFilter(this);
    locationScroll->installEventFilter(this);
    m_locationRows->parentWidget()->installEventFilter(this);
    page->addWidget(m_body, 1);

    // A hidden page's header waits for the page to show (its show event
    // draws it again), as its figures do.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (m_timeline && (member == AppModel::Member::records || member == AppModel::Member::smartCollections)) {
            refreshHeader();
            scheduleCompute();
        }
    });
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        if (!m_timeline || !changesScope(member))
            return;
        refreshHeader();
        scheduleCompute();
    });
    refreshHeader();
    // The page is repainted whole each time it comes forward: its figures
    // copy their last paint while they read the same.
    LabelPaintCache::installUnder(this);
}

CollectionInsightsView::~CollectionInsightsView() = default;

bool CollectionInsightsView::isUpToDate() const
{
    return !m_computeScheduled && m_worker->isIdle();
}

void CollectionInsightsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_timeline)
        return;
    // The minute timeline starts when the page appears and stops when it goes.
    m_timeline = new LoanTimeline(m_model.clock(), m_model.scheduler(), this);
    connect(m_timeline, &LoanTimeline::ticked, this, &CollectionInsightsView::compute);
    refreshHeader();
    // Shown again with the same scope within the minute the figures are good
    // for, and the copies unchanged or changed where no figure reads: they
    // stand (a Discogs link's title follows its copy), and the minute's
    // recount follows.
    const std::optional<SmartCollectionQuery> query = currentQuery();
    const bool kept = m_shownInputs && m_shown && m_shownInputs->query == query
        && m_timeline->now().secondsSince(m_shownInputs->at) >= 0
        && m_timeline->now().secondsSince(m_shownInputs->at) < 60
        && InsightsWorker::follow(*m_shown, m_shownInputs->records, m_model.records(), query);
    // The menus read the links when opened: nothing shown changes.
    if (kept)
        m_shownInputs->records = m_model.records();
    else
        compute();
    layOutAndBuildInView();
}

void CollectionInsightsView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (isVisible())
        return; // a minimised window: the page is still the one shown
    delete m_timeline;
    m_timeline = nullptr;
    m_worker->cancel();
}

void CollectionInsightsView::refreshHeader()
{
    const BrowseState &browse = m_model.browse();
    const bool useFilters = browse.insightsUseFilters();
    m_currentFilters->setChecked(useFilters);
    m_allRecords->setChecked(!useFilters);
    QList<MenuField<CollectionFormatFilter>::Option> options;
    for (const CollectionFormatFilter filter : allCollectionFormatFilters)
        options.append({ toString(filter), filter });
    m_formatField->update(tr("Insights format"), toString(browse.formatFilter()), browse.formatFilter(), options,
        [this](const CollectionFormatFilter &filter) { m_model.browse().setFormatFilter(filter); });
    m_formatMenu->setEnabled(useFilters);
    const bool showsCollection = useFilters && browse.selectedSmartCollection().has_value();
    m_filterTitle->setVisible(showsCollection);
    if (showsCollection) {
        m_filterTitle->setText(browse.insightFilterTitle());
        m_filterTitle->setToolTip(m_filterTitle->text());
    }
    m_summary->setText(useFilters ? browse.insightFilterSummary() : tr("All owned copies"));
    m_summary->setToolTip(m_summary->text());
    m_duplicatesNote->setVisible(useFilters && browse.copyFilter() == CollectionCopyFilter::hideDuplicates);
}

void CollectionInsightsView::scheduleCompute()
{
    // A burst of changes (a smart collection sets many filters) asks once.
    if (m_computeScheduled || !m_timeline)
        return;
    m_computeScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_computeScheduled = false;
        compute();
    });
}

std::optional<SmartCollectionQuery> CollectionInsightsView::currentQuery() const
{
    const BrowseState &browse = m_model.browse();
    return browse.insightsUseFilters() ? std::optional(browse.currentCollectionQuery()) : std::nullopt;
}

void CollectionInsightsView::compute()
{
    if (!m_timeline)
        return;
    m_requested = Inputs { m_model.records(), currentQuery(), m_timeline->now() };
    m_worker->request(InsightsWorker::insightScope(m_requested->records, m_requested->query), m_requested->at);
}

void CollectionInsightsView::apply(const InsightsResult &result)
{
    // The worker delivers the last request's figures only.
    m_shownInputs = m_requested;
    std::optional<InsightsResult> previous = std::exchange(m_shown, result);
    // The last figures may hold tens of thousands of source links.
    const auto release = qScopeGuard([&previous] {
        if (previous)
            releaseOffMainThread(std::move(*previous));
    });
    const CollectionInsights &insights = result.insights;
    if (insights.copyCount == 0) {
        m_empty->present(u"record.circle"_s, m_model.records().isEmpty() ? tr("No owned copies") : tr("No matching copies"));
        m_body->setCurrentWidget(m_empty);
        return;
    }
    const struct {
        QString title;
        QString value;
        QString symbol;
    } figures[] = {
        { tr("Owned copies"), groupedCount(insights.copyCount), u"square.stack"_s },
        { tr("Artists"), groupedCount(insights.artistCount), u"person.2"_s },
        { tr("With paid price"), QString::number(insights.paidCount()) + u" / "_s + QString::number(insights.copyCount),
            u"creditcard"_s },
        { tr("With value"), QString::number(insights.valueCount()) + u" / "_s + QString::number(insights.copyCount),
            u"banknote"_s },
    };
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i]->title() == figures[i].title && m_tiles[i]->value() == figures[i].value)
            continue;
        m_tiles[i]->setContent(figures[i].title, figures[i].value, figures[i].symbol);
        m_tiles[i]->setAccessibleName(figures[i].title + u": "_s + figures[i].value);
    }
    m_totals->setInsights(insights);
    const bool amountsChanged = !previous || !m_amounts || previous->insights.currencies != insights.currencies
        || hasSources(previous->currencySourceCopies) != hasSources(result.currencySourceCopies)
        || previous->insights.missingPaidCount != insights.missingPaidCount
        || previous->insights.invalidPaidCount != insights.invalidPaidCount
        || previous->insights.missingValueCount != insights.missingValueCount
        || previous->insights.invalidValueCount != insights.invalidValueCount;
    if (amountsChanged) {
        if (m_amounts) {
            m_amounts->hide();
            m_amounts->deleteLater();
        }
        // The menus read the newest links when opened, so new links alone
        // need no new section.
        m_amounts = insightsAmounts(
            result,
            [this](const QString &code) {
                return m_shown ? m_shown->currencySources(code) : QList<InsightSourceLink>();
            },
            m_amountsSlot->parentWidget());
        m_amountsSlot->addWidget(m_amounts);
    }
    m_formats->setInsights(insights);
    if (!previous || previous->insights.locations != insights.locations
        || previous->insights.missingLocationCount != insights.missingLocationCount)
        applyLocations(insights);
    if (!previous || previous->insights.recentRecords != insights.recentRecords)
        applyRecent(insights);
    LabelPaintCache::installUnder(this);
    {
        // Brought forward, the sections move through the places they had
        // before the new figures: the list is seen only once they are laid out.
        const QScopedValueRollback settling(m_sectionsSettling, true);
        m_body->setCurrentWidget(m_scroll);
    }
    layOutAndBuildInView();
}

void CollectionInsightsView::layOutAndBuildInView()
{
    const bool locationsWait = m_pendingLocations && m_locations->isVisible();
    const bool chartWaits = !m_formats->hasChart() && m_formats->isVisible();
    if (!locationsWait && !chartWaits)
        return;
    // Where the sections will be drawn, not where they were before the new ones.
    m_scroll->widget()->layout()->activate();
    buildInView();
}

void CollectionInsightsView::buildInView()
{
    buildFormatsInView();
    buildLocationsInView();
}

void CollectionInsightsView::buildFormatsInView()
{
    if (m_formats->hasChart() || !m_formats->isVisible() || m_sectionsSettling)
        return;
    QWidget *place = m_formats->chartPlace();
    const QRect placeInPage(place->mapTo(m_scroll->viewport(), QPoint(0, 0)), place->size());
    if (placeInPage.intersects(m_scroll->viewport()->rect()))
        m_formats->buildChart();
}

bool CollectionInsightsView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        buildInView();
    return QWidget::eventFilter(watched, event);
}

void CollectionInsightsView::applyLocations(const CollectionInsights &insights)
{
    m_pendingLocations = PendingLocations { insights.locations, insights.missingLocationCount, 0 };
}

void CollectionInsightsView::buildLocationsInView()
{
    if (!m_pendingLocations || !m_locations->isVisible() || m_sectionsSettling)
        return;
    PendingLocations &pending = *m_pendingLocations;
    const qsizetype total = pending.locations.size() + 1; // and the copies with no place
    // The strip of the list the page shows, in the list's own view.
    QWidget *view = m_locations->viewport();
    const QRect listInPage(view->mapTo(m_scroll->viewport(), QPoint(0, 0)), view->size());
    const QRect seen = listInPage.intersected(m_scroll->viewport()->rect());
    // Assistive technology reads the whole page, seen or not; a list scrolled
    // shows other rows than its first.
    const bool whole = QAccessible::isActive() || m_locations->verticalScrollBar()->value() != 0;
    if (seen.isEmpty() && !whole)
        return;
    // Each row is one line at least: how many rows the seen part may reach into.
    const QFontMetrics metrics(m_locations->font());
    const int step = std::min(metrics.height(), metrics.lineSpacing()) + 4 + m_locationRows->spacing();
    const int reach = seen.bottom() + 1 - listInPage.top() - m_locationRows->contentsMargins().top();
    const qsizetype reached = std::max(0, reach) / step + 2;
    const qsizetype wanted = whole ? total : std::min(total, std::max(reached, pending.built));
    QWidget *list = m_locationRows->parentWidget();
    if (wanted <= pending.built) {
        // The rows not made yet wrap at the list's width: held at another
        // width's height, the list's scroll range would be off.
        if (pending.built > 0 && list->width() != pending.restWidth)
            holdRest(pending, total);
        return;
    }
    const QPixmap placed = symbolIcon(u"books.vertical"_s).pixmap(14, 14);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto row = [&](const QPixmap &icon, const QString &name, qsizetype count, bool isSecondary) {
        auto *line = new QWidget(list);
        line->setObjectName(u"insights-location"_s);
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(6);
        auto *symbol = new QLabel(line);
        symbol->setPixmap(icon);
        layout->addWidget(symbol, 0, Qt::AlignTop);
        QLabel *label = wrappedText(name, line);
        if (isSecondary)
            CurrencyViewStyle::makeSecondary(label);
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
        label->setToolTip(name);
        layout->addWidget(label, 1);
        layout->addSpacing(12);
        QLabel *number = pageSecondary(groupedCount(count), line);
        number->setFont(fixed);
        layout->addWidget(number, 0, Qt::AlignTop);
        line->setAccessibleName(name + u", "_s + groupedCount(count));
        // Shown now, not on a later turn of the event loop, so the paint that
        // brings the list into view draws it (the window lays out first).
        m_locationRows->insertWidget(int(m_locationRows->count()) - 2, line);
        line->show();
    };
    if (pending.built == 0) {
        clearLayout(m_locationRows);
        // What the rows not made yet take at least, then the room left below.
        m_locationRows->addSpacing(0);
        m_locationRows->addStretch(1);
    }
    for (qsizetype i = pending.built; i < wanted; ++i) {
        if (i < pending.locations.size())
            row(placed, pending.locations[i].name, pending.locations[i].count, false);
        else
            row(symbolIcon(u"questionmark.folder"_s).pixmap(14, 14), tr("Not set"), pending.missing, true);
    }
    pending.built = wanted;
    holdRest(pending, total);
    LabelPaintCache::installUnder(m_locations);
    if (wanted == total)
        m_pendingLocations.reset();
}

void CollectionInsightsView::holdRest(PendingLocations &pending, qsizetype total)
{
    QSpacerItem *rest = m_locationRows->itemAt(m_locationRows->count() - 2)->spacerItem();
    rest->changeSize(0, pending.built == total ? 0 : restHeight(pending), QSizePolicy::Minimum, QSizePolicy::Fixed);
    pending.restWidth = m_locationRows->parentWidget()->width();
    m_locationRows->invalidate();
}

int CollectionInsightsView::restHeight(const PendingLocations &pending) const
{
    // The rows not made yet take the height they will have: the list and its
    // scroll bar read the same as with every row. A row is as tall as its
    // name wraps at the width its count leaves it, or as its count or icon.
    m_locationRows->activate();
    QWidget *first = m_locationRows->itemAt(0)->widget();
    const QList<QLabel *> parts = first->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QLabel *name = parts.at(1);
    QLabel *number = parts.at(2);
    const int around = first->width() - name->width() - number->width();
    const int tallest = std::max(parts.at(0)->sizeHint().height(), number->sizeHint().height());
    QFontMetrics fixed(number->font());
    MeasuredLabel probe(QString(), first);
    probe.setTextFormat(Qt::PlainText);
    probe.setWordWrap(true);
    probe.setMaximumHeight(name->maximumHeight());
    probe.hide();
    const int rowMargins = first->layout()->contentsMargins().top() + first->layout()->contentsMargins().bottom();
    // The count label's room beside its text.
    const int aroundCount = number->width() - fixed.horizontalAdvance(number->text());
    // Most names fit on one line beside their count, all as tall: one of them
    // is laid out, the others only summed from their characters' widths.
    const QFontMetrics nameMetrics(probe.font());
    std::optional<int> oneLine;
    int height = 0;
    const auto add = [&](const QString &text, qsizetype count) {
        const QString countText = groupedCount(count);
        const int row = first->width() - around - aroundCount;
        const std::optional<int> nameAtMost = widthAtMost(nameMetrics, text);
        if (oneLine && nameAtMost && !text.isEmpty()) {
            const std::optional<int> countAtMost = widthAtMost(fixed, countText);
            if (countAtMost && *nameAtMost + *countAtMost <= row) {
                height += m_locationRows->spacing() + std::max(*oneLine, tallest) + rowMargins;
                return;
            }
        }
        const int width = row - fixed.horizontalAdvance(countText);
        probe.setText(text);
        const int nameHeight = std::min(probe.heightForWidth(width), probe.maximumHeight());
        ++m_restLayouts;
        if (!oneLine && nameAtMost && !text.isEmpty() && *nameAtMost <= width)
            oneLine = nameHeight;
        height += m_locationRows->spacing() + std::max(nameHeight, tallest) + rowMargins;
    };
    for (qsizetype i = pending.built; i < pending.locations.size(); ++i)
        add(pending.locations[i].name, pending.locations[i].count);
    if (pending.built <= pending.locations.size())
        add(tr("Not set"), pending.missing);
    return height;
}

void CollectionInsightsView::applyRecent(const CollectionInsights &insights)
{
    auto *grid = static_cast<QGridLayout *>(m_recentGrid->layout());
    clearLayout(grid);
    for (qsizetype i = 0; i < insights.recentRecords.size(); ++i)
        grid->addWidget(recentItem(m_model, insights.recentRecords[i], m_recentGrid), int(i / 2), int(i % 2));
}

} // namespace sleevebox
