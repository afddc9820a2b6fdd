/*
 * Holds the draft evidence of one copy and turns user actions into changes of that draft, followed
 * by update(), which tells the listeners. Slow work goes through perform(), which admits one
 * operation at a time, gives it a cancellation and a ticket, and accepts one answer. Loading an
 * edition, searching and reading a photo start there and store their results before they finish.
 * Saving runs outside it under m_saving: the draft is compared with m_record, the copy as last
 * loaded, and a successful save makes the stored copy the new baseline.
 */
#include "app/workspace/pressing_guide_state.h"

#include "app/model/app_model.h"
#include "app/workspace/music_data_actions.h"
#include "app/workspace/pressing_actions.h"
#include "core/base/main_thread.h"
#include "core/judgement/pressing_judgement.h"
#include "core/values/text.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace sleevebox {

namespace {

// Returns the copy by value, so the result stays valid when the model's list changes; a deleted
// copy gives nothing.
std::optional<RecordItem> libraryCopy(const AppModel &model, const QUuid &id)
{
    for (const RecordItem &record : model.records())
        if (record.id() == id)
            return record;
    return std::nullopt;
}

} // namespace

PressingGuideState::PressingGuideState(AppModel &model, const RecordItem &record, TextRecognizerFactory recognizers,
    const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_record(record)
    , m_recognizers(std::move(recognizers))
    , m_clock(clock)
    , m_evidence(record.pressing())
    , m_artist(record.artist())
    , m_catalog(record.catalogNumber())
{
    if (const auto selected = m_evidence.selectedReferenceID())
        m_expanded.insert(*selected);
}

PressingGuideState::~PressingGuideState()
{
    // The guide going away stops its operation; a running save goes on.
    stop();
}

void PressingGuideState::update()
{
    // `changed` goes out on each call, `stateChanged` only when the pair differs from the last one
    // sent. A second letter typed into the notes therefore repaints the guide but does not tell
    // the host again.
    Q_EMIT changed();
    const std::pair<bool, bool> now { hasUnsavedChanges(), m_busy || m_saving };
    if (m_reported && *m_reported == now)
        return;
    // Stored before the signal, so a listener that causes another update() is compared with the
    // new pair.
    m_reported = now;
    Q_EMIT stateChanged(now.first, now.second);
}

void PressingGuideState::report()
{
    // Forgetting the last pair makes update() send it even if nothing changed.
    m_reported.reset();
    update();
}

void PressingGuideState::setEvidence(const PressingEvidence &evidence)
{
    m_evidence = evidence;
    update();
}

void PressingGuideState::setRecognized(const QString &text)
{
    m_recognized = text;
    update();
}

void PressingGuideState::setPhotoID(const std::optional<QUuid> &id)
{
    m_photoID = id;
    update();
}

bool PressingGuideState::hasUnsavedChanges() const
{
    // Recognized text counts as unsaved although it is not yet part of the evidence: closing the
    // guide would lose it.
    return m_evidence != m_record.pressing() || !m_recognized.isEmpty();
}

PressingEvidenceStatus PressingGuideState::status() const
{
    return PressingJudgement::status(m_evidence, m_record);
}

bool PressingGuideState::canConfirm() const
{
    // The selected edition must be the release the copy is linked to. With release 42 linked and
    // 57 selected this is false, and so it is with no link at all, since an empty optional equals
    // no id. Notes made of spaces count as empty.
    const auto selected = m_evidence.selectedReference();
    return !m_busy && selected && m_record.discogsReleaseID() == std::optional<qint64>(selected->id)
        && !m_evidence.observations().isEmpty() && !m_evidence.notes().trimmed().isEmpty();
}

void PressingGuideState::addSide()
{
    if (!canAddSide())
        return;
    QList<RunoutObservation> sides = m_evidence.observations();
    // The first side starts as A and any further one as B, on disc 1; both are starting values the
    // user can edit. The fresh id ties later edits to this side, whatever its position.
    sides.append(RunoutObservation(QUuid::createUuid(), 1, sides.isEmpty() ? QStringLiteral("A") : QStringLiteral("B"),
        QString(), RunoutObservation::Method::unknown));
    m_evidence.setObservations(sides);
    update();
}

void PressingGuideState::removeSide(const QUuid &id)
{
    QList<RunoutObservation> sides = m_evidence.observations();
    sides.removeIf([&](const RunoutObservation &side) { return side.id == id; });
    m_evidence.setObservations(sides);
    update();
}

void PressingGuideState::editSide(const QUuid &id, const std::function<void(RunoutObservation &)> &edit)
{
    // Works on a copy of the list and sets it back whole; an unknown id leaves the sides as they
    // were.
    QList<RunoutObservation> sides = m_evidence.observations();
    for (RunoutObservation &side : sides)
        if (side.id == id)
            edit(side);
    m_evidence.setObservations(sides);
    update();
}

void PressingGuideState::setNotes(const QString &notes)
{
    m_evidence.setNotes(notes);
    update();
}

void PressingGuideState::setLabelText(const QString &text)
{
    m_evidence.setLabelText(text);
    update();
}

void PressingGuideState::confirm()
{
    // A true result means refusal, so the message belongs to this branch.
    if (PressingJudgement::confirm(m_evidence, m_record, Timestamp::now(m_clock)))
        m_error = tr("Record each side and your physical comparison notes before confirming.");
    update();
}

void PressingGuideState::removeConfirmation()
{
    PressingJudgement::removeConfirmation(m_evidence);
    update();
}

void PressingGuideState::revert()
{
    m_evidence = m_record.pressing();
    m_recognized.clear();
    update();
}

void PressingGuideState::save(std::function<void()> closed)
{
    if (m_saving || m_busy)
        return;
    // Set before the call, as savePressing() may answer before it returns; set afterwards, the
    // flag would stay on.
    m_saving = true;
    update();
    QPointer<PressingGuideState> self(this);
    m_model.pressing().savePressing(m_evidence, m_record, [self, closed](bool ok) {
        if (!self)
            return;
        if (ok) {
            if (const auto copy = libraryCopy(self->m_model, self->m_record.id())) {
                // The stored copy becomes the new baseline, so the draft no longer differs from it
                // and the next save is checked against what was just written.
                self->m_record = *copy;
                self->m_evidence = copy->pressing();
            } else if (closed) {
                closed();
            }
        } else {
            const auto &alert = self->m_model.alert();
            self->m_error = alert ? alert->message : tr("Evidence was not saved.");
        }
        self->m_saving = false;
        self->update();
    });
}

void PressingGuideState::cancelSave()
{
    // Without a save of its own running, the guide must not cancel a change that something else
    // started in the model.
    if (m_saving)
        m_model.cancelRecordChange();
}

void PressingGuideState::perform(Operation operation)
{
    if (m_busy)
        return;
    m_busy = true;
    m_error.reset();
    const Cancellation cancel;
    m_operation = cancel;
    // Tickets tell runs apart. If run 1 is stopped the ticket becomes 2 and the next run gets 3,
    // so a late answer carrying 1 changes nothing. The busy test below also drops a second answer
    // from the same run.
    const quint64 ticket = ++m_ticket;
    update();
    QPointer<PressingGuideState> self(this);
    operation(cancel, [self, cancel, ticket](std::optional<QString> error) {
        if (!self || self->m_ticket != ticket || !self->m_busy)
            return;
        if (error && !cancel.isCancelled())
            self->m_error = *error;
        self->m_busy = false;
        self->m_operation.reset();
        self->update();
    });
}

void PressingGuideState::stop()
{
    if (!m_operation)
        return;
    m_operation->cancel();
    // A stopped operation ends at once; its late answer is dropped by ticket.
    ++m_ticket;
    m_operation.reset();
    m_busy = false;
    if (!signalsBlocked())
        update();
}

void PressingGuideState::load(qint64 releaseID)
{
    const QList<PressingReference> &references = m_evidence.references();
    // At the limit an edition already held may still be loaded again, since it is replaced in
    // place and the list does not grow.
    const bool held = std::any_of(
        references.begin(), references.end(), [&](const PressingReference &r) { return r.id == releaseID; });
    if (references.size() >= maximumReferences && !held) {
        m_error = tr("Keep up to 20 comparison editions.");
        update();
        return;
    }
    QPointer<PressingGuideState> self(this);
    perform([self, releaseID](const Cancellation &cancel, auto finish) {
        self->m_model.pressing().loadPressingReference(
            releaseID, cancel, [self, cancel, finish](RemoteResult<PressingReference> result) {
                if (!self || cancel.isCancelled())
                    return finish(std::nullopt);
                if (!result.ok())
                    return finish(result.error().message());
                const PressingReference &loaded = result.value();
                QList<PressingReference> kept = self->m_evidence.references();
                auto at = std::find_if(
                    kept.begin(), kept.end(), [&](const PressingReference &r) { return r.id == loaded.id; });
                if (at != kept.end())
                    *at = loaded;
                else
                    kept.append(loaded);
                self->m_evidence.setReferences(kept);
                // An edition is selected for the user only while none is; otherwise a load leaves
                // the choice alone.
                if (!self->m_evidence.selectedReference())
                    self->m_evidence.setSelectedReferenceID(loaded.id);
                self->m_expanded.insert(loaded.id);
                finish(std::nullopt);
            });
    });
}

void PressingGuideState::setArtist(const QString &text)
{
    m_artist = text;
    // A next page of the new term must not extend the results of the old one, so the page count
    // goes back too.
    m_candidates.clear();
    m_searched = false;
    m_hasMore = false;
    m_page = 1;
    update();
}

void PressingGuideState::setCatalog(const QString &text)
{
    m_catalog = text;
    m_candidates.clear();
    m_searched = false;
    m_hasMore = false;
    m_page = 1;
    update();
}

bool PressingGuideState::canSearch() const
{
    return !m_busy && !(Text::isBlank(m_artist) && Text::isBlank(m_catalog));
}

void PressingGuideState::search(bool reset)
{
    // m_page moves on only after a successful answer, so a failed page 3 is asked for again as
    // page 3.
    const int page = reset ? 1 : m_page + 1;
    const ReleaseSearch terms(m_artist, QString(), m_catalog, QString(), std::nullopt);
    QPointer<PressingGuideState> self(this);
    perform([self, terms, page, reset](const Cancellation &cancel, auto finish) {
        self->m_model.musicData().discoverReleases(terms, LookupSource::discogs, page, cancel,
            [self, cancel, finish, page, reset](RemoteResult<QList<LookupCandidate>> result) {
                if (!self || cancel.isCancelled())
                    return finish(std::nullopt);
                if (!result.ok())
                    return finish(result.error().message());
                if (reset)
                    self->m_candidates.clear();
                // An id already listed is skipped when pages overlap: 50 results with 3 known ones
                // add 47.
                QSet<QString> shown;
                for (const LookupCandidate &candidate : std::as_const(self->m_candidates))
                    shown.insert(candidate.id);
                for (const LookupCandidate &candidate : result.value())
                    if (!shown.contains(candidate.id))
                        self->m_candidates.append(candidate);
                self->m_page = page;
                // Counts the raw answer, not the rows added, so duplicates do not end the paging.
                // A page of 50 offers another; a page of 37 is the last.
                self->m_hasMore = result.value().size() == searchPageSize;
                self->m_searched = true;
                finish(std::nullopt);
            });
    });
}

void PressingGuideState::setExpanded(qint64 id, bool expanded)
{
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    update();
}

void PressingGuideState::selectReference(qint64 id)
{
    m_evidence.setSelectedReferenceID(id);
    update();
}

void PressingGuideState::removeReference(qint64 id)
{
    QList<PressingReference> kept = m_evidence.references();
    kept.removeIf([&](const PressingReference &r) { return r.id == id; });
    m_evidence.setReferences(kept);
    // A selection must not outlive its edition.
    if (m_evidence.selectedReferenceID() == id)
        m_evidence.setSelectedReferenceID(std::nullopt);
    update();
}

QList<RecordPhoto> PressingGuideState::photos() const
{
    // Falls back to the copy as loaded when it has left the library.
    const RecordItem copy = libraryCopy(m_model, m_record.id()).value_or(m_record);
    QList<RecordPhoto> label;
    for (const RecordPhoto &photo : copy.photos())
        if (photo.category == RecordPhotoCategory::back || photo.category == RecordPhotoCategory::label
            || photo.category == RecordPhotoCategory::matrix)
            label.append(photo);
    return label;
}

void PressingGuideState::recognize()
{
    std::optional<QByteArray> data;
    for (const RecordPhoto &photo : photos())
        if (m_photoID && photo.id == *m_photoID) {
            data = photo.data;
            break;
        }
    // Either no photo is chosen or the chosen one is gone from the list.
    if (!data)
        return;
    QPointer<PressingGuideState> self(this);
    perform([self, data = *data](const Cancellation &cancel, auto finish) {
        // A fresh recognizer per reading, off the main thread.
        std::shared_ptr<TextRecognizer> recognizer = self->m_recognizers();
        // The task owns the recognizer and the photo bytes, so it can finish even after the guide
        // has been deleted.
        QFuture<Result<QString, TextRecognitionError>> reading = QtConcurrent::run(
            [recognizer, data, cancel] { return recognizer->read(data, [cancel] { return cancel.isCancelled(); }); });
        deliverToMainThread(
            reading, self.data(),
            [self, cancel, finish](const Result<QString, TextRecognitionError> &text) {
                if (!self || cancel.isCancelled())
                    return finish(std::nullopt);
                if (!text.ok())
                    return finish(text.error().description());
                self->m_recognized = *text;
                // An empty reading is a success that still shows a message, as there is nothing to
                // review.
                if (text->isEmpty())
                    return finish(
                        tr("No readable text found. Try a sharper label photo or enter the inscription manually."));
                finish(std::nullopt);
            },
            [self, finish](const QString &message) { finish(self ? std::optional<QString>(message) : std::nullopt); });
    });
}

void PressingGuideState::keepRecognized()
{
    if (const auto kept = PressingEvidence::labelTextKeeping(m_evidence.labelText(), m_recognized)) {
        m_evidence.setLabelText(*kept);
        m_recognized.clear();
    } else {
        // The recognized text is left in place, so the user can shorten it and try again.
        m_error = tr("Label text is limited to 40,000 characters.");
    }
    update();
}

void PressingGuideState::discardRecognized()
{
    m_recognized.clear();
    update();
}

} // namespace sleevebox
