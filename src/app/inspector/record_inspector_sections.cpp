// The inspector's column below the Release group: copy, loan, sale, tags,
// pressing, value and notes, and the bottom row.
#include "app/inspector/record_inspector.h"

#include "app/boxes/storage_actions.h"

#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "app/inspector/choice_field.h"
#include "app/inspector/field_controls.h"
#include "app/inspector/inspector_bindings.h"
#include "app/inspector/labeled_row.h"
#include "app/inspector/tag_editor.h"
#include "app/loans/loan_controls.h"
#include "app/model/app_model.h"
#include "app/sales/sales_editor.h"
#include "app/scan/scan_session.h"
#include "app/widgets/converted_amount_view.h"
#include "app/widgets/display_currency_amount.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/record_loan.h"
#include "core/model/provider_sites.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

using namespace InspectorWidgets;

namespace {

// A Discogs value counts as fresh for six hours after its check.
constexpr double discogsFreshSeconds = 21600;

// Makes a titled group box with an empty column for its rows. The layout has to be a QVBoxLayout,
// because columnOf casts to that type without a check.
QGroupBox *section(const QString &title, const QString &identifier, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    identify(box, identifier, title);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    column->setContentsMargins(10, 10, 10, 10);
    return box;
}

// Works for boxes made by section, whose layout is known to be a QVBoxLayout. Any other layout
// type would make the static cast wrong, and nothing here would notice.
QVBoxLayout *columnOf(QWidget *box)
{
    return static_cast<QVBoxLayout *>(box->layout());
}

// Pairs each value with its toString label and keeps the order of the array, so that order is what
// the user sees in the menu.
template <typename Enum, size_t N> typename ChoiceField<Enum>::Options optionsOf(const std::array<Enum, N> &cases)
{
    typename ChoiceField<Enum>::Options options;
    for (Enum value : cases)
        options.append({ toString(value), value });
    return options;
}

// Builds a row of a small icon and a wrapping caption and hands the caption back through `label`,
// which must not be null. refreshValueSource depends on this structure: it takes the caption's
// parent to be the row and finds the icon by its object name, so keep both when changing the row.
QWidget *iconText(const QString &symbol, const QString &text, QLabel **label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    icon->setObjectName(u"icon"_s);
    icon->setPixmap(symbolIcon(symbol).pixmap(14, 14));
    *label = captionLabel(text, row);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(*label, 1);
    return row;
}

} // namespace

