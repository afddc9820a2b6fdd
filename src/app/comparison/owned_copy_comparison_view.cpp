/*
 * Shows several owned copies side by side in a dialog, one column per copy, drawn from a snapshot
 * kept in m_comparison. The open tab, the differences filter, the sale selection and the last
 * error live in members, so widgets can be thrown away and made again from them. rebuildColumns
 * replaces the column widgets, while refreshState just updates visibility, texts and enabled
 * states. Columns are built as they come into view: layoutColumns first works out m_columnWidth,
 * and buildVisibleColumns then uses it to find the columns inside the viewport. Model changes
 * leave the snapshot alone and make it stale until refresh() takes a new one.
 */
#include "app/comparison/owned_copy_comparison_view.h"

#include "app/boxes/storage_actions.h"
#include "app/browser/browse_state.h"
#include "app/comparison/comparison_actions.h"
#include "app/comparison/comparison_ui.h"
#include "app/covers/copy_photos_view.h"
#include "app/covers/cover_request.h"
#include "app/model/app_model.h"
#include "app/sales/bulk_sale_view.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/display_currency_amount.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/photo_pixels.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "core/lookup/edition_display_title.h"
#include "core/model/artist_name_preference.h"
#include "core/model/provider_sites.h"
#include "core/values/text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using namespace ComparisonUi;

constexpr int columnMargin = 20;
// The header and the field cells have fixed heights so that the same field sits at the same height
// in neighbouring columns, whatever the length of a title or value.
constexpr int headerHeight = 250;
constexpr int cellHeight = 76;

// Returns the label it was given so that calls can be nested. Inside clamped() it has to be the
// inner call, because clamped() measures the font as it is at that moment.
QLabel *small(QLabel *label)
{
    shrinkFont(label);
    return label;
}

// At most `lines` lines of the label's font; the whole text stays in the tooltip.
QLabel *clamped(QLabel *label, int lines)
{
    label->setWordWrap(true);
    // The limit is taken from the current font: with a line spacing of 16 and two lines it is 16 *
    // 2 + 2 = 34. The font and text must be final by now, since neither this height nor the
    // tooltip follows later changes.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    label->setToolTip(label->text());
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Just 1 takes the singular, so an empty list reads "0 recorded tracks".
QString plural(qsizetype n, const QString &one, const QString &many)
{
    return n == 1 ? one : many;
}

// Picks the fields that fieldCell() draws as an amount with a currency taken from the record; the
// others are shown as the text OwnedCopyFields::value gives. A field added here also needs a
// branch in fieldCell().
bool isAmount(OwnedCopyField field)
{
    return field == OwnedCopyField::value || field == OwnedCopyField::paid || field == OwnedCopyField::asking;
}

// The column's own widget, whose fixed width follows the window.
class ComparisonColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The 1-point separator along the right edge.
        QPainter painter(this);
        // Uses the palette's text colour at 15 percent opacity, so the line suits light and dark
        // themes alike.
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.15);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
    }
};

} // namespace

// These names do three jobs: the label of the tab button, its lowercased object name, and the text
// that tabFromString() matches. Changing one changes all of them.
QString OwnedCopyComparisonView::toString(Tab tab)
{
    switch (tab) {
    case Tab::overview:
        return u"Overview"_s;
    case Tab::tracks:
        return u"Tracks"_s;
    case Tab::photos:
        return u"Photos"_s;
    }
    return {};
}

// The inverse of toString(), found by comparing with each tab's name. The match is case-sensitive:
// "Tracks" gives the tracks tab, while "tracks" or an empty text gives nullopt.
std::optional<OwnedCopyComparisonView::Tab> OwnedCopyComparisonView::tabFromString(QStringView text)
{
    for (Tab tab : { Tab::overview, Tab::tracks, Tab::photos }) {
        if (text == toString(tab))
            return tab;
    }
    return std::nullopt;
}

// Shares the width left between the two side margins among one to three columns; more copies than
// three are reached by scrolling. With 940 available, two copies get (940 - 40) / 2 = 450 each,
// and five copies get 900 / 3 = 300, unless minimumColumnWidth is larger. The lower bound of 1
// also keeps an empty comparison from dividing by zero.
int OwnedCopyComparisonView::columnWidth(int available, qsizetype copies)
{
    const qsizetype shown = std::clamp<qsizetype>(copies, 1, 3);
    return std::max<int>(minimumColumnWidth, int((available - 2 * columnMargin) / shown));
}

