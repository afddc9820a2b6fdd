/*
 * Shows a modal form for one listening entry and hands the edited draft to the model to save. The
 * draft is filled first and then copied into the fields; after that each field writes its changes
 * straight back, so save() reads no widgets. While the model prepares a record change, the form is
 * disabled under an overlay and can be neither saved nor dismissed. Saving ends in a callback that
 * either accepts the dialog or shows the error line and leaves the draft as it is.
 */
#include "app/listening/listening_entry_view.h"

#include "app/listening/listening_actions.h"
#include "app/model/app_model.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/save_overlay.h"
#include "core/base/clock.h"

#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// A rating of 4 reads "4 / 5"; none reads "Not rated", which keeps it distinct from any number.
QString ratingTitle(std::optional<int> rating)
{
    return rating ? QString::number(*rating) + u" / 5"_s : QObject::tr("Not rated");
}

} // namespace

// An existing entry is copied into the draft; a new one gets a fresh id and the time of the
// model's clock. m_entry keeps the entry as it was on opening, or none, and goes to the model
// beside the draft when saving.
ListeningEntryView::ListeningEntryView(
    AppModel &model, const RecordItem &record, const std::optional<ListeningEntry> &entry, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_record(record)
    , m_entry(entry)
    , m_draft(entry ? *entry : ListeningEntry(QUuid::createUuid(), Timestamp::now(model.clock()), {}))
{
    setObjectName(u"listening-entry"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(540);
    setWindowTitle(entry ? tr("Edit Listening") : tr("Log Listening"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(SalesUi::named(SalesUi::title(windowTitle(), 1.4, this), u"listening-entry-title"_s));
    stack->addWidget(new MusicRecordSummary(model, record, this));

    auto *form = new QFormLayout;
    m_played = SalesUi::named(new QDateTimeEdit(this), u"listening-entry-played"_s, tr("Played"));
    // Date, hours and minutes: the seconds some locales' short time carries are left out.
    m_played->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat) + u" "_s
        + QLocale().timeFormat(QLocale::ShortFormat).remove(u":ss"_s));
    m_played->setCalendarPopup(true);
    // No moment later than now, as of drawing the form.
    const QDateTime now = model.clock().now();
    // The limit is first raised far enough to accept the draft's own time, then lowered to now,
    // which pulls a later value in the field back to now.
    m_played->setMaximumDateTime(std::max(now, m_draft.playedAt.toDateTime()));
    m_played->setDateTime(m_draft.playedAt.toDateTime());
    m_played->setMaximumDateTime(now);
    // Connected only after the field is filled, so setting it up does not write to the draft; the
    // stored time stays exact until the field changes.
    connect(m_played, &QDateTimeEdit::dateTimeChanged, this,
        [this](const QDateTime &value) { m_draft.playedAt = Timestamp::fromDateTime(value); });
    form->addRow(tr("Played"), m_played);
    m_rating = SalesUi::named(new FullWidthMenu(this), u"listening-entry-rating"_s, tr("Rating"));
    form->addRow(tr("Rating"), m_rating);
    m_notes = SalesUi::named(new QPlainTextEdit(this), u"listening-entry-notes"_s, tr("Notes"));
    m_notes->setPlainText(m_draft.notes);
    const int line = m_notes->fontMetrics().lineSpacing();
    // Room for three to six lines plus 12 pixels: with a line spacing of 16 that is 60 to 108
    // pixels, after which the text scrolls.
    m_notes->setMinimumHeight(3 * line + 12);
    m_notes->setMaximumHeight(6 * line + 12);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] { m_draft.notes = m_notes->toPlainText(); });
    form->addRow(tr("Notes"), m_notes);
    stack->addLayout(form);

    m_errorLine = SalesUi::coloured(u"listening-entry-error"_s, Qt::red, this);
    m_errorLine->setText(tr("The entry could not be saved. It may have changed on another computer."));
    m_errorLine->setWordWrap(true);
    m_errorLine->hide();
    stack->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = SalesUi::named(new QPushButton(tr("Cancel"), this), u"listening-entry-cancel"_s, tr("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &ListeningEntryView::reject);
    auto *saveButton = SalesUi::named(new QPushButton(tr("Save"), this), u"listening-entry-save"_s, tr("Save"));
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this, &ListeningEntryView::save);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    stack->addLayout(buttons);

    // Created before the first refreshBusy() call, which uses the pointer unchecked.
    m_overlay = new SaveOverlay(tr("Saving"), this);
    m_overlay->hide();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refreshBusy();
    });
    refreshRating();
    refreshBusy();
}

// The menu is filled again after each choice, since its title and current value are passed in by
// refreshRating() and not read from the draft.
void ListeningEntryView::setRating(std::optional<int> rating)
{
    m_draft.rating = rating;
    refreshRating();
}

void ListeningEntryView::refreshRating()
{
    // Six choices: none first, then 1 to 5. The value is an optional, so "Not rated" clears the
    // rating instead of storing 0.
    QList<MenuField<std::optional<int>>::Option> options { { tr("Not rated"), std::nullopt } };
    for (int value = 1; value <= 5; ++value)
        options.append({ ratingTitle(value), value });
    MenuField<std::optional<int>>(m_rating).update(tr("Rating"), ratingTitle(m_draft.rating), m_draft.rating,
        options, [this](const std::optional<int> &value) { setRating(value); });
}

void ListeningEntryView::refreshBusy()
{
    const bool busy = m_model.isPreparingRecordChange();
    // Direct children are enough, as Qt disables the widgets inside them too. The cast skips
    // layouts and other plain objects, and the overlay is left out so that it stays enabled while
    // it covers the form.
    for (QObject *child : children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && widget != m_overlay)
            widget->setEnabled(!busy);
    }
    m_overlay->present(busy);
}

void ListeningEntryView::save()
{
    // Guards calls that do not come through the disabled button, as save() is public.
    if (m_model.isPreparingRecordChange())
        return;
    // The answer may arrive after the dialog has been destroyed, so the callback holds a QPointer,
    // which is null by then, and not a bare this.
    m_model.listening().saveListening(
        m_draft, m_record.id(), m_entry, [self = QPointer<ListeningEntryView>(this)](bool ok) {
            if (!self)
                return;
            if (ok) {
                self->accept();
                return;
            }
            self->m_error = true;
            self->m_errorLine->show();
        });
}

// The Cancel button and the Escape key both end up here, so one check covers them.
void ListeningEntryView::reject()
{
    // No dismissal while a library change is being prepared.
    if (m_model.isPreparingRecordChange())
        return;
    QDialog::reject();
}

// Closing the window arrives as an event of its own; ignoring it keeps the dialog open until the
// model is done.
void ListeningEntryView::closeEvent(QCloseEvent *event)
{
    if (m_model.isPreparingRecordChange()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace sleevebox