// Builds the grades, storage, location and price rows. The choice and text controls read and write
// through bindings, while the address, the location options and the converted amount start empty
// and are filled by refreshSections.
QWidget *RecordInspector::buildCopyGroup()
{
    QGroupBox *box = section(tr("Copy"), u"record-copy-group"_s, this);
    QVBoxLayout *column = columnOf(box);
    // The bindings are made on the shared target m_shown and not on a fixed id, so the same
    // controls can later serve another copy. m_shown must therefore be set before any of the group
    // builders that dereference it runs.
    const InspectorBindings bindings(m_model, *m_shown);
    const auto labeled = [column](const QString &label, QWidget *content) {
        column->addWidget(new LabeledRow(label, content));
    };
    auto *media = new ChoiceField<MediaCondition>(tr("Media grade"),
        bindings.binding(RecordFields::condition(), MediaCondition::unknown), optionsOf(allMediaConditions));
    media->setObjectName(u"record-media-grade"_s);
    labeled(tr("Media grade"), media);
    auto *sleeve = new ChoiceField<MediaCondition>(tr("Sleeve grade"),
        bindings.binding(RecordFields::sleeveCondition(), MediaCondition::unknown), optionsOf(allMediaConditions));
    sleeve->setObjectName(u"record-sleeve-grade"_s);
    labeled(tr("Sleeve grade"), sleeve);
    auto *storage = new ChoiceField<RecordStorageStatus>(tr("Storage status"),
        bindings.binding(RecordFields::storageStatus(), RecordStorageStatus::active),
        optionsOf(allRecordStorageStatuses));
    storage->setObjectName(u"record-storage-status"_s);
    storage->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The menu keeps its own width because of the Maximum size policy, and the stretch in this
    // wrapper takes up the rest of the row.
    auto *storageRow = new QWidget;
    auto *storageLayout = new QHBoxLayout(storageRow);
    storageLayout->setContentsMargins(0, 0, 0, 0);
    storageLayout->addWidget(storage);
    storageLayout->addStretch(1);
    labeled(tr("Storage status"), storageRow);
    // Starts without options, because the choices depend on the collection and on the copy's
    // present location. refreshChoices supplies them.
    m_location = new ChoiceField<QString>(tr("Location"), bindings.text(RecordFields::location()), {});
    m_location->setObjectName(u"record-location"_s);
    labeled(tr("Location"), m_location);
    // Where the copy stands, when it stands in a saved box.
    m_storageAddress = captionLabel(QString(), box);
    m_storageAddress->setObjectName(u"record-storage-address"_s);
    m_storageAddress->setWordWrap(true);
    m_storageAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_storageAddressRow = new LabeledRow(tr("Storage address"), m_storageAddress);
    column->addWidget(m_storageAddressRow);
    // The address can change while the record itself does not, for example when a box is edited,
    // so these two members are followed here. The label is the context object, which ends the
    // connection when the label is destroyed.
    connect(&m_model, &AppModel::changed, m_storageAddress, [this](AppModel::Member member) {
        if (member == AppModel::Member::storageLayout || member == AppModel::Member::savedBoxes)
            refreshStorageAddress();
    });

    auto *paid = new DecimalField(
        tr("Paid"), bindings.decimal(RecordFields::purchasePrice()), bindings.purchaseCurrency());
    identify(paid, u"record-paid"_s, tr("Paid"));
    labeled(tr("Paid"), paid);
    // Made without an amount or currency; refreshSections passes both from the item at each
    // drawing.
    m_paidConverted = new ConvertedAmountView(m_model.currencyConversion(), std::nullopt, QString());
    m_paidConverted->setObjectName(u"record-paid-converted"_s);
    m_paidConverted->setContentsMargins(96, 0, 0, 0);
    column->addWidget(m_paidConverted);
    return box;
}

// The loan controls get the item as it is now. Later versions reach them through setItem in
// refreshSections, so a change to m_item alone does not show here.
QWidget *RecordInspector::buildLoanRow()
{
    m_loan = new LoanControls(m_model, m_item, this);
    return m_loan;
}

// Both buttons open the same editor and differ only in the `selling` flag. The listing button has
// no text yet, since its wording depends on whether a listing exists, which refreshSections
// decides.
QWidget *RecordInspector::buildSaleActions()
{
    auto *actions = new QWidget(this);
    actions->setObjectName(u"record-sale-actions"_s);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_listingButton = new QPushButton(symbolIcon(u"tag"), QString(), actions);
    m_listingButton->setObjectName(u"record-listing-button"_s);
    m_saleButton = new QPushButton(symbolIcon(u"checkmark"), tr("Mark as Sold"), actions);
    m_saleButton->setObjectName(u"record-sale-button"_s);
    m_saleButton->setAccessibleName(m_saleButton->text());
    connect(m_listingButton, &QPushButton::clicked, this, [this] { openSalesEditor(false); });
    connect(m_saleButton, &QPushButton::clicked, this, [this] { openSalesEditor(true); });
    row->addWidget(m_listingButton);
    row->addStretch(1);
    row->addWidget(m_saleButton);
    return actions;
}

// Keeps one sales sheet at a time: an earlier one is closed before the next is made. The new sheet
// receives m_item as it stands at the click.
void RecordInspector::openSalesEditor(bool selling)
{
    if (m_salesSheet)
        m_salesSheet->close();
    auto *sheet = new SalesEditor(m_model, m_item, std::nullopt, selling, m_model.defaultPaidCurrency(), this);
    // The sheet deletes itself once closed, and m_salesSheet is a QPointer that then turns null. A
    // plain pointer would be left dangling for the check at the top of the next call.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_salesSheet = sheet;
    // open() shows the sheet window-modal and returns at once, so nothing after this call could
    // rely on the user's answer.
    sheet->open();
}