// Keeps the order of allOwnedCopyFields and depends on the whole comparison, not on one record.
// Each overview column therefore gets the same list, which keeps its rows level with the others.
QList<OwnedCopyField> OwnedCopyComparisonView::shownFields(const OwnedCopyComparison &comparison, bool differencesOnly)
{
    QList<OwnedCopyField> fields;
    for (OwnedCopyField field : allOwnedCopyFields) {
        if (!differencesOnly || comparison.differingFields().contains(field))
            fields.append(field);
    }
    return fields;
}

// Decides whether a cell gets the button that opens the whole text: values shorter than
// readFullCharacters give nullopt, and a value of exactly that length already gets a tip. The
// namespace is spelled out because the class's own toString(Tab) hides the one for fields.
std::optional<QString> OwnedCopyComparisonView::readFullTip(OwnedCopyField field, const QString &value)
{
    if (Text::characterCount(value) < readFullCharacters)
        return std::nullopt;
    return tr("Read full ") + sleevebox::toString(field).toLower();
}

// Lays out the fixed parts from top to bottom: header, tabs and filter, stale warning, error line,
// scrolling columns, footer. The warning and the error line are made once and later shown or
// hidden by refreshState().
OwnedCopyComparisonView::OwnedCopyComparisonView(
    AppModel &model, const OwnedCopyComparison &comparison, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_comparison(comparison)
{
    setObjectName(u"owned-copy-comparison"_s);
    setWindowTitle(tr("Compare Your Copies"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(660, 520);
    resize(940, 720);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 16, 20, 12);
    header->addWidget(withSymbol(u"rectangle.split.2x1"_s, headline(tr("Compare Your Copies"), this, 1.25), this));
    m_count = secondary(QString(), this);
    m_count->setObjectName(u"comparison-copy-count"_s);
    header->addWidget(m_count);
    header->addStretch();
    m_done = new QPushButton(tr("Done"), this);
    m_done->setObjectName(u"comparison-done"_s);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. The other buttons made here turn it off for the same reason.
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(20, 10, 20, 10);
    auto *segments = new QWidget(this);
    segments->setObjectName(u"comparison-tabs"_s);
    segments->setAccessibleName(tr("Comparison"));
    segments->setFixedWidth(280);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    for (Tab tab : { Tab::overview, Tab::tracks, Tab::photos }) {
        auto *button = new QPushButton(toString(tab), segments);
        button->setObjectName(u"comparison-tab-"_s + toString(tab).toLower());
        button->setCheckable(true);
        button->setChecked(tab == m_tab);
        button->setAutoDefault(false);
        // The button id is the enum value. The click handler casts it back to a Tab, and setTab()
        // uses it to find the button, so the two must stay in step.
        m_tabs->addButton(button, int(tab));
        segmentRow->addWidget(button);
    }
    // idClicked comes from a user's click and not from setChecked(), so setTab() can check a
    // button without being called again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { setTab(Tab(id)); });
    controls->addWidget(segments);
    controls->addStretch();
    m_differencesBox = new QCheckBox(tr("Differences only"), this);
    m_differencesBox->setObjectName(u"comparison-differences-only"_s);
    // Unlike idClicked, toggled also fires when code changes the box, which is why
    // setDifferencesOnly() blocks signals while it syncs the box.
    connect(m_differencesBox, &QCheckBox::toggled, this, &OwnedCopyComparisonView::setDifferencesOnly);
    controls->addWidget(m_differencesBox);
    stack->addLayout(controls);

    m_warning = new QWidget(this);
    m_warning->setObjectName(u"comparison-stale-warning"_s);
    auto *warningRow = new QHBoxLayout(m_warning);
    warningRow->setContentsMargins(20, 4, 20, 4);
    warningRow->addWidget(withSymbol(u"exclamationmark.triangle"_s,
        text(tr("Copies changed or were removed. This comparison is a saved snapshot."), m_warning), m_warning));
    warningRow->addStretch();
    m_refresh = new QPushButton(tr("Refresh"), m_warning);
    m_refresh->setObjectName(u"comparison-refresh"_s);
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, &OwnedCopyComparisonView::refresh);
    warningRow->addWidget(m_refresh);
    stack->addWidget(m_warning);

    m_errorLabel = text(QString(), this);
    m_errorLabel->setObjectName(u"comparison-error"_s);
    m_errorLabel->setContentsMargins(20, 2, 20, 2);
    m_errorLabel->setWordWrap(true);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_errorLabel->setPalette(red);
    stack->addWidget(m_errorLabel);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"comparison-columns"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The host widget is sized by layoutColumns(). A resizable scroll area would fit it to the
    // viewport instead and override that size.
    m_scroll->setWidgetResizable(false);
    // With both bars shown all the time, the viewport's size does not depend on how large the
    // content is. Otherwise a bar that appears would narrow the viewport from which the column
    // width was just computed.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this,
        &OwnedCopyComparisonView::buildVisibleColumns);
    stack->addWidget(m_scroll, 1);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 14);
    m_footer = secondary(QString(), this);
    m_footer->setObjectName(u"comparison-sale-count"_s);
    footer->addWidget(m_footer);
    footer->addStretch();
    m_price = new QPushButton(symbolIcon(u"tag"), tr("Price Selected Copies"), this);
    m_price->setObjectName(u"comparison-price-copies"_s);
    m_price->setAccessibleName(tr("Price Selected Copies"));
    m_price->setAutoDefault(false);
    markProminent(m_price);
    connect(m_price, &QPushButton::clicked, this, &OwnedCopyComparisonView::priceSelectedCopies);
    footer->addWidget(m_price);
    stack->addLayout(footer);

    // A change of the records can make the snapshot stale or remove a copy, and a record change in
    // preparation blocks refreshing and pricing. Both need new enabled states but no new columns,
    // because the columns go on showing the snapshot.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::isPreparingRecordChange)
            refreshState();
    });
    // Has to come last: it ends in refreshState(), which touches the warning, error label, filter
    // box, footer and price button created above.
    rebuildColumns();
}

