/*
 * Shows one dialog for three tasks: editing a copy's listing, recording a new sale and changing an
 * existing one. The constructor picks the starting values for the task and builds the fields;
 * edits to price, fees, channel, date or currency then run refresh, which updates the net line and
 * the save button through validation. sale() and listing() read the fields afresh each time, so
 * only the currency and the starting date are kept beside the widgets. save() hands the result to
 * SalesActions and closes the dialog only on success, while refreshBusy locks the form as long as
 * the model prepares a change.
 */
#include "app/sales/sales_editor.h"

#include "app/model/app_model.h"
#include "app/sales/sales_actions.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/menu_field.h"
#include "core/base/clock.h"
#include "core/currency/currency_format.h"
#include "core/library/wanted_release.h"
#include "core/values/currency_codes.h"
#include "core/values/text.h"

#include <QDateEdit>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

namespace {

// The day depends on the time zone: 23:30 UTC on 4 May is already 5 May at UTC+2. The date field
// works in local days, so the stamp is converted before its date is taken.
QDate localDay(Timestamp stamp)
{
    return stamp.toDateTime().toLocalTime().date();
}

} // namespace

SalesEditor::SalesEditor(AppModel &model, const RecordItem &record, const std::optional<SoldRecord> &sale,
    bool selling, const QString &currency, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_record(record)
    , m_original(sale)
    , m_selling(selling)
{
    setObjectName(u"sales-editor"_s);
    setWindowModality(Qt::WindowModal);
    // Selling without an original sale is a new sale; selling with one is an edit.
    const bool newSale = m_selling && !m_original;
    const std::optional<SaleListing> &copyListing = record.saleListing();
    const Timestamp now = Timestamp::now(model.clock());

    QString amount, fees = u"0"_s, channel, notes;
    // Existing sale first, then new sale, then existing listing, then new listing. The order
    // matters because a copy being sold may have a listing too, and its values must not replace
    // those of a stored sale.
    if (m_original) {
        amount = SalesUi::plain(m_original->price);
        fees = SalesUi::plain(m_original->fees);
        m_currency = m_original->currency;
        m_initialDate = m_original->soldAt;
        channel = m_original->channel;
        notes = m_original->notes;
    } else if (m_selling) {
        // A new sale takes currency and channel from the listing but leaves the price empty, even
        // when there is an asking price, so the price actually paid has to be typed in. The
        // listing's notes are not carried over.
        m_currency = copyListing ? copyListing->currency : currency;
        m_initialDate = now;
        channel = copyListing ? copyListing->channel : QString();
    } else if (copyListing) {
        // A listing may have no price; the field then stays empty and shows its "Not set"
        // placeholder.
        amount = copyListing->askingPrice ? SalesUi::plain(*copyListing->askingPrice) : QString();
        m_currency = copyListing->currency;
        m_initialDate = copyListing->listedAt;
        channel = copyListing->channel;
        notes = copyListing->notes;
    } else {
        m_currency = currency;
        m_initialDate = now;
    }

    // Sales need more height for the fees row, the net row and, for a new sale, the note about
    // moving the copy.
    setFixedSize(560, m_selling ? 520 : 450);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto *heading = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"tag").pixmap(22, 22));
    heading->addWidget(icon);
    const QString headingText = !m_selling ? tr("Listing Details") : newSale ? tr("Mark as Sold") : tr("Edit Sale");
    heading->addWidget(named(SalesUi::title(headingText, 1.4, this), u"sales-editor-heading"_s));
    heading->addStretch(1);
    stack->addLayout(heading);

    QLabel *title = SalesUi::label(record.title(), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    title->setWordWrap(true);
    // Limits a long title to two lines in the fixed-size dialog: with a line spacing of 17 the
    // label gets at most 38 pixels.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    stack->addWidget(title);
    stack->addWidget(SalesUi::secondary(record.artist(), this, false));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    // The label uses `row` and the field beside it advances it, so leaving out the fees and net
    // rows for a listing leaves no gap.
    int row = 0;
    const QString amountLabel = m_selling ? tr("Sale price") : tr("Asking price");
    grid->addWidget(SalesUi::label(amountLabel, this), row, 0);
    auto *amountRow = new QHBoxLayout;
    m_amount = named(new QLineEdit(amount, this), u"sales-editor-amount"_s, amountLabel);
    m_amount->setPlaceholderText(m_selling ? tr("Sale price") : tr("Not set"));
    m_currencyMenu = named(new FullWidthMenu(this), u"sales-editor-currency"_s, tr("Sale currency"));
    m_currencyMenu->setFixedWidth(105);
    m_currencyMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    amountRow->addWidget(m_amount, 1);
    amountRow->addWidget(m_currencyMenu);
    grid->addLayout(amountRow, row++, 1);
    // m_fees and m_net are made for sales only. Code shared by both modes has to test them before
    // use.
    if (m_selling) {
        grid->addWidget(SalesUi::label(tr("Fees"), this), row, 0);
        m_fees = named(new QLineEdit(fees, this), u"sales-editor-fees"_s, tr("Sale fees"));
        m_fees->setPlaceholderText(tr("Fees"));
        grid->addWidget(m_fees, row++, 1);
        grid->addWidget(SalesUi::label(tr("Net proceeds"), this), row, 0);
        m_net = named(SalesUi::label({}, this), u"sales-editor-net"_s, tr("Net proceeds"));
        m_net->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        grid->addWidget(m_net, row++, 1);
    }
    grid->addWidget(SalesUi::label(m_selling ? tr("Sold date") : tr("Listed date"), this), row, 0);
    m_date = named(new QDateEdit(localDay(m_initialDate), this), u"sales-editor-date"_s,
        m_selling ? tr("Sold date") : tr("Listed date"));
    m_date->setCalendarPopup(true);
    // No future day can be picked. The limit is taken in local time like localDay, so today stays
    // selectable when UTC is still on the day before.
    m_date->setMaximumDate(model.clock().now().toLocalTime().date());
    grid->addWidget(m_date, row++, 1, Qt::AlignLeft);
    grid->addWidget(SalesUi::label(tr("Channel"), this), row, 0);
    m_channel = named(new QLineEdit(channel, this), u"sales-editor-channel"_s, tr("Channel"));
    m_channel->setPlaceholderText(tr("Channel"));
    grid->addWidget(m_channel, row++, 1);
    grid->addWidget(SalesUi::label(tr("Notes"), this), row, 0, Qt::AlignTop);
    m_notes = named(new QPlainTextEdit(notes, this), u"sales-editor-notes"_s, tr("Notes"));
    m_notes->setPlaceholderText(tr("Sale notes"));
    // Tab moves on to the next field instead of being typed into the notes.
    m_notes->setTabChangesFocus(true);
    const int line = m_notes->fontMetrics().lineSpacing();
    // Keeps the box between two and three lines, with 12 pixels to spare: a line spacing of 16
    // gives 44 to 60.
    m_notes->setMinimumHeight(line * 2 + 12);
    m_notes->setMaximumHeight(line * 3 + 12);
    grid->addWidget(m_notes, row++, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    if (newSale) {
        auto *moveNote = new QHBoxLayout;
        auto *box = new QLabel(this);
        box->setPixmap(symbolIcon(u"archivebox").pixmap(14, 14));
        moveNote->addWidget(box);
        moveNote->addWidget(SalesUi::secondary(tr("This copy will move from your collection to sold history."), this));
        moveNote->addStretch(1);
        stack->addLayout(moveNote);
    }
    m_errorLine = named(SalesUi::label({}, this), u"sales-editor-error"_s);
    QPalette red = m_errorLine->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_errorLine->setPalette(red);
    m_errorLine->setWordWrap(true);
    // Appears only after a failed save; problems found while typing go to the save button's
    // tooltip instead.
    m_errorLine->hide();
    stack->addWidget(m_errorLine);
    stack->addStretch(1);

    auto *buttons = new QHBoxLayout;
    auto *cancel = named(new QPushButton(tr("Cancel"), this), u"sales-editor-cancel"_s, tr("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &SalesEditor::reject);
    const QString saveText = !m_selling ? tr("Save Listing") : newSale ? tr("Confirm Sale") : tr("Save Sale");
    m_save = named(new QPushButton(saveText, this), u"sales-editor-save"_s, saveText);
    // Lets Enter trigger the save from the single-line fields.
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SalesEditor::save);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // While a change is prepared the sheet takes no input and shows "Saving".
    m_overlay = new QWidget(this);
    auto *overlayLayout = new QHBoxLayout(m_overlay);
    overlayLayout->setContentsMargins(16, 16, 16, 16);
    auto *spinner = new QProgressBar(m_overlay);
    // An equal minimum and maximum makes QProgressBar show endless activity instead of a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(60);
    overlayLayout->addWidget(spinner);
    overlayLayout->addWidget(SalesUi::label(tr("Saving"), m_overlay));
    m_overlay->setAutoFillBackground(true);
    // The overlay is in no layout, so it has to size itself here; refreshBusy places it.
    m_overlay->adjustSize();
    m_overlay->hide();

    for (QLineEdit *field : { m_amount, m_fees, m_channel }) {
        // m_fees is null when editing a listing.
        if (field)
            connect(field, &QLineEdit::textChanged, this, &SalesEditor::refresh);
    }
    connect(m_date, &QDateEdit::dateChanged, this, &SalesEditor::refresh);
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refreshBusy();
    });
    // The first refresh fills the currency menu, the net line and the button state. refreshBusy
    // then covers a dialog opened while a change is already being prepared.
    refresh();
    refreshBusy();
}

