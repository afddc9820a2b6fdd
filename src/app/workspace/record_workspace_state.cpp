/*
 * Holds a draft of one copy's music metadata beside m_original, the version it was taken from, and
 * counts the draft as unsaved while the two differ. Hand edits, automatic previews and reviewed
 * fields all end up in m_draft; save() passes draft and original to the model, then rebases both
 * on the stored copy. Loads, saves and previews first look the copy up in the library by id, so
 * one that was removed or altered meanwhile stops them. Lookups and saves finish through callbacks
 * guarded by a QPointer.
 */
#include "app/workspace/record_workspace_state.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/workspace/music_data_actions.h"
#include "app/workspace/music_metadata_request.h"
#include "core/library/mobile_mutation.h"
#include "core/values/coding_error.h"

#include <QPointer>

namespace sleevebox {

RecordWorkspaceState::RecordWorkspaceState(
    AppModel &model, const RecordItem &record, const QString &initialTab, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_record(record)
    , m_original(record)
    , m_draft(record.music())
    , m_tab(initialTab)
    , m_request(new MusicMetadataRequest(this))
{
    // Seeds the flag so that a copy already blocked on opening is not taken for a fresh transition
    // in libraryChanged().
    m_blocked = unavailable() || musicOutdated();
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            libraryChanged();
    });
    connect(m_request, &MusicMetadataRequest::loadingChanged, this, &RecordWorkspaceState::changed);
}

RecordWorkspaceState::~RecordWorkspaceState()
{
    // Cancelling here happens while the members still exist; the request is a child object and is
    // deleted later, by the QObject base destructor.
    m_request->cancel();
}

std::optional<RecordItem> RecordWorkspaceState::libraryCopy(const QUuid &id) const
{
    for (const RecordItem &copy : m_model.records())
        if (copy.id() == id)
            return copy;
    return std::nullopt;
}

RecordItem RecordWorkspaceState::current() const
{
    return libraryCopy(m_record.id()).value_or(m_record);
}

bool RecordWorkspaceState::unavailable() const
{
    return !libraryCopy(m_record.id());
}

// Compares the library with m_original, not with the draft, so unsaved edits never count as
// outdated. A missing copy gives false here because unavailable() covers it; callers that need a
// usable copy test both.
bool RecordWorkspaceState::musicOutdated() const
{
    const auto found = libraryCopy(m_original.id());
    if (!found)
        return false;
    return found->music() != m_original.music() || !MobileMutation::sameEdition(m_original, *found);
}

// Unlike musicOutdated(), a missing copy counts as changed, and the comparison is with the copy
// captured when a lookup began.
bool RecordWorkspaceState::unchangedSince(const RecordItem &captured) const
{
    const auto found = libraryCopy(captured.id());
    return found && found->music() == captured.music() && MobileMutation::sameEdition(captured, *found);
}

bool RecordWorkspaceState::hasUnsavedChanges() const
{
    return m_draft != m_original.music() || std::any_of(m_editors.begin(), m_editors.end(),
                                                [](const auto &report) { return report.first; });
}

bool RecordWorkspaceState::anyEditorBusy() const
{
    return std::any_of(m_editors.begin(), m_editors.end(), [](const auto &report) { return report.second; });
}

bool RecordWorkspaceState::editorDirty(Editor editor) const
{
    return m_editors[size_t(editor)].first;
}

bool RecordWorkspaceState::isLoading() const
{
    return m_request->isLoading();
}

// Looks at the music draft alone. With only the details form dirty, hasUnsavedChanges() is true
// but this stays false, since that form saves on its own.
bool RecordWorkspaceState::canRevertOrSave() const
{
    return m_draft != m_original.music() && !isLoading();
}

void RecordWorkspaceState::setEditingTracks(bool on)
{
    m_editingTracks = on;
    Q_EMIT changed();
}

void RecordWorkspaceState::setEditingCredits(bool on)
{
    m_editingCredits = on;
    Q_EMIT changed();
}

void RecordWorkspaceState::setCreditFilter(const QString &filter)
{
    m_creditFilter = filter;
    Q_EMIT changed();
}