// Builds the row empty. refreshSections fills in the text and price and hides the whole row while
// the copy has no listing.
QWidget *RecordInspector::buildSaleRow()
{
    // The copy's listing as stored.
    m_saleRow = new QWidget(this);
    m_saleRow->setObjectName(u"record-sale-row"_s);
    auto *row = new QHBoxLayout(m_saleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(m_saleRow);
    icon->setPixmap(symbolIcon(u"tag").pixmap(16, 16));
    m_saleText = plainLabel(QString(), m_saleRow);
    m_saleText->setObjectName(u"record-sale-listing"_s);
    m_askingPrice = new DisplayCurrencyAmount(
        m_model.currencyConversion(), std::nullopt, QString(), tr("No asking price"), m_saleRow);
    m_askingPrice->setObjectName(u"record-asking-price"_s);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(m_saleText, 1);
    row->addWidget(m_askingPrice, 0, Qt::AlignTop);
    return m_saleRow;
}

// The tags themselves go through the binding, with an empty list as its fallback value. The
// suggestions are separate and come from refreshChoices.
QWidget *RecordInspector::buildTagsGroup()
{
    QGroupBox *box = section(tr("Tags"), u"record-tags-group"_s, this);
    const InspectorBindings bindings(m_model, *m_shown);
    m_tags = new TagEditor(bindings.binding(RecordFields::tags(), QStringList()), box);
    m_tags->setObjectName(u"record-tags"_s);
    columnOf(box)->addWidget(m_tags);
    return box;
}

// These rows are all bound controls and need no drawing code in refreshSections.
QWidget *RecordInspector::buildPressingGroup()
{
    QGroupBox *box = section(tr("Pressing"), u"record-pressing-group"_s, this);
    QVBoxLayout *column = columnOf(box);
    const InspectorBindings bindings(m_model, *m_shown);
    // One label serves as the field's name, its identification and the row's caption, so the three
    // cannot drift apart.
    const auto text = [&](const QString &label, const InspectorBindings::Field<QString> &field, const QString &id) {
        auto *edit = new TextCommitField(label, bindings.text(field));
        identify(edit, id, label);
        column->addWidget(new LabeledRow(label, edit));
    };
    text(tr("Matrix / Runout"), RecordFields::matrixRunout(), u"record-matrix-runout"_s);
    text(tr("Edition"), RecordFields::editionNotes(), u"record-edition-notes"_s);
    text(tr("Vinyl color"), RecordFields::vinylColor(), u"record-vinyl-color"_s);
    auto *count = new IntField(tr("Records"), bindings.integer(RecordFields::recordCount()));
    identify(count, u"record-count"_s, tr("Records"));
    column->addWidget(new LabeledRow(tr("Records"), count));
    return box;
}

// Lays out the update button, the price fields and every form of the source line at once. Nothing
// is added or removed later: refreshValueSource switches between the forms by visibility, so a new
// form needs a widget here and a condition there.
QWidget *RecordInspector::buildValueGroup()
{
    QGroupBox *box = section(tr("Value"), u"record-value-group"_s, this);
    QVBoxLayout *column = columnOf(box);
    const InspectorBindings bindings(m_model, *m_shown);

    auto *update = new QHBoxLayout;
    m_updateValue = new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Update Value"), box);
    identify(m_updateValue, u"record-update-value"_s, tr("Update Value"));
    // The record to look up is read from the browse selection at the moment of the click, not from
    // m_item. With nothing selected the click does nothing.
    connect(m_updateValue, &QPushButton::clicked, this, [this] {
        if (const auto selected = m_model.browse().selectedRecordID())
            m_model.scan().refreshValue(*selected, true);
    });
    m_updating = new QWidget(box);
    m_updating->setObjectName(u"record-value-updating"_s);
    auto *updating = new QHBoxLayout(m_updating);
    updating->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(m_updating);
    // A range of 0 to 0 turns the bar into Qt's busy indicator, since the progress of the lookup
    // is not measured.
    spinner->setRange(0, 0);
    spinner->setFixedSize(48, 10);
    spinner->setTextVisible(false);
    updating->addWidget(spinner);
    QLabel *updatingText = plainLabel(tr("Updating from Discogs..."), m_updating);
    makeSecondary(updatingText);
    updating->addWidget(updatingText);
    update->addWidget(m_updateValue);
    update->addWidget(m_updating);
    update->addStretch(1);
    column->addLayout(update);

    auto *currency = new CurrencyField(tr("Currency"), bindings.valueCurrency());
    identify(currency, u"record-value-currency"_s, tr("Currency"));
    column->addWidget(new LabeledRow(tr("Currency"), currency));
    // The member pointer picks which bound of the price range a field edits, so low, median and
    // high share this code. Each field is also put in m_valueCurrencyTargets, where
    // refreshSections casts the entries back to DecimalField; add no other widget type to that
    // list.
    const auto amount = [&](const QString &label, std::optional<Decimal> PriceRange::*member, const QString &id) {
        auto *field = new DecimalField(label, bindings.valueDecimal(member), m_item.value().currency);
        identify(field, id, label);
        m_valueCurrencyTargets.append(field);
        column->addWidget(new LabeledRow(label, field));
    };
    amount(tr("Low"), &PriceRange::low, u"record-value-low"_s);
    amount(tr("Median"), &PriceRange::median, u"record-value-median"_s);
    amount(tr("High"), &PriceRange::high, u"record-value-high"_s);
    m_valueConverted = new ConvertedAmountView(m_model.currencyConversion(), std::nullopt, QString(), box);
    m_valueConverted->setObjectName(u"record-value-converted"_s);
    column->addWidget(m_valueConverted);

    // The source line: one of four forms, chosen at each drawing.
    m_tokenRow = new QWidget(box);
    m_tokenRow->setObjectName(u"record-value-token-row"_s);
    auto *token = new QHBoxLayout(m_tokenRow);
    token->setContentsMargins(0, 0, 0, 0);
    token->addWidget(captionLabel(tr("Automatic values require a free Discogs personal access token."), m_tokenRow), 1);
    // Whether the button exists is settled once, here. Its handler can call openSettings without
    // testing it, because the button is made only when the function is set.
    if (m_actions.openSettings) {
        auto *settings = new QPushButton(tr("Settings"), m_tokenRow);
        identify(settings, u"record-value-settings"_s, tr("Settings"));
        connect(settings, &QPushButton::clicked, this, [this] { m_actions.openSettings(); });
        token->addWidget(settings);
    }
    column->addWidget(m_tokenRow);
    // The pencil belongs to manual values. refreshValueSource hides it when the row instead says
    // that no automatic value has been retrieved.
    QWidget *sourceRow = iconText(u"pencil"_s, QString(), &m_sourceText, box);
    sourceRow->setObjectName(u"record-value-source"_s);
    column->addWidget(sourceRow);

    m_discogsStatus = new QWidget(box);
    m_discogsStatus->setObjectName(u"record-value-discogs"_s);
    auto *status = new QVBoxLayout(m_discogsStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(5);
    status->addWidget(iconText(u"checkmark.circle"_s, QString(), &m_freshness, m_discogsStatus));
    m_freshness->setObjectName(u"record-value-freshness"_s);
    m_lastChecked = captionLabel(QString(), m_discogsStatus);
    m_lastChecked->setObjectName(u"record-value-last-checked"_s);
    status->addWidget(m_lastChecked);
    // The link and the plain text below carry the same words. The plain one is shown when there is
    // no release page to link to, so the attribution stays readable either way.
    m_attributionLink = linkLabel(u"record-value-attribution-link"_s, m_discogsStatus);
    makeCaption(m_attributionLink);
    m_attributionText = captionLabel(tr("Data provided by Discogs"), m_discogsStatus);
    m_attributionText->setObjectName(u"record-value-attribution"_s);
    status->addWidget(m_attributionLink);
    status->addWidget(m_attributionText);
    status->addWidget(captionLabel(tr("Sleevebox is not affiliated with or endorsed by Discogs."), m_discogsStatus));
    column->addWidget(m_discogsStatus);
    return box;
}

// The notes are bound like the other text fields. The minimum height is set on the inner editor,
// so the group grows with it.
QWidget *RecordInspector::buildNotesGroup()
{
    QGroupBox *box = section(tr("Notes"), u"record-notes-group"_s, this);
    const InspectorBindings bindings(m_model, *m_shown);
    auto *notes = new NotesEditor(tr("Notes"), bindings.text(RecordFields::notes()), box);
    identify(notes, u"record-notes"_s, tr("Notes"));
    notes->editor()->setMinimumHeight(88);
    columnOf(box)->addWidget(notes);
    return box;
}

// The stretch comes first and pushes the button to the right edge.
QWidget *RecordInspector::buildBottomRow()
{
    auto *bottom = new QWidget(this);
    auto *row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *remove = new QPushButton(symbolIcon(u"trash"), tr("Delete Record"), bottom);
    identify(remove, u"record-delete"_s, tr("Delete Record"));
    // The model deletes whatever record is selected there; m_item is not passed along.
    connect(remove, &QPushButton::clicked, this, [this] { m_model.deleteSelectedRecord(); });
    row->addWidget(remove);
    return bottom;
}

// Shows where the copy stands, or hides the row when the model gives no address. The visible text
// gets extra break points, while the tooltip holds the address unchanged.
void RecordInspector::refreshStorageAddress()
{
    const std::optional<QString> address = m_model.storageActions().physicalAddress(m_item);
    // A long box name without spaces may break every few characters, so it
    // wraps inside the column instead of widening the inspector.
    QString shown;
    // Counts the characters since the last space or inserted break. With a 15-letter word, a break
    // goes in after the 12th letter, the count returns to 0 and the last 3 letters get none. Any
    // space resets the count, so words under 12 characters stay whole.
    int run = 0;
    for (const QChar c : address.value_or(QString())) {
        shown += c;
        run = c.isSpace() ? 0 : run + 1;
        // A break is not put after a high surrogate, since that would split one character into two
        // invalid halves. If the 12th unit is one, the break waits for the low surrogate, at a
        // count of 13.
        if (run >= 12 && !c.isHighSurrogate()) {
            // U+200B is the zero-width space: it takes no room but allows a line to wrap there.
            shown += QChar(0x200B);
            run = 0;
        }
    }
    m_storageAddress->setText(shown);
    m_storageAddress->setToolTip(address.value_or(QString()));
    m_storageAddressRow->setVisible(address.has_value());
}

// Rebuilds the location options with "None" first, which stands for an empty location. The copy's
// present location is passed to the model as input for the choices.
void RecordInspector::refreshChoices()
{
    typename ChoiceField<QString>::Options locations { { tr("None"), QString() } };
    for (const QString &name : m_model.browse().locationChoices(m_item.location()))
        locations.append({ name, name });
    m_location->setOptions(locations);
    m_tags->setSuggestions(m_model.browse().collectionTags());
}

// Draws the unbound parts from m_item, so m_item must be up to date before the call. The bound
// fields keep their own values; only the location options, the tag suggestions and the currency
// shown beside the price fields are set from here.
void RecordInspector::refreshSections()
{
    // Copy
    refreshChoices();
    refreshStorageAddress();
    m_paidConverted->setAmount(m_item.purchasePrice(), m_item.effectivePurchaseCurrency());

    // Loan and sale, as stored.
    m_loan->setItem(m_item);
    // The loan is asked of the model by id, since m_item does not supply it here. Its presence
    // alone decides whether the sale button is enabled and which tooltip it has.
    const auto loan = m_model.activeLoan(m_item.id());
    const auto &listing = m_item.saleListing();
    m_listingButton->setText(listing ? tr("Edit Listing") : tr("List for Sale"));
    m_listingButton->setAccessibleName(m_listingButton->text());
    // Listing stays open while the copy is lent; selling waits for its return.
    m_saleButton->setEnabled(!loan);
    m_saleButton->setToolTip(loan ? tr("Mark this copy as returned before selling it") : tr("Record a sale"));
    m_saleRow->setVisible(listing.has_value());
    // The listing may be read only inside this branch. Without one, the labels keep their earlier
    // text, which does not show because the row was just hidden.
    if (listing) {
        QString text = u"Listed for sale since "_s + dateText(listing->listedAt, false);
        // A channel that is empty or only spaces adds nothing, so the text does not end in a bare
        // separator.
        if (!listing->channel.trimmed().isEmpty())
            text += u" · "_s + listing->channel;
        m_saleText->setText(text);
        m_askingPrice->setAmount(listing->askingPrice, listing->currency);
    }

    // Value
    for (QWidget *field : std::as_const(m_valueCurrencyTargets))
        static_cast<DecimalField *>(field)->setCurrencyText(m_item.value().currency);
    // Converts the single figure that bestValue picks from the range, not the three bounds
    // separately.
    m_valueConverted->setAmount(m_item.value().bestValue(), m_item.value().currency);
    refreshValueSource();
}

// Chooses one of four forms. Without a token the token row shows, whatever the source of the
// value. With a token, a Discogs value shows the status block, a manual value shows the pencil and
// "Manual value", and any other source shows the sentence that nothing has been retrieved.
void RecordInspector::refreshValueSource()
{
    const PriceRange &value = m_item.value();
    const bool token = m_model.hasDiscogsToken();
    const bool discogs = token && value.source == LookupSource::discogs;
    m_tokenRow->setVisible(!token);
    m_discogsStatus->setVisible(discogs);
    // iconText made this row as the label's parent, which is why no separate member is kept for
    // it.
    QWidget *sourceRow = m_sourceText->parentWidget();
    sourceRow->setVisible(token && !discogs);
    sourceRow->findChild<QLabel *>(u"icon"_s)->setVisible(value.source == LookupSource::manual);
    m_sourceText->setText(value.source == LookupSource::manual
            ? tr("Manual value")
            : tr("No automatic Discogs value has been retrieved for this release yet."));
    // The labels below sit inside the status block, which is hidden in the other forms, so they
    // can be left as they were.
    if (!discogs)
        return;
    const Timestamp now = Timestamp::now(m_model.clock());
    // The limit is 21600 seconds. A check 5 hours old (18000 seconds) is inside it, and one 7
    // hours old (25200 seconds) is past it.
    const bool stale = value.isStale(now, discogsFreshSeconds);
    m_freshness->setText(stale ? tr("Stored estimate - refresh before relying on it")
                               : tr("Checked within the last six hours"));
    // Only the WindowText role is changed. PlaceholderText stays as it was, so a label that was
    // orange can take its muted color back from the same palette once the value is fresh again.
    QPalette palette = m_freshness->palette();
    palette.setColor(QPalette::WindowText, stale ? QColor(0xd9, 0x73, 0x06) : palette.color(QPalette::PlaceholderText));
    m_freshness->setPalette(palette);
    // Makes the label draw with the role that was just colored; with another foreground role the
    // change would not be seen.
    m_freshness->setForegroundRole(QPalette::WindowText);
    m_freshness->parentWidget()->findChild<QLabel *>(u"icon"_s)->setPixmap(
        symbolIcon(stale ? u"clock.badge.exclamationmark" : u"checkmark.circle").pixmap(14, 14));
    m_lastChecked->setVisible(value.checkedAt.has_value());
    if (value.checkedAt)
        m_lastChecked->setText(u"Last checked "_s + dateText(*value.checkedAt, true) + u'.');
    // A page needs a release id: id 1234 gives the path "release/1234". Without an id the URL
    // stays empty, which makes `link` false below and brings up the plain attribution text.
    const auto id = m_item.discogsReleaseID();
    const QUrl page = id ? ProviderSites::page(ProviderSites::publicSites().discogsWeb, u"release/"_s + QString::number(*id))
                         : QUrl();
    const bool link = id && page.isValid();
    setLink(m_attributionLink, tr("Data provided by Discogs"), link ? page : QUrl());
    m_attributionText->setVisible(!link);
}

} // namespace sleevebox