Timestamp SalesEditor::date() const
{
    // The day the user picked, at the time of day of the value it started from.
    const QDateTime initial = m_initialDate.toDateTime().toLocalTime();
    // An untouched day gives back the original stamp itself, so saving other edits does not alter
    // the date. If the start was 3 May 14:20 and the user picks 1 May, the result is 1 May 14:20
    // local time.
    if (m_date->date() == initial.date())
        return m_initialDate;
    return Timestamp::fromDateTime(QDateTime(m_date->date(), initial.time()));
}

// Also called while the input is unfinished, for the net line, so a price or fee that cannot be
// read counts as 0 here. validation() must therefore test the texts themselves before trusting
// this result. When a sale is edited, m_record has to equal the record in the original sale, or
// saveSale refuses the change.
SoldRecord SalesEditor::sale() const
{
    SoldRecord result;
    result.record = m_record;
    result.price = WantedRelease::amount(m_amount->text()).value_or(Decimal(0));
    result.fees = m_fees ? WantedRelease::amount(m_fees->text()).value_or(Decimal(0)) : Decimal(0);
    result.currency = m_currency;
    result.soldAt = date();
    result.channel = m_channel->text();
    result.notes = m_notes->toPlainText();
    return result;
}

// A price that cannot be read becomes no price at all. validation() has to reject such text first,
// or a typing mistake would be saved as a listing without a price.
SaleListing SalesEditor::listing() const
{
    return SaleListing(WantedRelease::amount(m_amount->text()), m_currency, date(), m_channel->text(),
        m_notes->toPlainText());
}