void RecordWorkspaceState::setError(const std::optional<QString> &error)
{
    m_error = error;
    Q_EMIT changed();
}

void RecordWorkspaceState::setTab(const QString &rawValue)
{
    if (m_tab == rawValue)
        return;
    m_tab = rawValue;
    Q_EMIT changed();
    // Runs after m_tab is set, because the lookup checks isMusicTab() on the new tab.
    loadAutomaticMetadataIfNeeded();
}

void RecordWorkspaceState::report(Editor editor, bool dirty, bool busy)
{
    // The enum value is the index: details 0, photos 1, pressing 2. A new editor needs a larger
    // m_editors array.
    m_editors[size_t(editor)] = { dirty, busy };
    Q_EMIT changed();
}

void RecordWorkspaceState::libraryChanged()
{
    const bool blocked = unavailable() || musicOutdated();
    // Acts only on the step from usable to blocked. If three record changes arrive while the copy
    // is outdated, the first cancels the lookup and drops the review, and the other two merely
    // emit changed().
    if (blocked && !m_blocked) {
        m_request->cancel();
        closeReview();
    }
    m_blocked = blocked;
    Q_EMIT changed();
}

void RecordWorkspaceState::editDraft(const std::function<void(MusicMetadata &)> &edit)
{
    // The edit works on a copy, so m_draft stays whole until it returns. The mark is set
    // afterwards, so the edit cannot clear it.
    MusicMetadata next = m_draft;
    edit(next);
    next.setManuallyEdited(true);
    m_draft = next;
    Q_EMIT draftChanged();
    Q_EMIT changed();
}

void RecordWorkspaceState::revert()
{
    m_draft = m_original.music();
    m_error.reset();
    Q_EMIT draftChanged();
    Q_EMIT changed();
}

void RecordWorkspaceState::save()
{
    if (m_saving || !canRevertOrSave() || unavailable() || musicOutdated())
        return;
    // Set before the model is called, so a second save() returns early until the callback clears
    // it.
    m_saving = true;
    Q_EMIT changed();
    QPointer<RecordWorkspaceState> self(this);
    m_model.musicData().saveMusic(m_draft, m_original, [self](bool ok) {
        if (!self)
            return;
        const auto saved = self->libraryCopy(self->m_record.id());
        // Success needs both the model's ok and a copy still in the library. The stored copy
        // becomes the new baseline, which leaves draft and original equal and hasUnsavedChanges()
        // false unless an editor is dirty.
        if (ok && saved) {
            self->m_original = *saved;
            self->m_draft = saved->music();
            self->m_error.reset();
            // A library change reported before this point is compared with the old m_original and
            // can set the flag; with the new baseline that block no longer applies.
            self->m_blocked = false;
            Q_EMIT self->draftChanged();
        } else {
            const auto &alert = self->m_model.alert();
            self->m_error = alert ? alert->message : tr("Music data was not saved.");
        }
        self->m_saving = false;
        Q_EMIT self->changed();
    });
}

// Leaves m_saving alone; only the callback given to saveMusic() clears it.
void RecordWorkspaceState::cancelSave()
{
    if (m_saving && m_model.isPreparingRecordChange())
        m_model.cancelRecordChange();
}

void RecordWorkspaceState::loadAutomaticMetadataIfNeeded()
{
    if (!isMusicTab() || unavailable() || musicOutdated() || m_attemptedAutomaticLookup)
        return;
    // Spent before the services check, so there is one attempt per workspace even with services
    // off. A hosted tab or a blocked copy returns earlier and keeps the attempt for later.
    m_attemptedAutomaticLookup = true;
    if (!m_model.servicesEnabled())
        return;
    if (const auto source = MusicMetadata::automaticSource(m_original))
        loadMetadata(*source, true);
}