// Compares the snapshot with the model's present records on each call; nothing is cached, so the
// answer follows the model without any reset.
bool OwnedCopyComparisonView::isStale() const
{
    return !m_comparison.isCurrent(m_model.records());
}

// Choosing the open tab again returns early, which keeps the built columns and the scroll
// position. A real change rebuilds the columns; the sale selection survives because it is kept in
// m_saleIDs and not in the check boxes.
void OwnedCopyComparisonView::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    if (QAbstractButton *button = m_tabs->button(int(tab)); button && !button->isChecked())
        button->setChecked(true);
    rebuildColumns();
}

void OwnedCopyComparisonView::setDifferencesOnly(bool on)
{
    if (on == m_differencesOnly)
        return;
    m_differencesOnly = on;
    if (m_differencesBox->isChecked() != on) {
        const QSignalBlocker quiet(m_differencesBox);
        m_differencesBox->setChecked(on);
    }
    // The filter affects the overview alone. On another tab the new value is just stored, and it
    // takes effect when setTab() builds the overview again.
    if (m_tab == Tab::overview)
        rebuildColumns();
}

// Ids that are not in the comparison are ignored, so m_saleIDs stays a subset of the compared
// copies. A copy whose column is not built yet has no box here; copyHeader() reads m_saleIDs when
// it makes one.
void OwnedCopyComparisonView::setSaleSelected(const QUuid &id, bool on)
{
    bool compared = false;
    for (const RecordItem &record : m_comparison.records())
        compared = compared || record.id() == id;
    if (!compared)
        return;
    if (on)
        m_saleIDs.insert(id);
    else
        m_saleIDs.remove(id);
    // Only the box shows it: nothing is rebuilt under the click.
    if (QCheckBox *box = m_saleBoxes.value(id); box && box->isChecked() != on) {
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    refreshState();
}

// Takes a new snapshot for the ids compared so far. If none can be made, the old snapshot and its
// columns stay on screen and an error is shown.
void OwnedCopyComparisonView::refresh()
{
    QSet<QUuid> ids;
    for (const RecordItem &record : m_comparison.records())
        ids.insert(record.id());
    std::optional<OwnedCopyComparison> fresh = m_model.comparisons().ownedCopyComparison(ids);
    if (!fresh) {
        m_error = tr("Fewer than two compared copies remain in the collection.");
        refreshState();
        return;
    }
    m_comparison = *fresh;
    // The selection is cut down to copies that are still compared. If A and C were selected and
    // the new comparison holds A and B, just A remains, so the footer count and the pricing
    // request do not include a copy that is no longer there.
    QSet<QUuid> kept;
    for (const RecordItem &record : m_comparison.records()) {
        if (m_saleIDs.contains(record.id()))
            kept.insert(record.id());
    }
    m_saleIDs = kept;
    m_error.reset();
    rebuildColumns();
}

// Asks for a sale request from the snapshot and the selected ids at the moment of the click. The
// button is already disabled for a stale comparison, but the request can still come back empty,
// and then an error is shown in place of the sheet.
void OwnedCopyComparisonView::priceSelectedCopies()
{
    const std::optional<BulkSaleRequest> request = m_model.comparisons().comparisonSaleRequest(m_comparison, m_saleIDs);
    if (!request) {
        m_error = tr("The copies changed. Refresh the comparison before pricing.");
        refreshState();
        return;
    }
    // open() returns at once, so the sheet lives on the heap and deletes itself when closed. The
    // records come from the request and not from m_comparison.
    auto *sheet = new BulkSaleView(m_model, request->records, BulkSaleView::openingCurrency(m_model), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_saleSheet = sheet;
    sheet->open();
}

// The dialog closes only when the model reports that it opened the record; otherwise the
// comparison stays up.
void OwnedCopyComparisonView::openInCollection(const QUuid &id)
{
    if (m_model.browse().openRecordInCollection(id))
        accept();
}

void OwnedCopyComparisonView::showDetail(const QString &title, const QString &content)
{
    auto *sheet = new QDialog(this);
    sheet->setObjectName(u"comparison-detail"_s);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(title);
    sheet->setFixedSize(520, 360);
    auto *stack = new QVBoxLayout(sheet);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);
    auto *row = new QHBoxLayout;
    QLabel *heading = headline(title, sheet);
    heading->setObjectName(u"comparison-detail-title"_s);
    row->addWidget(heading);
    row->addStretch();
    auto *done = new QPushButton(tr("Done"), sheet);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, sheet, &QDialog::reject); // Escape does the same
    row->addWidget(done);
    stack->addLayout(row);
    auto *scroll = new QScrollArea(sheet);
    // Here the body does follow the viewport's width, so the wrapped text needs just vertical
    // scrolling inside the fixed-size sheet.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QLabel *body = selectable(text(content, scroll));
    body->setObjectName(u"comparison-detail-text"_s);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(body);
    stack->addWidget(scroll, 1);
    m_detailSheet = sheet;
    sheet->open();
}

