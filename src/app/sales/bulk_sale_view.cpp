/*
 * Runs the dialog that lists several records for sale, in three pages: settings, preview and
 * saved. The settings form a price rule, preparePreview() applies it to each record and fills the
 * rows model, and the user then edits prices and ticks there. Edits come back through rowsEdited()
 * to refresh(), which redraws the dialog from the members and input fields. entries() turns the
 * ticked rows into listings, and the count, total, validity check and save all start from it. A
 * successful save fills m_savedRecords, which is what brings up the last page.
 */
#include "app/sales/bulk_sale_view.h"

#include "app/widgets/currency_rate_status.h"
#include "app/exports/markdown_export_view.h"
#include "app/model/app_model.h"
#include "app/currency/currency_conversion.h"
#include "app/sales/sales_actions.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/menu_field.h"
#include "core/base/clock.h"
#include "core/currency/currency_format.h"
#include "core/library/wanted_release.h"
#include "core/values/currency_codes.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

namespace {

// A marketplace value older than this is shown as a stored estimate.
constexpr double staleValueSeconds = 21'600;

// Starts hidden; refresh() decides when the line is shown.
QLabel *redLine(const QString &name, QWidget *parent)
{
    QLabel *label = SalesUi::coloured(name, Qt::red, parent);
    label->hide();
    return label;
}

} // namespace

BulkSaleRowsModel::BulkSaleRowsModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Replaces all rows and drops any edits made in them. It does not emit rowsEdited(), so the caller
// has to refresh the dialog itself.
void BulkSaleRowsModel::setRows(const QList<BulkSaleRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int BulkSaleRowsModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BulkSaleRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BulkSaleRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Include:
        return tr("Include");
    case Record:
        return tr("Record");
    case Value:
        return tr("Original value");
    case Asking:
        return tr("Asking price");
    default:
        return {};
    }
}

QVariant BulkSaleRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const BulkSaleRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case Include:
        if (role == Qt::CheckStateRole)
            return row.included ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return QString(tr("Include ") + row.record.title());
        return {};
    case Record:
        // Three lines of text: title, artist and status. The dialog sets the row height to match,
        // so another line here needs a taller row there.
        if (role == Qt::DisplayRole)
            return QString(row.record.title() + u'\n' + row.record.artist() + u'\n' + row.status);
        return {};
    case Value:
        if (role == Qt::DisplayRole) {
            const std::optional<Decimal> best = row.record.value().bestValue();
            return best ? CurrencyFormat::amount(*best, row.record.value().currency) : tr("Missing value");
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Asking:
        // A kept listing shows its own price in its own currency, which may differ from the one
        // chosen in the dialog; `amount` is never filled for such a row. This test must come
        // before the general one below.
        if (role == Qt::DisplayRole && row.preserved) {
            const auto &listing = row.record.saleListing();
            return listing && listing->askingPrice ? CurrencyFormat::amount(*listing->askingPrice, listing->currency)
                                                   : tr("Not set");
        }
        // The text is shown exactly as typed, even when it is no valid price; entries() parses it
        // later and invalidPrices() reports it.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return row.amount;
        if (role == Qt::AccessibleTextRole)
            return QString(tr("Asking price for ") + row.record.title());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags BulkSaleRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const BulkSaleRow &row = m_rows.at(index.row());
    // Without flags the view draws the row as disabled and offers neither tick nor editor.
    if (row.preserved)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (index.column() == Include)
        result |= Qt::ItemIsUserCheckable;
    // Price cells stay editable in rows that are not ticked, so a price can be entered first and
    // the copy selected afterwards.
    if (index.column() == Asking)
        result |= Qt::ItemIsEditable | Qt::ItemIsSelectable;
    return result;
}

bool BulkSaleRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Flags bind the views but not direct callers, so kept rows are refused here as well.
    if (!index.isValid() || m_rows.at(index.row()).preserved)
        return false;
    BulkSaleRow &row = m_rows[index.row()];
    if (index.column() == Include && role == Qt::CheckStateRole)
        row.included = value.toInt() == Qt::Checked;
    else if (index.column() == Asking && role == Qt::EditRole)
        row.amount = value.toString();
    else
        return false;
    // dataChanged() repaints the cell, while rowsEdited() makes the dialog recompute total,
    // validity and the save button.
    Q_EMIT dataChanged(index, index, { role });
    Q_EMIT rowsEdited();
    return true;
}

