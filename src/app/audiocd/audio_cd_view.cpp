/*
 * Shows a dialog for one disc: matching copies in the collection and, after a lookup, the releases
 * MusicBrainz lists for it. A lookup reads the disc, sends its disc ID, then reads the disc again
 * and accepts the answer only if both reads agree. Its steps carry a ticket number that
 * cancelLookup() makes outdated, so late answers are dropped. Results go into members first;
 * redraw() then updates the fixed widgets and queues redrawList(), which builds the rows anew from
 * the same members.
 */
#include "app/audiocd/audio_cd_view.h"

#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_request.h"
#include "app/browser/browse_state.h"
#include "app/listening/listening_actions.h"
#include "app/model/app_model.h"
#include "app/model/system_navigation.h"
#include "app/scan/release_search_view.h"
#include "app/scan/scan_session.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "app/workspace/music_data_actions.h"
#include "core/model/artist_name_preference.h"
#include "core/model/listening_entry.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Returns the label it was given, so the call can wrap a label where it is created.
QLabel *secondary(QLabel *label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Builds the fixed widgets from top to bottom and leaves changing texts and visibility to
// redraw(). That call has to come last, since it and the redrawList() it queues use the labels,
// the search field and the row layout without null checks.
AudioCDView::AudioCDView(AppModel &model, const AudioCDRequest &request, bool automaticallyLookUp, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_request(request)
    , m_automaticallyLookUp(automaticallyLookUp)
    , m_name(request.name)
{
    setObjectName(u"cd-identification"_s);
    setWindowTitle(tr("Audio CD"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(720, 540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(u"opticaldisc").pixmap(24, 24));
    header->addWidget(symbol);
    QLabel *title = plainLabel(tr("Audio CD"), this);
    title->setFont(sheetTitleFont(font()));
    header->addWidget(title);
    header->addStretch(1);
    auto *done = named(new QPushButton(tr("Done"), this), u"cd-done"_s, tr("Done"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in the search field
    // would then press one of them. The other buttons here turn it off for the same reason.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(done);
    column->addLayout(header);

    auto *disc = new QHBoxLayout;
    m_nameLabel = named(plainLabel(m_name, this), u"cd-name"_s, QString());
    m_nameLabel->setWordWrap(true);
    // Room for two lines of text and 2 pixels more: with a line spacing of 17 the limit is 36, and
    // a longer name is cut off.
    m_nameLabel->setMaximumHeight(m_nameLabel->fontMetrics().lineSpacing() * 2 + 2);
    disc->addWidget(m_nameLabel, 1);
    m_progress = named(new QProgressBar(this), u"cd-lookup-progress"_s);
    // An empty range makes the bar show plain activity, as a lookup has no step count to report.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 12);
    disc->addWidget(m_progress);
    m_lookupButton = named(new QPushButton(this), u"cd-lookup"_s);
    m_lookupButton->setAutoDefault(false);
    connect(m_lookupButton, &QPushButton::clicked, this, &AudioCDView::lookup);
    disc->addWidget(m_lookupButton);
    column->addLayout(disc);

    m_messageLabel = named(secondary(plainLabel(QString(), this)), u"cd-message"_s, QString());
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_messageLabel);
    column->addWidget(divider(this));

    QLabel *collection = plainLabel(tr("In Your Collection"), this);
    collection->setFont(headlineFont(font()));
    column->addWidget(collection);
    m_suggestedCaption = secondary(plainLabel(tr("Suggested from the CD name. Confirm your copy below."), this));
    m_suggestedCaption->setFont(captionFont(font()));
    column->addWidget(m_suggestedCaption);
    m_search = named(new QLineEdit(this), u"cd-search"_s, tr("Find an existing CD by artist or title"));
    m_search->setPlaceholderText(tr("Find an existing CD by artist or title"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &AudioCDView::redraw);
    column->addWidget(m_search);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"cd-list"_s);
    scroll->setWidgetResizable(true);
    // A bar that is always there keeps the rows at one width, whether or not they fill the area.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setSpacing(12);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));

    auto *manual = named(
        new QPushButton(tr("Find Release Manually…"), this), u"cd-find-manually"_s, tr("Find Release Manually…"));
    manual->setAutoDefault(false);
    connect(manual, &QPushButton::clicked, this, [this] {
        // Each click makes a new search window that deletes itself on closing. open() returns at
        // once, so this handler does not wait for it.
        auto *search = new ReleaseSearchView(m_model, this);
        search->setAttribute(Qt::WA_DeleteOnClose);
        search->setWindowModality(Qt::WindowModal);
        search->open();
    });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(manual);
    bottom->addStretch(1);
    column->addLayout(bottom);

    // A change to the records can alter the matches. The preparing flag matters as well, because
    // the lookup, log and add buttons are disabled while it is set.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::isPreparingRecordChange)
            redraw();
    });
    // Closing ends the lookup quietly; its answer is dropped.
    connect(this, &QDialog::finished, this, &AudioCDView::cancelLookup);
    redraw();
}

AudioCDView::~AudioCDView()
{
    // The child widgets are deleted only after this body, so the redraw() a running lookup causes
    // here still finds them. The row rebuild it queues is dropped with the dialog.
    cancelLookup();
}

// With no text, or only blanks, the copies are suggested from the lookup's candidates and the
// disc's name. Any other text replaces the suggestions with a search through the CD records alone.
QList<RecordItem> AudioCDView::matches() const
{
    const QString typed = m_search->text();
    if (Text::trimmed(typed).isEmpty())
        return AudioCD::matchingRecords(m_model.records(), m_candidates, m_name);
    // The search uses the text as typed: a leading blank must stand in the copy's text.
    QList<RecordItem> found;
    for (const RecordItem &record : m_model.records()) {
        // Artist and title are joined by one blank, so a search can span both: "Low Hey" finds the
        // artist "Low" with the title "Hey What".
        if (record.format() == MediaFormat::cd && Text::contains(record.artist() + u' ' + record.title(), typed))
            found.append(record);
    }
    return found;
}

// Only the first showing can start a lookup by itself, and only when the collection has no match
// for the name known so far. Showing the dialog again never repeats it.
void AudioCDView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (m_automaticallyLookUp && m_candidates.isEmpty() && matches().isEmpty())
        lookup();
}

// Raising the ticket makes the callbacks of the running lookup stale, including that of a drive
// read, which cannot be stopped. For example, a read begun with ticket 4 finds 5 when it ends and
// returns. The redraw is needed only if a lookup was shown as running.
void AudioCDView::cancelLookup()
{
    ++m_ticket;
    m_cancel.cancel();
    if (m_busy) {
        m_busy = false;
        redraw();
    }
}

void AudioCDView::lookup()
{
    // The order matters: the old lookup is cancelled first, then a fresh Cancellation replaces the
    // used one, and the ticket is copied after it was raised. A copy taken earlier would be stale
    // from the start.
    cancelLookup();
    m_cancel = Cancellation();
    const quint64 ticket = m_ticket;
    m_busy = true;
    m_message.clear();
    // Also counts as the first start, so a later showEvent() does not begin another lookup.
    m_started = true;
    redraw();
    QPointer<AudioCDView> self(this);
    // The reads need no check of self, because the monitor drops their answers once this dialog is
    // gone. The answer from lookupDisc() is given no such context object, so its callback tests
    // self before the ticket.
    readDisc(ticket, [self, ticket](const AudioCD &first) {
        self->m_model.musicData().lookupDisc(
            first.discID(), self->m_cancel, [self, ticket, first](RemoteResult<QList<LookupCandidate>> result) {
                if (!self || ticket != self->m_ticket)
                    return;
                if (!result) {
                    self->fail(ticket, result.error().message());
                    return;
                }
                // The disc must still be the one looked up.
                self->readDisc(ticket, [self, ticket, first, found = result.value()](const AudioCD &second) {
                    // The answer belongs to the first disc's ID. A disc swapped during the request
                    // would otherwise be shown with another disc's releases.
                    if (second != first) {
                        self->fail(ticket, errorMessage(AudioCDReadError::invalidTOC));
                        return;
                    }
                    self->finishLookup(ticket, first, found);
                });
            });
    });
}

// Runs `next` only for a successful read under the current ticket; a failed one ends the lookup
// through fail(). A good read also replaces the name from the request with the one read from the
// disc, which matches() then uses for its suggestions.
void AudioCDView::readDisc(quint64 ticket, std::function<void(const AudioCD &)> next)
{
    m_model.audioCD().read(
        m_request.volume, this,
        [this, ticket, next = std::move(next)](const AudioCDMonitor::ReadResult &result) {
            if (ticket != m_ticket)
                return;
            if (!result.ok()) {
                fail(ticket, errorMessage(result.error()));
                return;
            }
            m_name = result.value().name;
            next(result.value().cd);
        },
        // The medium changed while the drive was read.
        [this, ticket] { fail(ticket, errorMessage(AudioCDReadError::invalidTOC)); });
}

void AudioCDView::finishLookup(quint64 ticket, const AudioCD &first, const QList<LookupCandidate> &found)
{
    if (ticket != m_ticket)
        return;
    // The candidates of an earlier lookup stay listed until this point, so a retry that fails
    // keeps them. An empty answer also counts as searched, and the button then offers a retry.
    m_candidates = found;
    m_searched = true;
    // With 12 track offsets and 3 releases the message reads "12 audio tracks · 3 releases".
    m_message = found.isEmpty() ? tr("No MusicBrainz match. You can still find your copy below.")
                                : QString::number(first.offsets().size()) + tr(" audio tracks · ")
            + QString::number(found.size()) + tr(" releases");
    m_busy = false;
    redraw();
}

// Leaves m_searched and m_candidates alone: after a first lookup that fails, the button still
// reads "Look Up on MusicBrainz".
void AudioCDView::fail(quint64 ticket, const QString &description)
{
    if (ticket != m_ticket)
        return;
    m_message = tr("Could not look up this CD. ") + description
        + tr(" You can still search your collection below.");
    m_busy = false;
    redraw();
}

// Asks before anything is added, one question at a time: a call while a confirmation is pending
// does nothing.
void AudioCDView::confirmAdding(const LookupCandidate &candidate)
{
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Question, tr("Add another copy to your collection?"),
        tr("Add another copy to your collection?"), QMessageBox::Cancel, this);
    m_confirmation->setObjectName(u"cd-add-confirmation"_s);
    m_confirmation->setTextFormat(Qt::PlainText);
    m_confirmation->setInformativeText(tr("Check your existing copies above first. Nothing is added automatically."));
    QPushButton *add = m_confirmation->addButton(tr("Add Copy"), QMessageBox::AcceptRole);
    add->setObjectName(u"cd-add-confirm"_s);
    m_confirmation->setDefaultButton(add);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->setWindowModality(Qt::WindowModal);
    QPointer<AudioCDView> self(this);
    QMessageBox *box = m_confirmation;
    // The candidate is copied into the handler, since the row it came from may be rebuilt while
    // the question is open. Anything but the add button, such as Cancel or Escape, ends here
    // without adding.
    connect(box, &QMessageBox::finished, this, [self, box, add, candidate] {
        // Whichever way the dialog went away, nothing is pending any more.
        if (!self || box->clickedButton() != add)
            return;
        self->m_model.scan().addCandidate(candidate, false, [self](bool saved) {
            if (!self)
                return;
            self->m_message = saved ? tr("Copy added to your collection.") : tr("The copy was not saved.");
            self->redraw();
        });
    });
    m_confirmation->open();
}

// The copy is marked as logged only after the save succeeds. After a failure nothing changes here,
// so the button can be used again.
void AudioCDView::logListening(const QUuid &id)
{
    const ListeningEntry entry(QUuid::createUuid(), Timestamp::now(m_model.clock()), QString());
    QPointer<AudioCDView> self(this);
    m_model.listening().saveListening(entry, id, std::nullopt, [self, id](bool saved) {
        if (!self || !saved)
            return;
        self->m_loggedIDs.insert(id);
        self->redraw();
    });
}

void AudioCDView::openInCollection(const QUuid &id)
{
    // The dialog closes only if the browser could open the record; otherwise it stays as it is.
    if (m_model.browse().openRecordInCollection(id))
        accept();
}

// Brings the fixed widgets in line with the members, so callers set their state first and then
// call this. The list follows later and uses the state of that moment, not of this call.
void AudioCDView::redraw()
{
    const bool preparing = m_model.isPreparingRecordChange();
    m_nameLabel->setText(m_name);
    m_progress->setVisible(m_busy);
    m_lookupButton->setText(m_searched ? tr("Retry Lookup") : tr("Look Up on MusicBrainz"));
    m_lookupButton->setAccessibleName(m_lookupButton->text());
    m_lookupButton->setEnabled(!m_busy && !preparing);
    m_messageLabel->setText(m_message);
    m_messageLabel->setVisible(!m_message.isEmpty());
    // Rows are built again a turn later, never inside a click of one of them.
    QTimer::singleShot(0, this, &AudioCDView::redrawList);
}

void AudioCDView::redrawList()
{
    const QList<RecordItem> owned = matches();
    // The caption fits only suggestions made from the name alone, so it goes once there are
    // candidates or text in the search field.
    m_suggestedCaption->setVisible(!owned.isEmpty() && m_candidates.isEmpty() && m_search->text().isEmpty());
    // A button of a row that had the keyboard gets it back in the new row.
    QWidget *focused = QApplication::focusWidget();
    // The name is kept rather than the pointer, because the focused button is deleted with its row
    // just below. Object names contain the record or release ID, so the new button has the same
    // one.
    const QString focusedName = focused && m_list->isAncestorOf(focused) ? focused->objectName() : QString();
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The stretch at the end has no widget, and deleting null does nothing. The loop ends
    // when the layout is empty.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const RecordItem &record : owned)
        m_rows->addWidget(matchRow(record, m_list));
    if (owned.isEmpty()) {
        QLabel *empty = named(
            secondary(
                plainLabel(m_busy ? tr("Identifying CD…") : tr("No matching copies in your collection."), m_list)),
            u"cd-empty"_s, QString());
        empty->setContentsMargins(0, 12, 0, 12);
        m_rows->addWidget(empty);
    }
    if (!m_candidates.isEmpty()) {
        m_rows->addWidget(divider(m_list));
        QLabel *heading = plainLabel(tr("MusicBrainz Releases"), m_list);
        heading->setFont(headlineFont(font()));
        m_rows->addWidget(heading);
        QLabel *note = secondary(plainLabel(tr("Matching tracks do not confirm the exact pressing."), m_list));
        note->setFont(captionFont(font()));
        m_rows->addWidget(note);
        for (const LookupCandidate &candidate : m_candidates)
            m_rows->addWidget(candidateRow(candidate, m_list));
    }
    m_rows->addStretch(1);
    if (!focusedName.isEmpty()) {
        // The button may be gone or disabled by now: one that was just used to log a listening
        // comes back disabled, and the keyboard goes to the search field instead.
        if (QWidget *again = m_list->findChild<QWidget *>(focusedName); again && again->isEnabled())
            again->setFocus(Qt::OtherFocusReason);
        else
            m_search->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *AudioCDView::matchRow(const RecordItem &record, QWidget *parent)
{
    const bool preparing = m_model.isPreparingRecordChange();
    const QString id = upperCaseID(record.id());
    auto *row = new QWidget(parent);
    row->setObjectName(u"cd-match-"_s + id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(CoverView::square(m_model, CoverRequest::of(record, true), 48,
        CoverFrameStyle { .placeholderSize = 24, .cornerRadius = 4, .backdropOpacity = 0.08 }, row));
    auto *texts = new QVBoxLayout;
    QLabel *title = plainLabel(record.title(), row);
    title->setFont(headlineFont(font()));
    texts->addWidget(title);
    texts->addWidget(secondary(plainLabel(ArtistNamePreference::effectiveArtistName(record), row)));
    QLabel *details = secondary(plainLabel(joinedPresent({ record.location(), record.catalogNumber() }), row));
    details->setFont(captionFont(font()));
    texts->addWidget(details);
    layout->addLayout(texts, 1);

    auto *actions = new QVBoxLayout;
    actions->setSpacing(6);
    // The click handlers keep a copy of the ID, since `record` belongs to a list that ends with
    // redrawList().
    const QUuid recordID = record.id();
    auto *open = named(
        new QPushButton(tr("Open in Collection"), row), u"cd-open-in-collection-"_s + id, tr("Open in Collection"));
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this, recordID] { openInCollection(recordID); });
    actions->addWidget(open, 0, Qt::AlignRight);
    auto *pair = new QHBoxLayout;
    auto *quick = named(new QPushButton(tr("Quick View"), row), u"cd-quick-view-"_s + id, tr("Quick View"));
    quick->setAutoDefault(false);
    connect(quick, &QPushButton::clicked, this,
        [this, recordID] { m_model.setSystemNavigation(SystemNavigation::toRecord(recordID)); });
    pair->addWidget(quick);
    const bool logged = m_loggedIDs.contains(recordID);
    auto *log = named(new QPushButton(logged ? tr("Logged") : tr("Log Listening"), row), u"cd-log-"_s + id,
        logged ? tr("Logged") : tr("Log Listening"));
    log->setAutoDefault(false);
    // Stays disabled once a listening is logged from this window, so a second click cannot log it
    // twice.
    log->setEnabled(!logged && !preparing);
    connect(log, &QPushButton::clicked, this, [this, recordID] { logListening(recordID); });
    pair->addWidget(log);
    actions->addLayout(pair);
    layout->addLayout(actions);
    return row;
}

QWidget *AudioCDView::candidateRow(const LookupCandidate &candidate, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"cd-release-"_s + candidate.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    QLabel *title = plainLabel(candidate.title, row);
    title->setFont(headlineFont(font()));
    texts->addWidget(title);
    texts->addWidget(secondary(plainLabel(candidate.artist, row)));
    QLabel *details = secondary(plainLabel(joinedPresent({ candidate.country, candidate.catalogNumber }), row));
    details->setFont(captionFont(font()));
    texts->addWidget(details);
    layout->addLayout(texts, 1);
    auto *add = named(new QPushButton(tr("Add Copy…"), row), u"cd-add-"_s + candidate.id, tr("Add Copy…"));
    add->setAutoDefault(false);
    add->setEnabled(!m_model.isPreparingRecordChange());
    // Holds its own copy of the candidate, as a later lookup replaces m_candidates.
    connect(add, &QPushButton::clicked, this, [this, candidate] { confirmAdding(candidate); });
    layout->addWidget(add);
    return row;
}

} // namespace sleevebox