void OwnedCopyComparisonView::openPhotos(const RecordItem &record, const QUuid &photoID)
{
    QDialog *sheet = CopyPhotosView::sheet(m_model, record, false, photoID, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_photoSheet = sheet;
    sheet->open();
}

// Gives null both for an index out of range and for a column that has not been scrolled into view
// yet.
QWidget *OwnedCopyComparisonView::column(qsizetype index) const
{
    return index >= 0 && index < m_columns.size() ? m_columns.at(index).data() : nullptr;
}

BulkSaleView *OwnedCopyComparisonView::saleSheet() const
{
    return m_saleSheet;
}

// Counts the columns that exist as widgets, which can be fewer than the compared copies while some
// are still out of view.
qsizetype OwnedCopyComparisonView::builtColumnCount() const
{
    return std::count_if(m_columns.cbegin(), m_columns.cend(), [](const QPointer<QWidget> &c) { return !c.isNull(); });
}

// Starts the columns again from the members. m_columns gets one empty slot per copy, and the box
// and button lists are cleared because their widgets go away with the old host.
void OwnedCopyComparisonView::rebuildColumns()
{
    m_saleBoxes.clear();
    m_openButtons.clear();
    m_columns = QList<QPointer<QWidget>>(m_comparison.records().size());
    // A new host for every tab: its scroll position starts at the top left.
    m_host = new QWidget;
    m_host->setObjectName(u"comparison-columns-host"_s);
    // The scroll area owns its widget and deletes the previous host here. It also moves its bars
    // back to 0, which can run buildVisibleColumns() through valueChanged before this call
    // returns, so m_columns and m_host must already be the new ones.
    m_scroll->setWidget(m_host);
    m_count->setText(QString::number(m_comparison.records().size()) + tr(" copies"));
    // The order matters: layoutColumns() sets m_columnWidth, which buildVisibleColumns() needs for
    // placing and building columns.
    layoutColumns();
    buildVisibleColumns();
    refreshState();
}

// Works in two passes: it measures the built columns, then gives them all one height so the
// separators run to the bottom. With a 900 by 400 viewport and two columns 600 and 700 high, each
// is 430 wide, the host becomes 900 by 720, and both columns end up 700 high.
void OwnedCopyComparisonView::layoutColumns()
{
    if (!m_host)
        return;
    m_columnWidth = columnWidth(m_scroll->viewport()->width(), m_comparison.records().size());
    int height = 0;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        QWidget *built = m_columns.at(i);
        if (!built)
            continue;
        built->setFixedWidth(m_columnWidth);
        // Wrapped labels grow taller as a column gets narrower, so the height is asked for at this
        // width where the layout supports it.
        const int h = built->hasHeightForWidth() ? built->heightForWidth(m_columnWidth) : built->sizeHint().height();
        built->setGeometry(columnMargin + int(i) * m_columnWidth, 0, m_columnWidth, h);
        height = std::max(height, h);
    }
    // Columns not built yet are counted too. Their space is what lets the user scroll to them and
    // so have them built.
    const int width = 2 * columnMargin + int(m_columns.size()) * m_columnWidth;
    m_host->resize(std::max(width, m_scroll->viewport()->width()),
        std::max(height + columnMargin, m_scroll->viewport()->height()));
    for (const QPointer<QWidget> &built : std::as_const(m_columns)) {
        if (built)
            built->setFixedHeight(m_host->height() - columnMargin);
    }
}

