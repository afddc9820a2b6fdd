/*
 * Builds the side column of totals, format tiles, smart collections, workspace rows and tool
 * buttons, and keeps its figures and highlight in step with the model. The constructor creates the
 * widgets once; after that, model changes, workspace changes, row clicks and a finished background
 * count all lead to refresh, which rereads everything. Rows and the value tile write the chosen
 * workspace to the browse state, and the highlight is derived from that state. Tool buttons only
 * emit signals. Copies are counted by a tally and valued by a worker, so those figures may arrive
 * after the refresh that asked for them.
 */
#include "app/shell/sidebar.h"

#include "app/model/app_model.h"
#include "app/batches/batch_actions.h"
#include "app/browser/browse_state.h"
#include "app/insights/insights_worker.h"
#include "core/base/clock.h"
#include "app/loans/loan_actions.h"
#include "app/sales/sales_actions.h"
#include "app/widgets/metric_tile.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/smart/smart_collections_view.h"
#include "app/widgets/symbol_icons.h"
#include "core/model/record_item.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Writes a count with the default locale's separators, so 12345 reads "12,345" in US English.
QString grouped(qsizetype count)
{
    return QLocale().toString(qint64(count));
}

// Each value is both a bit position in the result of talliedKinds and the index passed to the
// tally's count. The mask is a quint8, so there is room for values 0 to 7.
enum TalliedKind { vinylKind, cdKind, tapeKind, listedKind };

// Returns one bit for each kind the copy belongs to. Format bits exclude one another, but the
// listed bit is added on top: a vinyl copy for sale gives 1 | 8 = 9 and counts under both. A copy
// of another format that is not for sale gives 0.
quint8 talliedKinds(const RecordItem &record)
{
    quint8 kinds = 0;
    switch (record.format()) {
    case MediaFormat::vinyl:
        kinds = 1 << vinylKind;
        break;
    case MediaFormat::cd:
        kinds = 1 << cdKind;
        break;
    case MediaFormat::cassette:
        kinds = 1 << tapeKind;
        break;
    default:
        break;
    }
    if (SalesActions::isListed(record))
        kinds |= 1 << listedKind;
    return kinds;
}

} // namespace

