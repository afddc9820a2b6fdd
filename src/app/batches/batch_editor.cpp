/*
 * Runs the form that creates a batch or changes the details of an existing one. Edits to the
 * fields flow into m_kind, m_details and m_purchaseDate, except that the total and the date check
 * box are read from their widgets in proposedDetails(). Nearly every edit ends in refresh(), which
 * redraws the form from that state and asks problem() whether Save may be enabled. save() hands
 * the proposed details to the model's batch actions and waits for a callback, with the form locked
 * by m_saving until it arrives.
 */
#include "app/batches/batch_editor.h"

#include "app/batches/batch_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/prominent_button.h"
#include "core/library/calendar_day.h"
#include "core/library/wanted_release.h"
#include "core/values/currency_codes.h"
#include "core/values/text.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Used for both the current text and the options of the kind menu, so the two cannot differ.
QString kindTitle(CollectionBatchKind kind)
{
    return kind == CollectionBatchKind::sale ? QObject::tr("Sale") : QObject::tr("Acquisition");
}

} // namespace

BatchEditor::BatchEditor(AppModel &model, const std::optional<CollectionBatch> &batch, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_batch(batch)
{
    const Timestamp now = Timestamp::now(model.clock());
    if (batch) {
        m_kind = batch->kind;
        m_details = batch->details;
        // A batch without a purchase date still needs a day for the date field to show. The check
        // box starts off in that case, so this stand-by value is not stored unless the user turns
        // it on.
        m_purchaseDate = batch->details.purchaseDate.value_or(now);
    } else {
        // A default paid currency outside the common codes could never save.
        const QString currency = CurrencyCodes::isCommon(model.defaultPaidCurrency()) ? model.defaultPaidCurrency()
                                                                                       : u"EUR"_s;
        m_details = CollectionBatchDetails(QString(), now, model.defaultLocation(), std::nullopt, currency, QString(),
            std::nullopt);
        m_purchaseDate = now;
    }

    setObjectName(u"batch-editor"_s);
    setWindowTitle(batch ? tr("Edit Batch") : tr("New Batch"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 500);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_form = new QWidget(this);
    outer->addWidget(m_form);
    auto *stack = new QVBoxLayout(m_form);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);

    auto *title = new QLabel(windowTitle(), m_form);
    title->setObjectName(u"batch-editor-title"_s);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    stack->addWidget(title);
    stack->addWidget(horizontalDivider(m_form));

    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(16);
    m_grid->setVerticalSpacing(12);
    m_grid->setColumnMinimumWidth(0, 110);
    stack->addLayout(m_grid);

    m_name = new QLineEdit(m_details.name, m_form);
    m_name->setObjectName(u"batch-name"_s);
    m_name->setAccessibleName(tr("Name"));
    m_name->setPlaceholderText(tr("Batch name"));
    row(tr("Name"), m_name);

    m_kindMenu = new FullWidthMenu(m_form);
    m_kindMenu->setObjectName(u"batch-kind"_s);
    // The kind is fixed once a batch exists: save() passes only the details for an existing batch,
    // so another kind chosen here would be lost.
    m_kindMenu->setEnabled(!batch);
    row(tr("Kind"), m_kindMenu);

    auto *purchased = new QWidget(m_form);
    auto *purchasedLine = new QHBoxLayout(purchased);
    purchasedLine->setContentsMargins(0, 0, 0, 0);
    m_hasDate = new QCheckBox(purchased);
    m_hasDate->setObjectName(u"batch-has-purchase-date"_s);
    m_hasDate->setAccessibleName(tr("Purchase date"));
    // A new batch starts with today's date switched on, an existing one only if it has a date.
    m_hasDate->setChecked(!batch || batch->details.purchaseDate.has_value());
    m_date = new QDateEdit(CalendarDay::of(m_purchaseDate), purchased);
    m_date->setObjectName(u"batch-purchase-date"_s);
    m_date->setAccessibleName(tr("Purchase date"));
    m_date->setCalendarPopup(true);
    purchasedLine->addWidget(m_hasDate);
    purchasedLine->addWidget(m_date, 1);
    m_purchasedRow = row(tr("Purchased"), purchased);

    m_location = new FullWidthMenu(m_form);
    m_location->setObjectName(u"batch-initial-location"_s);
    m_locationRow = row(tr("Initial location"), m_location);

    // From here on the text of this field is what counts: typing does not update
    // m_details.totalPrice, and proposedDetails() parses the text afresh.
    m_price = new QLineEdit(m_details.totalPrice ? m_details.totalPrice->toString() : QString(), m_form);
    m_price->setObjectName(u"batch-total"_s);
    m_price->setAccessibleName(tr("Batch total"));
    m_price->setPlaceholderText(tr("Optional amount"));
    m_price->setToolTip(tr("Total paid for this batch; does not overwrite copy prices"));
    m_priceRow = row(tr("Batch total"), m_price);

    // Shown for both kinds: every batch needs a valid currency, so a sale
    // batch must be able to fix one too.
    m_currency = new FullWidthMenu(m_form);
    m_currency->setObjectName(u"batch-currency"_s);
    row(tr("Currency"), m_currency);

    m_notes = new QPlainTextEdit(m_details.notes, m_form);
    m_notes->setObjectName(u"batch-notes"_s);
    m_notes->setAccessibleName(tr("Notes"));
    m_notes->setPlaceholderText(tr("Notes"));
    // The field is three to five text lines high plus 12 pixels: with a line spacing of 16 that is
    // 60 to 92 pixels.
    const int line = m_notes->fontMetrics().lineSpacing();
    m_notes->setMinimumHeight(line * 3 + 12);
    m_notes->setMaximumHeight(line * 5 + 12);
    row(tr("Notes"), m_notes);

    stack->addStretch(1);
    m_problem = new QLabel(m_form);
    m_problem->setObjectName(u"batch-editor-problem"_s);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_problem);
    stack->addWidget(horizontalDivider(m_form));

    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), m_form);
    m_cancel->setObjectName(u"cancel-batch"_s);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_progress = new QProgressBar(m_form);
    // An empty range makes the bar a busy indicator, as a save reports no steps in between.
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(60);
    m_progress->setTextVisible(false);
    m_progress->hide();
    buttons->addWidget(m_progress);
    m_save = new QPushButton(tr("Save"), m_form);
    m_save->setObjectName(u"save-batch"_s);
    m_save->setAccessibleName(tr("Save"));
    m_save->setDefault(true);
    markProminent(m_save);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    // The signals are connected after the fields got their first values, so filling the form does
    // not call refresh() while widgets are still being created.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_details.name = text;
        refresh();
    });
    connect(m_hasDate, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate day) {
        // A day picked by the user is stored as noon of that day. The flag keeps refresh(), which
        // writes the date back to the field, from replacing the time of day of a stored timestamp.
        if (!m_refreshing)
            m_purchaseDate = CalendarDay::noon(day);
    });
    connect(m_price, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        m_details.notes = m_notes->toPlainText();
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &BatchEditor::reject);
    connect(m_save, &QPushButton::clicked, this, &BatchEditor::save);
    // The menus have no options and the problem line no text until this first call.
    refresh();
}