void OwnedCopyComparisonView::buildVisibleColumns()
{
    if (!m_host)
        return;
    // Columns are made as they scroll into view.
    const int left = m_scroll->horizontalScrollBar()->value();
    const int right = left + m_scroll->viewport()->width();
    bool built = false;
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        const int x = columnMargin + int(i) * m_columnWidth;
        // Skips columns that exist or lie wholly outside the viewport; one that shows even partly
        // is built. With 300-wide columns and a 940-wide viewport at scroll position 0, the
        // columns start at 20, 320, 620 and 920, so the fourth is built as well.
        if (m_columns.at(i) || x + m_columnWidth <= left || x >= right)
            continue;
        QWidget *made = buildColumn(i);
        made->show();
        m_columns[i] = made;
        built = true;
    }
    // New columns have no position yet and may be taller than the others, so all are laid out
    // again. refreshState() then applies the stale and removed-copy rules to the boxes and buttons
    // just made.
    if (built) {
        layoutColumns();
        refreshState();
    }
}

QWidget *OwnedCopyComparisonView::buildColumn(qsizetype index)
{
    const RecordItem &record = m_comparison.records().at(index);
    auto *column = new ComparisonColumn(m_host);
    column->setObjectName(u"comparison-column-"_s + QString::number(index));
    auto *stack = new QVBoxLayout(column);
    // The right margin of 1 keeps child widgets off the strip where ComparisonColumn paints its
    // separator.
    stack->setContentsMargins(0, 0, 1, 0);
    stack->setSpacing(0);
    stack->addWidget(copyHeader(record, index, column));
    stack->addWidget(divider(column));
    switch (m_tab) {
    case Tab::overview: {
        const QList<OwnedCopyField> fields = shownFields(m_comparison, m_differencesOnly);
        if (fields.isEmpty()) {
            QLabel *none = secondary(tr("No recorded differences"), column);
            none->setObjectName(u"comparison-no-differences"_s);
            none->setContentsMargins(16, 16, 16, 16);
            stack->addWidget(none);
        }
        for (OwnedCopyField field : fields)
            stack->addWidget(fieldCell(field, record, column));
        break;
    }
    case Tab::tracks:
        stack->addWidget(tracks(record, column));
        break;
    case Tab::photos:
        // The 32 stands for the 16-wide margins that photos() sets on its left and right.
        stack->addWidget(photos(record, m_columnWidth - 32, column));
        break;
    }
    // Takes up the extra height when layoutColumns() stretches this column to match a taller one,
    // so the content stays at the top.
    stack->addStretch();
    return column;
}