Sidebar::Sidebar(AppModel &model, QWidget *parent)
    : QScrollArea(parent)
    , m_model(model)
    , m_tally(talliedKinds)
{
    setObjectName(u"sidebar"_s);
    setAccessibleName(tr("Sidebar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto *content = new QWidget(this);
    content->setObjectName(u"sidebar-content"_s);
    // Grown by a new row, it paints what moved and the new part only.
    content->setAttribute(Qt::WA_StaticContents);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 18, 20, 18);
    stack->setSpacing(16);

    auto *summary = new QWidget(content);
    summary->setObjectName(u"sidebar-summary"_s);
    auto *summaryStack = new QVBoxLayout(summary);
    summaryStack->setContentsMargins(0, 0, 0, 0);
    summaryStack->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *heading = plainLabel(tr("Collection"), summary);
    QFont title2 = heading->font();
    title2.setPointSizeF(title2.pointSizeF() * 1.4);
    title2.setBold(true);
    heading->setFont(title2);
    m_total = plainLabel(QString(), summary);
    m_total->setObjectName(u"collection-summary-count"_s);
    m_total->setFont(title2);
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_total);
    summaryStack->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    m_vinyl = new MetricTile(tr("Vinyl"), QString(), u"record.circle"_s, summary);
    m_vinyl->setObjectName(u"metric-tile-vinyl"_s);
    m_cd = new MetricTile(tr("CD"), QString(), u"opticaldisc"_s, summary);
    m_cd->setObjectName(u"metric-tile-cd"_s);
    m_tape = new MetricTile(tr("Tape"), QString(), u"rectangle.stack"_s, summary);
    m_tape->setObjectName(u"metric-tile-tape"_s);
    grid->addWidget(m_vinyl, 0, 0);
    grid->addWidget(m_cd, 0, 1);
    grid->addWidget(m_tape, 1, 0);
    // The recorded value of every copy; clicking it shows the insights of all records.
    m_valueTile = new RecordedValueTile(model.currencyConversion(), CollectionInsights(), [this] {
        // Set before the workspace, as the insights row does with true, so the insights open with
        // the right scope.
        m_model.browse().setInsightsUseFilters(false);
        m_model.browse().setWorkspace(CollectionWorkspace::insights);
    }, summary);
    grid->addWidget(m_valueTile, 1, 1);
    // The result comes through this callback, so refresh only places a request and the tile keeps
    // its earlier value until then.
    m_valueWorker = new InsightsWorker(InsightsWorker::Sources::none,
        [this](const InsightsResult &result) { m_valueTile->setInsights(result.insights); }, this);
    summaryStack->addLayout(grid);

    stack->addWidget(summary);

    // The storage scopes, then the saved smart collections: choosing one
    // shows the collection workspace.
    stack->addWidget(new SmartCollectionsView(m_model, content));

    // The workspace rows: those with a count first, then the others.
    m_batches = workspaceRow(u"square.stack.3d.up"_s, tr("Batches"), u"sidebar-batches"_s,
        CollectionWorkspace::batches, &m_batchesCount, content);
    // A row's title sits in a child label and the button itself has no text, so assistive tools
    // need a name set here. Wantlist, Sales and Loans get theirs in refresh, because it includes
    // the count.
    m_batches->setAccessibleName(tr("Batches"));
    m_boxes = workspaceRow(u"shippingbox"_s, tr("Boxes & Shelves"), u"sidebar-boxes"_s, CollectionWorkspace::boxes,
        &m_boxesCount, content);
    m_boxes->setAccessibleName(tr("Boxes and Shelves"));
    m_wantlist = workspaceRow(u"heart.text.clipboard"_s, tr("Wantlist"), u"sidebar-wantlist"_s,
        CollectionWorkspace::wantlist, &m_wantlistCount, content);
    m_sales
        = workspaceRow(u"tag"_s, tr("Sales"), u"sidebar-sales"_s, CollectionWorkspace::sales, &m_salesCount, content);
    m_loans = workspaceRow(u"arrow.up.forward.circle"_s, tr("Loans"), u"sidebar-loans"_s, CollectionWorkspace::loans,
        &m_loansCount, content);
    // The row shows the insights of the current filters; the flag is set
    // before the workspace, so the insights never show the previous visit's.
    m_insights = workspaceRow(u"chart.bar"_s, tr("Collection Insights"), u"sidebar-insights"_s,
        CollectionWorkspace::insights, nullptr, content, [this] { m_model.browse().setInsightsUseFilters(true); });
    m_insights->setAccessibleName(tr("Collection Insights"));
    m_listening = workspaceRow(u"headphones"_s, tr("Listening"), u"sidebar-listening"_s,
        CollectionWorkspace::listening, nullptr, content);
    m_listening->setAccessibleName(tr("Listening, Play Next and Rediscovery"));
    m_artists = workspaceRow(
        u"person.2"_s, tr("Artists"), u"sidebar-artists"_s, CollectionWorkspace::artists, nullptr, content);
    m_artists->setAccessibleName(tr("Artists, owned albums and editions"));
    m_health = workspaceRow(u"checkmark.seal"_s, tr("Collection Health"), u"sidebar-health"_s,
        CollectionWorkspace::health, nullptr, content);
    m_health->setAccessibleName(tr("Collection Health"));
    // The order of this list is the order on screen; a row gets its place in the column only here.
    for (QPushButton *row : { m_batches, m_boxes, m_wantlist, m_sales, m_loans, m_insights, m_listening, m_artists,
             m_health })
        stack->addWidget(row);

    // The tools that open a sheet over the window; never highlighted.
    const auto toolRow = [&](QStringView symbol, const QString &title, const QString &name, auto signal) {
        auto *button = new QPushButton(symbolIcon(symbol), title, content);
        button->setObjectName(name);
        button->setAccessibleName(title);
        button->setFlat(true);
        button->setStyleSheet(u"text-align: left; padding-left: 8px;"_s);
        // Connects signal to signal: the click is passed on as the sidebar's own request, and
        // whoever listens opens the tool.
        connect(button, &QPushButton::clicked, this, signal);
        stack->addWidget(button);
    };
    toolRow(u"music.note.list", tr("Update Music Data"), u"music-review-button"_s, &Sidebar::musicReviewRequested);
    toolRow(u"shippingbox", tr("Box Planner"), u"box-planner-button"_s, &Sidebar::boxPlannerRequested);
    toolRow(u"arrow.clockwise", tr("Update Values"), u"bulk-values-open"_s, &Sidebar::valueReviewRequested);

    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);
    stack->addStretch(1);
    // The content goes in after its layout is set, as QScrollArea requires; the scroll area then
    // owns it.
    setWidget(content);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        // These members feed the figures below. The sales count has no member of its own here,
        // because it is tallied from the records.
        if (member == AppModel::Member::records || member == AppModel::Member::loans
            || member == AppModel::Member::wantlist || member == AppModel::Member::savedBoxes
            || member == AppModel::Member::batches)
            refresh();
    });
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        // The workspace can also change without a row click, for example through the value tile,
        // and the highlight must follow.
        if (member == BrowseState::Member::workspace)
            refresh();
    });
    refresh();
}