std::optional<QString> SalesEditor::validation() const
{
    // Leaving the price blank is allowed for a listing, so it skips the number check below and
    // only the rest is validated. A sale with a blank price goes on to that check.
    if (!m_selling && Text::trimmed(m_amount->text()).isEmpty())
        return listing().validationError();
    if (!WantedRelease::amount(m_amount->text())) {
        return m_selling ? tr("Enter the sale price using digits and a decimal point or comma.")
                         : tr("Enter an asking price using digits and a decimal point or comma.");
    }
    // Checked in form order, price before fees, so one message shows at a time. sale() is
    // validated only once both texts are known to be readable, since it would turn bad ones into
    // 0.
    if (m_selling) {
        if (!WantedRelease::amount(m_fees->text()))
            return tr("Enter fees of zero or more.");
        return sale().validationError();
    }
    return listing().validationError();
}

void SalesEditor::refresh()
{
    MenuField<QString> menu(m_currencyMenu);
    QList<MenuField<QString>::Option> options;
    for (const QString &code : CurrencyCodes::common())
        options.append({ code, code });
    // Choosing a code calls refresh again, so the menu and the net amount follow the new currency.
    // The amounts themselves are not converted. A stored currency that is not among the common
    // codes stays in place until another is chosen.
    menu.update(tr("Sale currency"), m_currency, m_currency, options, [this](const QString &code) {
        m_currency = code;
        refresh();
    });
    if (m_net) {
        const SoldRecord current = sale();
        m_net->setText(CurrencyFormat::amount(current.netProceeds(), m_currency));
    }
    const std::optional<QString> problem = validation();
    // Disabled both for invalid input and during a running change; the tooltip gives the reason
    // only for the former.
    m_save->setEnabled(!problem && !m_model.isPreparingRecordChange());
    m_save->setToolTip(problem.value_or(tr("Save changes")));
}

void SalesEditor::refreshBusy()
{
    const bool busy = m_model.isPreparingRecordChange();
    // Goes through the direct children only, because Qt disables whatever lies inside a disabled
    // widget. The cast skips children that are not widgets, such as layouts, and the overlay stays
    // enabled.
    for (QObject *child : children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget != m_overlay)
            widget->setEnabled(!busy);
    }
    // Centred anew each time: an overlay 200 wide in the 560 wide dialog starts at x = 180.
    m_overlay->move((width() - m_overlay->width()) / 2, (height() - m_overlay->height()) / 2);
    m_overlay->setVisible(busy);
    m_overlay->raise();
    // Must come last: the loop has just enabled every field and button, including Save, and
    // refresh disables Save again if the input is not valid.
    if (!busy)
        refresh();
}

// Reached from the Cancel button and, through QDialog, from Escape and closing the window.
// Disabling the buttons alone would not stop the last two.
void SalesEditor::reject()
{
    // No dismissal while the library change is being prepared.
    if (m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

void SalesEditor::save()
{
    // Repeats the checks behind the button state, so the slot does not rely on that state being
    // current.
    if (validation() || m_model.isPreparingRecordChange())
        return;
    // May run before the action returns or later, once the change has been prepared. On failure
    // the dialog stays open with its input, so the user can correct it and save again.
    const auto answered = [this](bool ok) {
        if (ok) {
            accept();
            return;
        }
        // Refusals in SalesActions put their reason in the model's alert before answering false,
        // so that text is shown here too. The general sentence covers a failure without an alert.
        m_error = m_model.alert() ? m_model.alert()->message : tr("Changes could not be saved.");
        m_errorLine->setText(*m_error);
        m_errorLine->show();
    };
    // An empty m_original tells saveSale to record a new sale and remove the copy from the
    // collection; otherwise the sale it holds is replaced. For a listing, m_record is the copy as
    // it was shown, which saveListing compares with the stored one.
    if (m_selling)
        m_model.salesActions().saveSale(sale(), m_original, answered);
    else
        m_model.salesActions().saveListing(listing(), m_record, answered);
}

} // namespace sleevebox