// Besides building the top of a column, this registers its open button and sale box in
// m_openButtons and m_saleBoxes, through which refreshState() and setSaleSelected() reach them
// later.
QWidget *OwnedCopyComparisonView::copyHeader(const RecordItem &record, qsizetype index, QWidget *parent)
{
    auto *head = new QWidget(parent);
    head->setFixedHeight(headerHeight);
    auto *stack = new QVBoxLayout(head);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->addWidget(headline(tr("Copy ") + QString::number(index + 1), head));
    first->addStretch();
    const QString idText = Text::uuidString(record.id());
    QLabel *shortID = small(secondary(idText.left(8), head));
    QFont mono = shortID->font();
    // The style hint makes Qt look for a fixed-width font on systems that have no family called
    // "monospace".
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(u"monospace"_s);
    shortID->setFont(mono);
    shortID->setToolTip(idText);
    first->addWidget(shortID);
    stack->addLayout(first);

    auto *identity = new QHBoxLayout;
    identity->setSpacing(12);
    CoverFrameStyle style;
    style.placeholderSize = 28;
    identity->addWidget(CoverView::square(m_model, CoverRequest::of(record), 64, style, head), 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(clamped(headline(editionDisplayTitle(record), head), 2));
    names->addWidget(clamped(text(ArtistNamePreference::effectiveArtistName(record), head), 2));
    names->addStretch();
    identity->addLayout(names, 1);
    auto *identityBox = new QWidget(head);
    identityBox->setFixedHeight(80);
    identityBox->setLayout(identity);
    identity->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(identityBox);

    const QString place = m_model.storageActions().physicalAddress(record).value_or(record.location());
    QLabel *location = clamped(small(text(place, head)), 2);
    location->setObjectName(u"compare-location-"_s + QString::number(index));
    location->setFixedHeight(32);
    stack->addWidget(location);

    auto *open = new QPushButton(symbolIcon(u"arrow.up.forward.square"), tr("Open in Collection"), head);
    open->setObjectName(u"compare-open-"_s + QString::number(index));
    open->setAutoDefault(false);
    // refreshState() reads this id back to disable the button once the copy has left the
    // collection.
    open->setProperty("recordID", record.id());
    connect(open, &QPushButton::clicked, this, [this, id = record.id()] { openInCollection(id); });
    m_openButtons.append(open);
    stack->addWidget(open, 0, Qt::AlignLeft);

    auto *sale = new QCheckBox(tr("Select for sale"), head);
    sale->setObjectName(u"compare-sale-"_s + QString::number(index));
    sale->setAccessibleName(tr("Select copy ") + QString::number(index + 1) + tr(" for sale"));
    // Set before the connection is made, so restoring a stored selection does not call
    // setSaleSelected() while the column is still being built.
    sale->setChecked(m_saleIDs.contains(record.id()));
    connect(sale, &QCheckBox::toggled, this, [this, id = record.id()](bool on) { setSaleSelected(id, on); });
    m_saleBoxes.insert(record.id(), sale);
    stack->addWidget(sale);

    QLabel *link = nullptr;
    // A positive Discogs id wins and leads to that release's page, so 1234 gives the path
    // "release/1234". A missing, zero or negative id falls back to the record's own source
    // address, and if sourceLink() returns null the row is left out.
    if (record.discogsReleaseID() && *record.discogsReleaseID() > 0) {
        const QUrl page = ProviderSites::page(
            ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(*record.discogsReleaseID()));
        link = sourceLink(page, tr("Data provided by Discogs"), head);
    } else {
        link = sourceLink(record.sourceURL(), tr("Linked release"), head);
    }
    if (link) {
        small(link);
        link->setObjectName(u"compare-link-"_s + QString::number(index));
        stack->addWidget(link);
    }
    stack->addStretch();
    return head;
}

// Builds one row of the overview: the field's name, a mark if the copies differ, a button for long
// values, and the value itself. The fixed height is what limits the text to two lines, with the
// rest in the tooltip or the detail sheet.
QWidget *OwnedCopyComparisonView::fieldCell(OwnedCopyField field, const RecordItem &record, QWidget *parent)
{
    auto *cell = new QFrame(parent);
    const QString key = sleevebox::toString(field);
    cell->setObjectName(u"compare-cell-"_s + key);
    cell->setFixedHeight(cellHeight);
    const bool differs = m_comparison.differingFields().contains(field);
    if (differs) {
        cell->setProperty("differs", true);
        // The rule names this cell because QLabel is itself a QFrame: a bare QFrame selector would
        // tint the labels inside once more. An alpha of 15 out of 255 is about 6 percent.
        cell->setStyleSheet(u"QFrame#%1 { background: rgba(10, 132, 255, 15); }"_s.arg(cell->objectName()));
    }
    auto *outer = new QVBoxLayout(cell);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *stack = new QVBoxLayout;
    stack->setContentsMargins(16, 10, 16, 10);
    stack->setSpacing(5);
    outer->addLayout(stack, 1);
    outer->addWidget(divider(cell));

    const QString value = OwnedCopyFields::value(field, record);
    auto *first = new QHBoxLayout;
    first->addWidget(small(secondary(key, cell)));
    first->addStretch();
    if (differs) {
        auto *mark = new QLabel(cell);
        mark->setObjectName(u"compare-different"_s);
        const QIcon icon = symbolIcon(u"arrow.left.arrow.right");
        if (!icon.isNull())
            mark->setPixmap(icon.pixmap(12, 12));
        else
            mark->setText(u"\u21C4"_s);
        mark->setToolTip(tr("Different recorded values"));
        mark->setAccessibleName(tr("Different recorded values"));
        first->addWidget(mark);
    }
    if (const std::optional<QString> tip = readFullTip(field, value)) {
        auto *more = new QPushButton(symbolIcon(u"ellipsis"), QString(), cell);
        if (more->icon().isNull())
            more->setText(u"\u2026"_s);
        more->setObjectName(u"compare-read-full"_s);
        more->setFlat(true);
        more->setAutoDefault(false);
        more->setToolTip(*tip);
        more->setAccessibleName(*tip);
        // The name and value are captured as copies, since the local strings are gone by the time
        // the button is clicked.
        connect(more, &QPushButton::clicked, this, [this, key, value] { showDetail(key, value); });
        first->addWidget(more);
    }
    stack->addLayout(first);

    if (isAmount(field)) {
        std::optional<Decimal> amount;
        QString currency;
        if (field == OwnedCopyField::value) {
            amount = record.value().bestValue();
            currency = record.value().currency;
        } else if (field == OwnedCopyField::paid) {
            amount = record.purchasePrice();
            currency = record.effectivePurchaseCurrency();
        } else if (record.saleListing()) {
            amount = record.saleListing()->askingPrice;
            currency = record.saleListing()->currency;
        }
        auto *shown = new DisplayCurrencyAmount(m_model.currencyConversion(), amount, currency, u"-"_s, cell);
        shown->setObjectName(u"compare-value"_s);
        stack->addWidget(shown);
    } else {
        QLabel *shown = clamped(selectable(text(value.isEmpty() ? tr("Not provided") : value, cell)), 2);
        shown->setObjectName(u"compare-value"_s);
        // Replaces the tooltip from clamped(), which would repeat "Not provided" for an empty
        // value; an empty tooltip shows nothing.
        shown->setToolTip(value);
        stack->addWidget(shown);
    }
    stack->addStretch();
    return cell;
}

QWidget *OwnedCopyComparisonView::tracks(const RecordItem &record, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"compare-tracks"_s);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    const QList<RecordTrack> &list = record.music().tracks();
    // Headings are left out of the count but keep their place in the list. For a heading followed
    // by two tracks the count is 2, while the last track has offset 2.
    const qsizetype n = std::count_if(list.cbegin(), list.cend(), [](const RecordTrack &t) { return !t.isHeading; });
    QLabel *count = headline(QString::number(n) + tr(" recorded ") + plural(n, tr("track"), tr("tracks")), box);
    count->setObjectName(u"compare-track-count"_s);
    stack->addWidget(count);
    stack->addWidget(caption(record.music().provenanceSummary(), box));
    // At most one notice appears: metadata from another release takes precedence over the remark
    // that the lists cannot be fully compared.
    if (!record.music().belongs(record)) {
        QWidget *warning = withSymbol(
            u"exclamationmark.triangle"_s, text(tr("Track metadata belongs to another linked release"), box), box);
        warning->setObjectName(u"compare-tracks-other-release"_s);
        stack->addWidget(warning);
    } else if (!m_comparison.trackListsComparable()) {
        QLabel *incomplete = secondary(tr("Track comparison incomplete"), box);
        incomplete->setObjectName(u"compare-tracks-incomplete"_s);
        stack->addWidget(incomplete);
    }
    // The offsets refer to the full list, headings included, so the loop below must not skip or
    // filter entries. A record without an entry gets an empty set and no marks.
    const QSet<qsizetype> marked = m_comparison.additionalTrackOffsets().value(record.id());
    for (qsizetype offset = 0; offset < list.size(); ++offset) {
        const RecordTrack &track = list.at(offset);
        auto *row = new QWidget(box);
        row->setObjectName(u"compare-track-"_s + QString::number(offset));
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        // A track on disc 1 at position 3 reads "1.3" followed by its title; a heading shows its
        // title alone.
        QLabel *title = track.isHeading
            ? headline(track.title, row)
            : text(QString::number(track.disc) + u'.' + track.position + u"  "_s + track.title, row);
        title->setWordWrap(true);
        lines->addWidget(title);
        if (const QString duration = track.durationText(); !duration.isEmpty()) {
            QLabel *time = small(secondary(duration, row));
            QFont digits = time->font();
            digits.setFamily(u"monospace"_s);
            digits.setStyleHint(QFont::Monospace);
            time->setFont(digits);
            lines->addWidget(time);
        }
        if (!track.isHeading && marked.contains(offset)) {
            QWidget *mark = withSymbol(u"plus.circle"_s, small(text(tr("Not on every compared track list"), row)), row);
            mark->setObjectName(u"compare-track-extra"_s);
            lines->addWidget(mark);
        }
        stack->addWidget(row);
        stack->addWidget(divider(box));
    }
    return box;
}