// Makes a checkable row that switches to the given workspace. With a non-null count it also
// creates a count label, stores it through that pointer and names it after the row, as in
// "sidebar-batches-count"; with null the row has no count. The optional before runs ahead of the
// switch, for state the workspace must find already set.
QPushButton *Sidebar::workspaceRow(const QString &symbol, const QString &title, const QString &name,
    CollectionWorkspace workspace, QLabel **count, QWidget *parent, const std::function<void()> &before)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(name);
    row->setFlat(true);
    row->setCheckable(true);
    row->setFixedHeight(32);
    // The shown workspace's row: the accent colour, faint, on rounded corners.
    const QColor accent = palette().color(QPalette::Highlight);
    // The accent is read once, when the row is made, and written into the style as numbers: (0,
    // 120, 215) becomes rgba(0, 120, 215, 36), about 14% opaque.
    row->setStyleSheet(u"QPushButton { border: none; border-radius: 5px; background: transparent; }"_s
        + u"QPushButton:checked { background: rgba(%1, %2, %3, 36); }"_s.arg(accent.red()).arg(accent.green()).arg(
            accent.blue()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(row);
    icon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    layout->addWidget(icon);
    layout->addWidget(plainLabel(title, row));
    layout->addStretch(1);
    if (count) {
        *count = plainLabel(QString(), row);
        (*count)->setObjectName(name + u"-count"_s);
        (*count)->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        (*count)->setForegroundRole(QPalette::PlaceholderText);
        layout->addWidget(*count);
    }
    // The workspace and before are captured by value, because the handler outlives this call.
    connect(row, &QPushButton::clicked, this, [this, workspace, before] {
        if (before)
            before();
        m_model.browse().setWorkspace(workspace);
        // The shown workspace's row stays highlighted when clicked again.
        refresh();
    });
    return row;
}

// Rereads all figures and sets every workspace row's highlight. It dereferences the tiles, rows
// and value worker without checks, so the constructor may call it only after making them all. It
// may run often and in any state, including again from the tally's callback, so it must stay free
// of effects that add up.
void Sidebar::refresh()
{
    // Every copy counts in the total; only these three formats have a tile.
    const QList<RecordItem> &records = m_model.records();
    // A bulk change is counted on a worker: until then the tiles and the total
    // stay those of the library counted last, together.
    m_tally.follow(records, this, [this] { refresh(); });
    const qsizetype vinyl = m_tally.count(vinylKind);
    const qsizetype cd = m_tally.count(cdKind);
    const qsizetype tape = m_tally.count(tapeKind);
    setTextInPlace(m_total, grouped(m_tally.total()));
    setAccessibleNameInPlace(m_total, tr("Collection, %1 copies").arg(grouped(m_tally.total())));
    m_vinyl->setContent(tr("Vinyl"), grouped(vinyl), u"record.circle"_s);
    m_cd->setContent(tr("CD"), grouped(cd), u"opticaldisc"_s);
    m_tape->setContent(tr("Tape"), grouped(tape), u"rectangle.stack"_s);
    // Tests whether both lists share the same storage, not whether their contents are equal, so a
    // mere workspace change costs no new valuation. Keeping the shared copy makes the test
    // reliable: an edit to the model's list has to detach to new storage, and the old storage
    // cannot be freed and reused while it is held here.
    if (!records.isSharedWith(m_valuedRecords)) {
        m_valuedRecords = records;
        m_valueWorker->request(
            InsightsWorker::insightScope(records, std::nullopt), Timestamp::now(m_model.clock()));
    }
    // Each row is checked exactly when its workspace is the current one, so at most one is
    // highlighted, and none for a workspace without a row. setChecked does not emit clicked, so
    // this cannot set off the rows' handlers.
    m_insights->setChecked(m_model.browse().workspace() == CollectionWorkspace::insights);

    const qsizetype wanted = m_model.wantlist().size();
    setTextInPlace(m_wantlistCount, grouped(wanted));
    setAccessibleNameInPlace(m_wantlist, tr("Wantlist, %1 wanted releases").arg(wanted));
    m_wantlist->setChecked(m_model.browse().workspace() == CollectionWorkspace::wantlist);

    // Comes from the same tally as the tiles, so during a background count it stays at the earlier
    // library's figure along with them.
    const qsizetype forSale = m_tally.count(listedKind);
    setTextInPlace(m_salesCount, grouped(forSale));
    setAccessibleNameInPlace(m_sales, tr("Sales, %1 copies for sale").arg(forSale));
    m_sales->setChecked(m_model.browse().workspace() == CollectionWorkspace::sales);
    const qsizetype lent = m_model.loanActions().activeLoanCount();
    setTextInPlace(m_loansCount, grouped(lent));
    setAccessibleNameInPlace(m_loans, tr("Loans, %1 active").arg(lent));
    m_loans->setChecked(m_model.browse().workspace() == CollectionWorkspace::loans);
    m_listening->setChecked(m_model.browse().workspace() == CollectionWorkspace::listening);
    m_health->setChecked(m_model.browse().workspace() == CollectionWorkspace::health);
    const qsizetype boxes = m_model.savedBoxes().size();
    setTextInPlace(m_boxesCount, grouped(boxes));
    m_boxes->setChecked(m_model.browse().workspace() == CollectionWorkspace::boxes);
    const qsizetype openBatches = m_model.batchActions().openBatchCount();
    setTextInPlace(m_batchesCount, grouped(openBatches));
    m_batches->setChecked(m_model.browse().workspace() == CollectionWorkspace::batches);
    m_artists->setChecked(m_model.browse().workspace() == CollectionWorkspace::artists);
}

} // namespace sleevebox