QString BulkSaleView::openingCurrency(AppModel &model)
{
    CurrencyConversion &conversion = model.currencyConversion();
    // With conversion switched on, the dialog opens in the conversion currency, otherwise in the
    // default currency for paid prices.
    return conversion.enabled() ? conversion.currency() : model.defaultPaidCurrency();
}

// Builds all three pages at once and keeps them in the stack; refresh() later switches between
// them. `records` is a snapshot from the moment of opening, and m_startedAt is the time given to
// listings dated today.
BulkSaleView::BulkSaleView(
    AppModel &model, const QList<RecordItem> &records, const QString &currency, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_records(records)
    , m_currency(currency)
    , m_startedAt(Timestamp::now(model.clock()))
{
    setObjectName(u"bulk-sale"_s);
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 490);
    m_rows = new BulkSaleRowsModel(this);
    connect(m_rows, &BulkSaleRowsModel::rowsEdited, this, &BulkSaleView::refresh);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"tag").pixmap(22, 22));
    header->addWidget(icon);
    header->addWidget(SalesUi::title(tr("List Records for Sale"), 1.4, this));
    header->addStretch(1);
    header->addWidget(named(SalesUi::secondary(SalesUi::counted(records.size(), tr("copy"), tr("copies")), this, false),
        u"bulk-sale-count"_s));
    stack->addLayout(header);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    stack->addWidget(line);
    m_pages = new QStackedWidget(this);
    stack->addWidget(m_pages, 1);

    // Settings page.
    auto *settings = new QWidget(m_pages);
    auto *settingsStack = new QVBoxLayout(settings);
    settingsStack->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    QLabel *ruleLabel = SalesUi::label(tr("Price rule"), settings);
    ruleLabel->setFixedWidth(120);
    grid->addWidget(ruleLabel, 0, 0);
    m_ruleMenu = named(new FullWidthMenu(settings), u"bulk-sale-rule"_s, tr("Price rule"));
    grid->addWidget(m_ruleMenu, 0, 1);
    m_amountLabel = SalesUi::label({}, settings);
    grid->addWidget(m_amountLabel, 1, 0);
    auto *amountRow = new QHBoxLayout;
    m_amount = named(new QLineEdit(u"80"_s, settings), u"bulk-sale-amount"_s);
    m_amount->setFixedWidth(100);
    m_amountUnit = SalesUi::secondary({}, settings, false);
    amountRow->addWidget(m_amount);
    amountRow->addWidget(m_amountUnit);
    amountRow->addStretch(1);
    grid->addLayout(amountRow, 1, 1);
    grid->addWidget(SalesUi::label(tr("Currency"), settings), 2, 0);
    m_currencyMenu = named(new FullWidthMenu(settings), u"bulk-sale-currency"_s, tr("Currency"));
    m_currencyMenu->setFixedWidth(120);
    m_currencyMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_currencyMenu, 2, 1, Qt::AlignLeft);
    grid->addWidget(SalesUi::label(tr("Round to nearest"), settings), 3, 0);
    m_roundingMenu = named(new FullWidthMenu(settings), u"bulk-sale-rounding"_s, tr("Round to nearest"));
    m_roundingMenu->setFixedWidth(120);
    m_roundingMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(m_roundingMenu, 3, 1, Qt::AlignLeft);
    grid->addWidget(SalesUi::label(tr("Minimum price"), settings), 4, 0);
    auto *minimumRow = new QHBoxLayout;
    m_minimum = named(new QLineEdit(u"0"_s, settings), u"bulk-sale-minimum"_s, tr("Minimum price"));
    m_minimum->setPlaceholderText(tr("Minimum price"));
    m_minimum->setFixedWidth(100);
    m_minimumUnit = SalesUi::secondary({}, settings, false);
    minimumRow->addWidget(m_minimum);
    minimumRow->addWidget(m_minimumUnit);
    minimumRow->addStretch(1);
    grid->addLayout(minimumRow, 4, 1);
    m_preserve = named(new QCheckBox(tr("Keep existing listings unchanged"), settings), u"bulk-sale-preserve"_s,
        tr("Keep existing listings unchanged"));
    m_preserve->setChecked(true);
    grid->addWidget(m_preserve, 5, 1);
    grid->addWidget(SalesUi::label(tr("Listed date"), settings), 6, 0);
    m_date = named(new QDateEdit(model.clock().now().toLocalTime().date(), settings), u"bulk-sale-date"_s,
        tr("Listed date"));
    m_date->setCalendarPopup(true);
    // A listing cannot be dated after the day on which the dialog was opened.
    m_date->setMaximumDate(model.clock().now().toLocalTime().date());
    grid->addWidget(m_date, 6, 1, Qt::AlignLeft);
    grid->addWidget(SalesUi::label(tr("Channel"), settings), 7, 0);
    m_channel = named(new QLineEdit(settings), u"bulk-sale-channel"_s, tr("Channel"));
    m_channel->setPlaceholderText(tr("Channel"));
    grid->addWidget(m_channel, 7, 1);
    grid->addWidget(SalesUi::label(tr("Notes"), settings), 8, 0);
    m_notes = named(new QLineEdit(settings), u"bulk-sale-notes"_s, tr("Notes"));
    m_notes->setPlaceholderText(tr("Notes"));
    grid->addWidget(m_notes, 8, 1);
    m_rateStatus = new CurrencyRateStatus(model.currencyConversion(), settings);
    grid->addWidget(m_rateStatus, 9, 1);
    grid->setColumnStretch(1, 1);
    settingsStack->addLayout(grid);
    settingsStack->addStretch(1);
    auto *settingsButtons = new QHBoxLayout;
    auto *cancel = named(new QPushButton(tr("Cancel"), settings), u"bulk-sale-cancel"_s, tr("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &BulkSaleView::reject);
    m_previewButton = named(new QPushButton(tr("Preview Prices"), settings), u"bulk-sale-preview"_s,
        tr("Preview Prices"));
    m_previewButton->setDefault(true);
    connect(m_previewButton, &QPushButton::clicked, this, &BulkSaleView::preparePreview);
    settingsButtons->addWidget(cancel);
    settingsButtons->addStretch(1);
    settingsButtons->addWidget(m_previewButton);
    settingsStack->addLayout(settingsButtons);
    m_pages->addWidget(settings);

    // Preview page.
    auto *preview = new QWidget(m_pages);
    auto *previewStack = new QVBoxLayout(preview);
    previewStack->setContentsMargins(0, 0, 0, 0);
    previewStack->setSpacing(12);
    m_previewHeading = SalesUi::title({}, 1.0, preview);
    previewStack->addWidget(m_previewHeading);
    m_rateNoteLine = named(SalesUi::secondary({}, preview), u"bulk-sale-rate-note"_s);
    m_rateNoteLine->setWordWrap(true);
    previewStack->addWidget(m_rateNoteLine);
    m_table = named(new QTableView(preview), u"bulk-sale-rows"_s, tr("Preview"));
    m_table->setModel(m_rows);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setWordWrap(true);
    // A single click or a key press opens the price editor, without a double click.
    m_table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(BulkSaleRowsModel::Record, QHeaderView::Stretch);
    m_table->setColumnWidth(BulkSaleRowsModel::Include, 60);
    m_table->setColumnWidth(BulkSaleRowsModel::Value, 125);
    m_table->setColumnWidth(BulkSaleRowsModel::Asking, 110);
    // Room for the three lines of the Record column plus 12 pixels: with a line spacing of 16 a
    // row is 3 * 16 + 12 = 60 pixels high.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().lineSpacing() * 3 + 12);
    previewStack->addWidget(m_table, 1);
    m_summary = named(SalesUi::title({}, 1.0, preview), u"bulk-sale-summary"_s);
    previewStack->addWidget(m_summary);
    m_invalidLine = redLine(u"bulk-sale-invalid"_s, preview);
    // The text never changes, so it is set once here and refresh() just shows or hides the line.
    m_invalidLine->setText(tr("Enter a valid price for every included copy, or deselect it."));
    previewStack->addWidget(m_invalidLine);
    m_errorLine = redLine(u"bulk-sale-error"_s, preview);
    previewStack->addWidget(m_errorLine);
    auto *previewButtons = new QHBoxLayout;
    auto *cancel2 = named(new QPushButton(tr("Cancel"), preview), u"bulk-sale-cancel-preview"_s, tr("Cancel"));
    connect(cancel2, &QPushButton::clicked, this, &BulkSaleView::reject);
    auto *backButton = named(new QPushButton(tr("Back"), preview), u"bulk-sale-back"_s, tr("Back"));
    connect(backButton, &QPushButton::clicked, this, &BulkSaleView::back);
    m_saveButton = named(new QPushButton(preview), u"bulk-sale-save"_s);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &BulkSaleView::save);
    previewButtons->addWidget(cancel2);
    previewButtons->addWidget(backButton);
    previewButtons->addStretch(1);
    previewButtons->addWidget(m_saveButton);
    previewStack->addLayout(previewButtons);
    m_pages->addWidget(preview);

    // Saved page.
    auto *saved = new QWidget(m_pages);
    auto *savedStack = new QVBoxLayout(saved);
    m_savedLine = named(SalesUi::title({}, 1.0, saved), u"bulk-sale-saved"_s);
    savedStack->addWidget(m_savedLine);
    savedStack->addStretch(1);
    auto *savedButtons = new QHBoxLayout;
    auto *exportMarkdown
        = named(new QPushButton(tr("Export Markdown"), saved), u"bulk-sale-export-markdown"_s, tr("Export Markdown"));
    exportMarkdown->setAutoDefault(false);
    // Exports the copies of the last save, with the asking price added to the default fields. When
    // no request can be made from them, the click does nothing.
    connect(exportMarkdown, &QPushButton::clicked, this, [this] {
        MarkdownFields fields = defaultMarkdownFields();
        fields.insert(MarkdownField::askingPrice);
        const auto request
            = MarkdownExportRequest::make(m_savedRecords, {}, fields, tr("Export Newly Listed Copies"));
        if (request)
            MarkdownExportView::present(m_model, *request, this);
    });
    savedButtons->addWidget(exportMarkdown);
    savedButtons->addStretch(1);
    auto *done = named(new QPushButton(tr("Done"), saved), u"bulk-sale-done"_s, tr("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &BulkSaleView::accept);
    savedButtons->addWidget(done);
    savedStack->addLayout(savedButtons);
    m_pages->addWidget(saved);

    // Connected after all pages are built, because refresh() touches widgets on each of them.
    // Channel and notes are included since they go into the listings that invalidPrices()
    // validates.
    for (QLineEdit *field : { m_amount, m_minimum, m_channel, m_notes })
        connect(field, &QLineEdit::textChanged, this, &BulkSaleView::refresh);
    // The model reports many kinds of change; this one matters because the dialog is disabled
    // while a record change is being prepared and must be enabled again afterwards.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    // Fills the menus, labels and units that were created empty above and selects the first page.
    refresh();
}

// Reads the settings page into a price rule. The result is empty when the amount or the minimum
// cannot be read, or when the combination is not valid; the preview button is enabled by the same
// result.
std::optional<BulkSaleRule> BulkSaleView::rule() const
{
    const std::optional<Decimal> amount = WantedRelease::amount(m_amount->text());
    const std::optional<Decimal> minimum = WantedRelease::amount(m_minimum->text());
    if (!amount || !minimum)
        return std::nullopt;
    BulkSaleRule result { m_percentage, *amount, m_currency, m_rounding, *minimum };
    if (!result.isValid())
        return std::nullopt;
    return result;
}

// The listings a save would write at this moment, built anew on each call from the rows and the
// settings fields. Rows that are not ticked and kept listings are left out.
QList<BulkSaleEntry> BulkSaleView::entries() const
{
    const QDateTime now = m_model.clock().now().toLocalTime();
    // The field holds a day without a time. Today takes the moment the dialog was opened, so the
    // value stays the same from call to call; an earlier day takes the present time of day.
    // Choosing 3 March at 14:20 gives 3 March, 14:20.
    const Timestamp date = m_date->date() == now.date()
        ? m_startedAt
        : Timestamp::fromDateTime(QDateTime(m_date->date(), now.time()));
    QList<BulkSaleEntry> result;
    for (const BulkSaleRow &row : m_rows->rows()) {
        if (!row.included || row.preserved)
            continue;
        // A price that cannot be read goes in as an empty value and is not skipped, so that
        // invalidPrices() can hold back the save.
        result.append({ row.record,
            SaleListing(WantedRelease::amount(row.amount), m_currency, date, m_channel->text(), m_notes->text()) });
    }
    return result;
}

// True when a ticked copy has no readable price or its listing fails validation. No entries at all
// gives false, so callers check for an empty list separately.
bool BulkSaleView::invalidPrices() const
{
    const QList<BulkSaleEntry> all = entries();
    return std::any_of(all.cbegin(), all.cend(), [](const BulkSaleEntry &entry) {
        return !entry.listing.askingPrice || entry.listing.validationError();
    });
}

QString BulkSaleView::summary() const
{
    const QList<BulkSaleEntry> all = entries();
    Decimal total(0);
    // An unreadable price counts as 0 in the total but still as a listing: 12, an unreadable one
    // and 8 give 3 listings and a total of 20.
    for (const BulkSaleEntry &entry : all)
        total += entry.listing.askingPrice.value_or(Decimal(0));
    return SalesUi::counted(all.size(), tr("listing"), tr("listings")) + u" \u00B7 "_s
        + CurrencyFormat::amount(total, m_currency);
}

// Applies the rule to every record and opens the preview page. The rows are built from scratch, so
// prices and ticks changed in an earlier preview are lost after going back and previewing again.
void BulkSaleView::preparePreview()
{
    const std::optional<BulkSaleRule> current = rule();
    if (!current || m_records.isEmpty())
        return;
    const std::optional<ExchangeRates> &rates = m_model.currencyConversion().rates();
    const Timestamp now = Timestamp::now(m_model.clock());
    // The note concerns recorded values and exchange rates, so a fixed price shows none.
    if (!m_percentage) {
        m_rateNote.clear();
    } else if (!rates) {
        // Missing rates do not stop the preview; a copy for which the rule finds no price is left
        // for the user to fill in.
        m_rateNote = tr("No exchange rates available. Different-currency values require a manual price.");
    } else {
        m_rateNote = tr("ECB: ") + CurrencyFormat::day(rates->date()) + (rates->isStale(now) ? tr(" (old rates)") : QString())
            + tr(". Recorded values are estimates.");
    }
    QList<BulkSaleRow> rows;
    for (const RecordItem &record : m_records) {
        BulkSaleRow row;
        row.record = record;
        // Tested before the price, so a kept listing never gets a suggestion. With the box
        // unticked, listed copies are priced like the others and their listing can be replaced.
        if (m_preserve->isChecked() && record.saleListing()) {
            row.preserved = true;
            row.status = tr("Existing listing retained");
        } else if (const std::optional<Decimal> price = current->price(record, rates)) {
            row.included = true;
            row.amount = SalesUi::plain(*price);
            // The limit of 21,600 seconds is 6 hours: under the percentage rule, a value recorded
            // 7 hours ago is marked as a stored estimate. Under a fixed price the age is not
            // looked at.
            row.status = m_percentage && record.value().isStale(now, staleValueSeconds)
                ? tr("Stored estimate (not current)")
                : tr("Suggested price");
        } else {
            // No amount is set here, so if the copy is ticked before a price is typed, it counts
            // as invalid and blocks the save.
            row.status = tr("No usable value or rate - enter a price and select");
        }
        rows.append(row);
    }
    m_rows->setRows(rows);
    // An error from an earlier save attempt does not belong to the new rows.
    m_error.reset();
    m_preview = true;
    refresh();
}

// The rows stay in the model, but the settings page leads on through preparePreview(), which
// replaces them.
void BulkSaleView::back()
{
    m_preview = false;
    refresh();
}

// Saves the ticked rows as listings and stays on the preview with an error line if that fails. The
// checks repeat those of the save button, so a call from elsewhere cannot save an empty or invalid
// set or start a second save.
void BulkSaleView::save()
{
    const QList<BulkSaleEntry> all = entries();
    if (all.isEmpty() || invalidPrices() || m_saving)
        return;
    // Set before the call, so that the completion can clear it whenever it arrives. The refresh
    // disables the dialog, so the rows cannot change during the save.
    m_saving = true;
    refresh();
    m_model.salesActions().saveListings(all, [this, all](bool ok) {
        if (ok) {
            // The entries hold the records as they were before the save, so the saved copies are
            // fetched from the model again by id; the export then sees the new listings.
            QSet<QUuid> ids;
            for (const BulkSaleEntry &entry : all)
                ids.insert(entry.id());
            m_savedRecords.clear();
            for (const RecordItem &record : m_model.records()) {
                if (ids.contains(record.id()))
                    m_savedRecords.append(record);
            }
        } else {
            // Takes the model's alert text when there is one, so the reason also appears inside
            // the dialog.
            m_error = m_model.alert() ? m_model.alert()->message : tr("Listings could not be saved.");
        }
        // Must be cleared before refresh(), which would otherwise leave the dialog disabled.
        m_saving = false;
        refresh();
    });
}

// Cancel and Escape both end here. They are ignored during a save, so the dialog stays open to
// show how it ended.
void BulkSaleView::reject()
{
    if (m_saving || m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

// Redraws all pages from the current state and can be called at any time. It sets no text in the
// input fields and no data in the rows, so it does not trigger itself through their change
// signals.
void BulkSaleView::refresh()
{
    // The menus are updated on every refresh because their labels depend on other settings. A
    // choice stores the new value and refreshes again, which updates everything derived from it.
    MenuField<bool> ruleMenu(m_ruleMenu);
    ruleMenu.update(tr("Price rule"), m_percentage ? tr("Percentage of recorded value") : tr("Fixed price"),
        m_percentage, { { tr("Percentage of recorded value"), true }, { tr("Fixed price"), false } },
        [this](const bool &value) {
            m_percentage = value;
            refresh();
        });
    const QString amountTitle = m_percentage ? tr("Percentage") : tr("Price");
    m_amountLabel->setText(amountTitle);
    m_amount->setPlaceholderText(amountTitle);
    m_amount->setAccessibleName(amountTitle);
    m_amountUnit->setText(m_percentage ? u"%"_s : m_currency);
    m_minimumUnit->setText(m_currency);
    MenuField<QString> currencyMenu(m_currencyMenu);
    QList<MenuField<QString>::Option> codes;
    for (const QString &code : CurrencyCodes::common())
        codes.append({ code, code });
    currencyMenu.update(tr("Currency"), m_currency, m_currency, codes, [this](const QString &code) {
        m_currency = code;
        refresh();
    });
    MenuField<int> roundingMenu(m_roundingMenu);
    QList<MenuField<int>::Option> steps;
    // Each step is labelled with the chosen currency, such as "5 EUR", so the list is built again
    // when the currency changes.
    for (int step : { 1, 5, 10 })
        steps.append({ QString::number(step) + u' ' + m_currency, step });
    roundingMenu.update(tr("Round to nearest"), QString::number(m_rounding) + u' ' + m_currency, m_rounding, steps,
        [this](const int &step) {
            m_rounding = step;
            refresh();
        });
    m_rateStatus->setVisible(m_percentage);
    // The same two conditions that preparePreview() checks before it builds the rows.
    m_previewButton->setEnabled(rule().has_value() && !m_records.isEmpty());

    const qsizetype count = entries().size();
    m_previewHeading->setText(tr("Asking prices in ") + m_currency);
    m_rateNoteLine->setText(m_rateNote);
    m_rateNoteLine->setVisible(!m_rateNote.isEmpty());
    m_summary->setText(summary());
    const bool invalid = invalidPrices();
    m_invalidLine->setVisible(invalid);
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_saveButton->setText(tr("Save ") + SalesUi::counted(count, tr("Listing"), tr("Listings")));
    m_saveButton->setAccessibleName(m_saveButton->text());
    // The count has to be tested too, because an empty selection is not reported as invalid.
    m_saveButton->setEnabled(count > 0 && !invalid && !m_saving);
    m_savedLine->setText(SalesUi::counted(m_savedRecords.size(), tr("listing"), tr("listings")) + tr(" saved"));

    // The numbers follow the order in which the constructor added the pages: settings, preview,
    // saved. Saved records are tested first because m_preview is still true after a save.
    const int page = !m_savedRecords.isEmpty() ? 2 : m_preview ? 1 : 0;
    // The preview table needs more room than the settings, and the saved page keeps the larger
    // size.
    if (page != 0)
        setFixedSize(840, 600);
    else
        setFixedSize(560, 490);
    m_pages->setCurrentIndex(page);
    // Also covers record changes started outside this dialog; the connection to AppModel::changed
    // brings the refresh that enables it again.
    setEnabled(!m_saving && !m_model.isPreparingRecordChange());
}

} // namespace sleevebox