QWidget *OwnedCopyComparisonView::photos(const RecordItem &record, int width, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(u"compare-photos"_s);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    const QList<RecordPhoto> &list = record.photos();
    const qsizetype n = list.size();
    QLabel *count = headline(QString::number(n) + tr(" copy ") + plural(n, tr("photo"), tr("photos")), box);
    count->setObjectName(u"compare-photo-count"_s);
    stack->addWidget(count);
    if (list.isEmpty())
        stack->addWidget(secondary(tr("No copy photos"), box));
    for (const RecordPhoto &photo : list) {
        auto *button = new QPushButton(box);
        button->setObjectName(u"compare-photo-"_s + Text::uuidString(photo.id));
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setToolTip(tr("Open saved photos and zoom"));
        button->setAccessibleName(sleevebox::toString(photo.category));
        auto *face = new QVBoxLayout(button);
        face->setContentsMargins(0, 0, 0, 0);
        face->setSpacing(6);
        auto *pixels = new PhotoPixels(button);
        pixels->setObjectName(u"compare-photo-pixels"_s);
        pixels->setFixedSize(width, 180);
        // The picture and labels lie on top of the button, so they let mouse events through;
        // otherwise a click on them would not reach it.
        pixels->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Decoded on the pool at the size shown: a wall of photos never holds
        // up the window, nor is it scaled on each paint.
        pixels->setPhotoInBackground(photo.data, pixels->size());
        face->addWidget(pixels);
        QLabel *category = headline(sleevebox::toString(photo.category), button);
        category->setAttribute(Qt::WA_TransparentForMouseEvents);
        face->addWidget(category);
        // The height is added up by hand because a push button's size hint comes from its own text
        // and icon, not from a layout inside it. With a category label 17 high this is 180 + 6 +
        // 17 = 203, and a caption limited to 44 adds 6 + 44, making 253.
        int height = 180 + 6 + category->sizeHint().height();
        if (!photo.caption.isEmpty()) {
            QLabel *caption = clamped(small(text(photo.caption, button)), 3);
            caption->setAttribute(Qt::WA_TransparentForMouseEvents);
            face->addWidget(caption);
            height += 6 + caption->maximumHeight();
        }
        button->setFixedSize(width, height);
        // The record and photo id are copied into the handler, because both references point into
        // m_comparison, which refresh() replaces.
        connect(button, &QPushButton::clicked, this, [this, record, id = photo.id] { openPhotos(record, id); });
        stack->addWidget(button);
    }
    return box;
}