// Appends a labelled line to the grid and returns the control, so that the caller can keep it and
// hide the line later. refresh() finds the label again through the "rowLabel" property set here.
QWidget *BatchEditor::row(const QString &label, QWidget *control)
{
    const int at = m_grid->rowCount();
    auto *title = new QLabel(label, m_form);
    title->setBuddy(control);
    m_grid->addWidget(title, at, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(control, at, 1);
    // The label goes with its control when a row is hidden.
    control->setProperty("rowLabel", QVariant::fromValue<QObject *>(title));
    return control;
}

// Builds the details from the form without changing it. The name is trimmed here and not in
// m_details, so a space typed between two words is not taken away while the user is still typing.
CollectionBatchDetails BatchEditor::proposedDetails() const
{
    CollectionBatchDetails details = m_details;
    details.name = Text::trimmed(m_details.name);
    const bool acquisition = m_kind == CollectionBatchKind::acquisition;
    // For a sale the date and the total are left empty even if their hidden fields still hold
    // values from before the kind was switched.
    details.purchaseDate = acquisition && m_hasDate->isChecked() ? std::optional(m_purchaseDate) : std::nullopt;
    // Text that cannot be read as an amount gives an empty total, just as an empty field does;
    // problem() tells the two apart by looking at the text.
    details.totalPrice = acquisition ? WantedRelease::amount(m_price->text()) : std::nullopt;
    return details;
}

// Returns the first reason found, from the specific checks that have their own message to the
// general validation of the whole batch. save() relies on the same answer through isValid(), so
// the button and the save agree.
std::optional<QString> BatchEditor::problem() const
{
    const CollectionBatchDetails details = proposedDetails();
    if (details.name.isEmpty())
        return tr("Enter a name for the batch.");
    if (Text::characterCount(details.name) > CollectionBatchDetails::maximumNameLength)
        return tr("Use a name of at most 120 characters.");
    if (Text::characterCount(details.initialLocation) > CollectionBatchDetails::maximumInitialLocationLength)
        return tr("Use an initial location of at most 500 characters.");
    if (Text::characterCount(details.notes) > CollectionBatchDetails::maximumNotesLength)
        return tr("Use notes of at most 20,000 characters.");
    if (!CurrencyCodes::isCommon(details.currency))
        return tr("Choose a valid currency.");
    // An empty field, or one with only spaces, is fine because the total is optional. Text without
    // a readable amount is refused here; otherwise it would be dropped silently and the batch
    // saved without a total.
    if (m_kind == CollectionBatchKind::acquisition && !Text::trimmed(m_price->text()).isEmpty()
        && !details.totalPrice)
        return tr("Enter the batch total as digits with at most one decimal point or comma, such as 12.50.");
    // An edit is checked on a copy of the existing batch, so the new details are judged together
    // with the rest of it. For a new batch this is a throwaway with its own id; save() creates the
    // one that is stored.
    CollectionBatch candidate = m_batch
        ? *m_batch
        : CollectionBatch(QUuid::createUuid(), m_kind, details, Timestamp::now(m_model.clock()));
    // Needed for the copy of an existing batch, which still carries its old details.
    candidate.details = details;
    if (candidate.validate())
        return errorMessage(CollectionBatchError::invalid);
    return std::nullopt;
}

// Safe to repeat at any time, since it derives the whole form from the current state. The menu
// callbacks store the choice and call it again, so a new kind at once shows or hides its rows and
// changes what problem() checks.
void BatchEditor::refresh()
{
    m_refreshing = true;
    const bool acquisition = m_kind == CollectionBatchKind::acquisition;
    MenuField<CollectionBatchKind> kindMenu(m_kindMenu);
    kindMenu.update(tr("Batch kind"), kindTitle(m_kind), m_kind,
        { { kindTitle(CollectionBatchKind::acquisition), CollectionBatchKind::acquisition },
            { kindTitle(CollectionBatchKind::sale), CollectionBatchKind::sale } },
        [this](const CollectionBatchKind &kind) {
            m_kind = kind;
            refresh();
        });
    m_kindMenu->setAccessibleName(tr("Batch kind"));

    const QString useDefault = tr("Use default location");
    // The empty string stands for the default location and is the value behind the first option.
    QList<MenuField<QString>::Option> locations { { useDefault, QString() } };
    for (const QString &name : m_model.browse().locationChoices(m_details.initialLocation))
        locations.append({ name, name });
    MenuField<QString> locationMenu(m_location);
    locationMenu.update(tr("Initial location"),
        m_details.initialLocation.isEmpty() ? useDefault : m_details.initialLocation, m_details.initialLocation,
        locations, [this](const QString &location) {
            m_details.initialLocation = location;
            refresh();
        });
    m_location->setAccessibleName(tr("Initial location"));

    QStringList codes = CurrencyCodes::common();
    std::sort(codes.begin(), codes.end());
    QList<MenuField<QString>::Option> currencies;
    for (const QString &code : codes)
        currencies.append({ code, code });
    MenuField<QString> currencyMenu(m_currency);
    // The current code is passed as the text even if it is not among the options. A batch with
    // such a currency shows it, and problem() keeps Save disabled until a common one is chosen.
    currencyMenu.update(tr("Batch currency"), m_details.currency, m_details.currency, currencies,
        [this](const QString &code) {
            m_details.currency = code;
            refresh();
        });
    m_currency->setAccessibleName(tr("Batch currency"));

    // Hidden rows keep their values, so switching a new batch to Sale and back to Acquisition
    // brings the typed total back.
    for (QWidget *acquisitionRow : { m_purchasedRow, m_locationRow, m_priceRow }) {
        acquisitionRow->setVisible(acquisition);
        if (auto *label = qobject_cast<QWidget *>(acquisitionRow->property("rowLabel").value<QObject *>()))
            label->setVisible(acquisition);
    }
    m_date->setEnabled(m_hasDate->isChecked());
    m_date->setDate(CalendarDay::of(m_purchaseDate));

    const std::optional<QString> reason = problem();
    m_problem->setText(reason.value_or(QString()));
    m_problem->setVisible(reason.has_value());
    // Disables the whole form during a save, Cancel included, so the values cannot drift from
    // those being saved.
    m_form->setEnabled(!m_saving);
    m_progress->setVisible(m_saving);
    m_save->setEnabled(!reason && !m_saving);
    m_refreshing = false;
}

void BatchEditor::save()
{
    // Checked again here because save() is public and can be called without the button.
    if (m_saving || !isValid())
        return;
    // Read before the form is locked; the same values go to whichever action is called below.
    const CollectionBatchDetails details = proposedDetails();
    m_saving = true;
    refresh();
    // The callback may arrive after the dialog was destroyed, so it holds a guarded pointer
    // instead of `this`.
    const QPointer<BatchEditor> self(this);
    // Takes the batch id first and returns the callback for it, so that editing and creating share
    // one ending.
    const auto finished = [self](const QUuid &id) {
        return [self, id](bool ok) {
            if (!self)
                return;
            // Unlocked before the result is looked at: after a failure the user can correct the
            // values and try again, and after a success reject() would no longer be blocked.
            self->m_saving = false;
            self->refresh();
            if (!ok)
                return;
            Q_EMIT self->saved(id);
            self->accept();
        };
    };
    if (m_batch) {
        m_model.batchActions().updateBatchDetails(details, *m_batch, finished(m_batch->id));
        return;
    }
    // The id is made here rather than by the action, so the callback already knows which batch to
    // announce.
    const CollectionBatch batch(QUuid::createUuid(), m_kind, details, Timestamp::now(m_model.clock()));
    m_model.batchActions().createBatch(batch, {}, finished(batch.id));
}

// Escape, Cancel and closing the window all arrive here. While a save runs they do nothing, so the
// dialog is still there to show the outcome.
void BatchEditor::reject()
{
    if (m_saving)
        return;
    QDialog::reject();
}

} // namespace sleevebox