void RecordWorkspaceState::loadMetadata(LookupSource source, bool automatic)
{
    if (unavailable() || musicOutdated())
        return;
    m_error.reset();
    // The captured copy travels with the request, so applyPreview() can tell whether the library
    // moved on while the lookup ran.
    const RecordItem captured = m_original;
    QPointer<RecordWorkspaceState> self(this);
    m_request->load(
        [self, captured, source](const Cancellation &cancel, RemoteCallback<MusicMetadata> done) {
            self->m_model.musicData().loadMusicMetadata(captured, source, cancel, std::move(done));
        },
        [self, captured, automatic](const MusicMetadata &preview) {
            if (self)
                self->applyPreview(preview, captured, automatic);
        },
        [self](const QString &message) {
            if (self)
                self->setError(message);
        });
    Q_EMIT changed();
}

void RecordWorkspaceState::applyPreview(const MusicMetadata &preview, const RecordItem &captured, bool automatic)
{
    if (!unchangedSince(captured))
        return setError(tr("The record changed while loading metadata. Reopen it before trying again."));
    // An automatic preview replaces the whole draft without a review, so the current draft is part
    // of the check as well as the library copy. It becomes unsaved work like any other difference
    // from m_original.
    if (automatic) {
        if (!MusicMetadata::canApplyAutomaticPreview(
                preview, captured, libraryCopy(captured.id()), m_draft, MobileMutation::editionFingerprint))
            return setError(tr("Automatic preview was not applied because the record or draft changed."));
        m_draft = preview;
        Q_EMIT draftChanged();
        Q_EMIT changed();
        return;
    }
    // A requested lookup never touches the draft here. The preview must carry a source URL, belong
    // to the captured copy and pass validate(), whose CodingError is turned into the same message.
    bool valid = preview.sourceURL() && preview.belongs(captured);
    if (valid) {
        try {
            preview.validate();
        } catch (const CodingError &) {
            valid = false;
        }
    }
    if (!valid)
        return setError(tr("The source returned invalid metadata or a different edition. Your draft was not changed."));
    // Stores the draft as it is now, for applyReview() to compare against.
    m_review = MusicMetadataReview { QUuid::createUuid(), captured, m_draft, preview };
    Q_EMIT reviewChanged();
    Q_EMIT changed();
}

// Merges the chosen fields only if neither the library copy nor the draft has moved since the
// review was made; otherwise returns false and changes nothing. After an apply that altered the
// draft, a second one fails because the draft no longer equals the review's. The review stays open
// until closeReview().
bool RecordWorkspaceState::applyReview(const MusicMetadataFields &fields)
{
    if (!m_review)
        return false;
    const auto found = libraryCopy(m_original.id());
    if (!found || found->id() != m_review->original.id() || found->music() != m_review->original.music()
        || !MobileMutation::sameEdition(m_review->original, *found))
        return false;
    if (m_draft != m_review->draft)
        return false;
    const auto result
        = MusicMetadataSelection::applying(m_review->preview, m_review->draft, fields, m_review->original);
    if (!result)
        return false;
    m_draft = *result;
    m_error.reset();
    Q_EMIT draftChanged();
    Q_EMIT changed();
    return true;
}

void RecordWorkspaceState::closeReview()
{
    if (!m_review)
        return;
    m_review.reset();
    Q_EMIT reviewChanged();
}

void RecordWorkspaceState::requestClose(const std::optional<QUuid> &selecting, Confirmer &confirmer)
{
    if (anyEditorBusy())
        return;
    // Kept while the question is open, then used by finishClose() or dropped if the user keeps
    // editing.
    m_pendingConnection = selecting;
    if (!hasUnsavedChanges())
        return finishClose();
    const bool discard = confirmer.confirm(Confirmer::Request {
        tr("Discard unsaved record changes?"), {}, tr("Discard Changes"), tr("Keep Editing"), true });
    if (discard)
        return finishClose();
    m_pendingConnection.reset();
    Q_EMIT changed();
}

void RecordWorkspaceState::finishClose()
{
    // The selection moves before finished() is emitted, so listeners to that signal already find
    // the connected record selected.
    if (m_pendingConnection)
        m_model.browse().setSelectedRecordID(m_pendingConnection);
    m_request->cancel();
    Q_EMIT finished();
}

} // namespace sleevebox