// Brings the visible state in line with the members and the model. It works everything out afresh
// and builds no columns, so it can be called after any change, in any order.
void OwnedCopyComparisonView::refreshState()
{
    const bool stale = isStale();
    const bool preparing = m_model.isPreparingRecordChange();
    m_warning->setVisible(stale);
    m_refresh->setEnabled(!preparing);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_differencesBox->setVisible(m_tab == Tab::overview);
    for (const QPointer<QCheckBox> &box : std::as_const(m_saleBoxes)) {
        if (box)
            box->setEnabled(!stale);
    }
    // Opening depends on whether that one copy still exists, not on staleness: after one of three
    // copies is removed, the other two can still be opened from the old snapshot.
    QSet<QUuid> present;
    for (const RecordItem &record : m_model.records())
        present.insert(record.id());
    for (const QPointer<QPushButton> &open : std::as_const(m_openButtons)) {
        if (open)
            open->setEnabled(present.contains(open->property("recordID").toUuid()));
    }
    m_footer->setText(QString::number(m_saleIDs.size()) + tr(" selected for sale"));
    // Pricing needs at least one selected copy, a current snapshot and no record change in
    // preparation; if one of these fails, the button is off.
    m_price->setEnabled(!m_saleIDs.isEmpty() && !stale && !preparing);
}

void OwnedCopyComparisonView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The new width changes m_columnWidth first; after that more columns may lie inside the
    // viewport and need building.
    layoutColumns();
    buildVisibleColumns();
}

// The constructor's pass ran before the window's layout had given the viewport its real size, so
// widths and visible columns are worked out again on showing.
void OwnedCopyComparisonView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    layoutColumns();
    buildVisibleColumns();
}

} // namespace sleevebox
