/*
 * Runs the gallery of one copy's photos between its view and the app model. Photo lists are read
 * afresh through the model when the gallery is editable, and edits go out as photo actions whose
 * outcome comes back in a callback. Imports, photo edits and caption saves share a single task
 * slot: startTask fills it, finishTask empties it, and while it is filled new ones are turned
 * away, so every path out of a started task has to reach finishTask. Caption drafts live beside
 * the stored photos until they are saved or reverted. Listeners hear changed for a redraw, and
 * stateChanged when the dirty or busy flag flips.
 */
#include "app/covers/copy_photos_state.h"

#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "app/covers/photo_actions.h"
#include "core/base/clock.h"
#include "core/store/atomic_file.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

CopyPhotosState::CopyPhotosState(
    AppModel &model, const RecordItem &record, bool editable, std::optional<QUuid> initialPhotoID, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_record(record)
    , m_editable(editable)
    , m_selection(initialPhotoID)
{
    // A read-only gallery shows the record it was given, so it has no need to follow the model.
    if (m_editable) {
        connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
            if (member == AppModel::Member::records || member == AppModel::Member::isPreparingRecordChange
                || member == AppModel::Member::historyRevision)
                Q_EMIT changed();
        });
    }
}

CopyPhotosState::~CopyPhotosState()
{
    // An import still reading would otherwise carry on for a gallery that no longer exists.
    if (m_task)
        m_task->cancel();
}

std::optional<RecordItem> CopyPhotosState::current() const
{
    if (!m_editable)
        return m_record;
    // Looks the copy up by id on each call, because m_record keeps the state from construction and
    // misses later edits.
    for (const RecordItem &record : m_model.records()) {
        if (record.id() == m_record.id())
            return record;
    }
    return std::nullopt;
}

QList<RecordPhoto> CopyPhotosState::photos() const
{
    const auto copy = current();
    return copy ? copy->photos() : QList<RecordPhoto>();
}

std::optional<RecordPhoto> CopyPhotosState::selected() const
{
    const QList<RecordPhoto> list = photos();
    if (list.isEmpty())
        return std::nullopt;
    // A selection may name a photo that has since been deleted. It is not cleared then; the search
    // finds nothing and the first photo is shown instead.
    if (m_selection) {
        for (const RecordPhoto &photo : list) {
            if (photo.id == *m_selection)
                return photo;
        }
    }
    return list.first();
}

void CopyPhotosState::select(const QUuid &photoID)
{
    m_selection = photoID;
    m_zoom = 1.0;
    Q_EMIT changed();
}

void CopyPhotosState::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 1.0, 4.0);
    Q_EMIT changed();
}

void CopyPhotosState::setImportCategory(RecordPhotoCategory category)
{
    m_importCategory = category;
    Q_EMIT changed();
}

void CopyPhotosState::clearError()
{
    m_error.reset();
    Q_EMIT changed();
}

void CopyPhotosState::reportState()
{
    // The flags are stored before the signal goes out, so a slot that leads back into announce
    // finds them up to date and does not report twice.
    m_reportedDirty = isDirty();
    m_reportedBusy = isBusy();
    Q_EMIT stateChanged(m_reportedDirty, m_reportedBusy);
}

void CopyPhotosState::announce()
{
    // Typing further into an existing draft leaves both flags as they were, so only changed is
    // sent; the first differing character also sends stateChanged.
    if (m_reportedDirty != isDirty() || m_reportedBusy != isBusy())
        reportState();
    Q_EMIT changed();
}

PhotoActions::Done CopyPhotosState::whileAlive(PhotoActions::Done done)
{
    // The callbacks passed in capture a plain this. The QPointer turns null when the gallery is
    // destroyed, which keeps them from running on a dead object.
    return [self = QPointer<CopyPhotosState>(this), done = std::move(done)](const ChangeOutcome &outcome) {
        if (self)
            done(outcome);
    };
}

void CopyPhotosState::showFailure(const ChangeOutcome &outcome, const QString &fallback)
{
    m_error = outcome.failureMessage(fallback);
    // The gallery shows the failure itself: the app's alert of it would be a second one.
    if (outcome.failure)
        m_model.clearAlert(*outcome.failure);
}

void CopyPhotosState::startTask()
{
    // Each task gets a new token, so cancelling an earlier one does not carry over.
    m_task = Cancellation();
    announce();
}

void CopyPhotosState::finishTask()
{
    m_task.reset();
    announce();
}

// --- Import -----------------------------------------------------------------

void CopyPhotosState::importFiles(const QStringList &paths)
{
    // The count is capped before narrowing to int, so a huge list cannot wrap to a negative
    // number.
    beginImport(int(std::min<qsizetype>(paths.size(), std::numeric_limits<int>::max())),
        [paths](int i) { return CopyPhotoImage::read(paths.at(i)); });
}

void CopyPhotosState::importCamera(const QByteArray &jpeg)
{
    beginImport(1, [jpeg](int) { return CopyPhotoImage::prepare(jpeg); });
}

bool CopyPhotosState::acceptsDrop(const QList<QUrl> &urls) const
{
    // The empty check is needed because all_of is true for an empty list.
    return m_editable && !isBusy() && current() && !urls.isEmpty()
        && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

void CopyPhotosState::beginImport(int count, Reader read)
{
    if (isBusy() || count < 1)
        return;
    if (count > CopyPhotoImage::maximumPhotosPerImport) {
        m_error = CopyPhotoImportError::batchTooLarge().message();
        Q_EMIT changed();
        return;
    }
    // The counters are set before startTask, whose signals make the view read them. As count is at
    // least 1 here, the prepared list is never empty when the import is handed over.
    m_total = count;
    m_completed = 0;
    startTask();
    // The category is fixed at the start; changing it during the import affects only the next one.
    runImport(0, std::move(read), m_importCategory, {}, 0);
}

void CopyPhotosState::runImport(
    int index, Reader read, RecordPhotoCategory category, QList<RecordPhoto> prepared, qint64 bytes)
{
    // Each step keeps its own copy of the token, so the callbacks can test for cancellation
    // without going through m_task.
    const Cancellation task = *m_task;
    if (task.isCancelled())
        return finishTask();
    // With three sources, indexes 0, 1 and 2 read one each and the call with index 3 lands here.
    // The model gets all photos in a single change, so an import is added whole or not at all.
    if (index == m_total) {
        PhotoActions &actions = m_model.photos();
        const QUuid firstNew = prepared.first().id;
        actions.editPhotos(m_record.id(), tr("Add Photos"), PhotoActions::appending(prepared),
            whileAlive([this, firstNew](const ChangeOutcome &outcome) {
                if (outcome.saved) {
                    m_selection = firstNew;
                    m_zoom = 1.0;
                } else {
                    showFailure(outcome, tr("The copy is no longer available. No photos were added."));
                }
                finishTask();
            }),
            task);
        return;
    }
    // One source at a time, so at most one decoded image is in memory.
    auto work = QtConcurrent::run([read, index] { return read(index); });
    deliverToMainThread(
        std::move(work), this,
        [this, task, index, read, category, prepared = std::move(prepared), bytes](
            Result<QByteArray, CopyPhotoImportError> result) mutable {
            if (task.isCancelled())
                return finishTask();
            // One unreadable source ends the import. The photos prepared so far exist only in this
            // chain of calls and are dropped with it.
            if (!result) {
                const CopyPhotoImportError &failure = result.error();
                m_error = failure.kind() == CopyPhotoImportError::Kind::batchTooLarge
                    ? failure.message()
                    : failure.message() + tr(" No photos were added.");
                return finishTask();
            }
            // Checked against the running total before the photo is appended, so the limit covers
            // the whole batch and not each photo.
            if (bytes + result->size() > CopyPhotoImage::maximumImportBytes) {
                m_error = CopyPhotoImportError::batchTooLarge().message();
                return finishTask();
            }
            bytes += result->size();
            prepared.append(RecordPhoto(
                QUuid::createUuid(), category, QString(), Timestamp::now(m_model.clock()), std::move(result).value()));
            m_completed = index + 1;
            Q_EMIT changed();
            runImport(index + 1, std::move(read), category, std::move(prepared), bytes);
        },
        [this, task](const QString &message) {
            // A read that fails after cancelling stays silent, but the task must still be finished
            // or the gallery would remain busy.
            if (!task.isCancelled())
                m_error = message + tr(" No photos were added.");
            finishTask();
        });
}

// --- Photo changes ------------------------------------------------------------

void CopyPhotosState::changeCategory(const RecordPhoto &shown, RecordPhotoCategory category)
{
    if (isBusy())
        return;
    startTask();
    m_model.photos().editPhotos(m_record.id(), tr("Edit Photo"),
        PhotoActions::editing(shown, [category](RecordPhoto &photo) { photo.category = category; }),
        whileAlive([this](const ChangeOutcome &outcome) {
            if (!outcome.saved)
                showFailure(outcome, tr("The photo changed. Your caption draft has been kept."));
            finishTask();
        }),
        *m_task);
}

void CopyPhotosState::move(const RecordPhoto &photo, int offset)
{
    if (isBusy())
        return;
    // The moved photo stays the one shown, also when it was shown as the first.
    m_selection = photo.id;
    startTask();
    m_model.photos().editPhotos(m_record.id(), tr("Reorder Photos"), PhotoActions::moving(photo.id, offset),
        whileAlive([this](const ChangeOutcome &) { finishTask(); }), *m_task);
}

void CopyPhotosState::requestDelete(const RecordPhoto &photo)
{
    m_deleting = photo;
    Q_EMIT changed();
}

void CopyPhotosState::cancelDelete()
{
    m_deleting.reset();
    Q_EMIT changed();
}

void CopyPhotosState::confirmDelete()
{
    // The pending photo is taken out first, so a second confirmation finds nothing to delete. If a
    // task is running, the request is dropped and announce lets the view close its question.
    const std::optional<RecordPhoto> photo = std::exchange(m_deleting, std::nullopt);
    if (!photo || isBusy())
        return announce();
    startTask();
    m_model.photos().editPhotos(m_record.id(), tr("Delete Photo"), PhotoActions::removing(photo->id),
        whileAlive([this](const ChangeOutcome &) { finishTask(); }), *m_task);
}

// --- Captions -----------------------------------------------------------------

QString CopyPhotosState::captionText(const RecordPhoto &photo) const
{
    const auto draft = m_captionDrafts.constFind(photo.id);
    return draft != m_captionDrafts.cend() ? draft->text : photo.caption;
}

void CopyPhotosState::setCaptionText(const RecordPhoto &photo, const QString &text)
{
    const auto draft = m_captionDrafts.constFind(photo.id);
    // An existing draft keeps the photo from when editing began, even if the stored one has
    // changed since. With caption "A", typing "AB" stores a draft on "A"; typing back to "A"
    // removes it and the gallery is no longer dirty.
    const RecordPhoto base = draft != m_captionDrafts.cend() ? draft->original : photo;
    if (text == base.caption)
        m_captionDrafts.remove(photo.id);
    else
        m_captionDrafts.insert(photo.id, { base, text });
    announce();
}

void CopyPhotosState::saveCaption(const RecordPhoto &photo, const QString &text)
{
    if (isBusy())
        return;
    const auto draft = m_captionDrafts.constFind(photo.id);
    // The save is based on the photo from the start of the edit, not on the one now shown. The
    // draft is removed only on success, so a failed save keeps the typed text.
    const RecordPhoto original = draft != m_captionDrafts.cend() ? draft->original : photo;
    startTask();
    const QUuid photoID = photo.id;
    m_model.photos().savePhotoCaption(text, m_record.id(), original,
        whileAlive([this, photoID](const ChangeOutcome &outcome) {
            if (outcome.saved)
                m_captionDrafts.remove(photoID);
            else
                showFailure(outcome, tr("Caption could not be saved."));
            finishTask();
        }),
        *m_task);
}

void CopyPhotosState::revertCaption(const QUuid &photoID)
{
    m_captionDrafts.remove(photoID);
    announce();
}

// --- Export, cancel, history ----------------------------------------------------

QString CopyPhotosState::exportFileName(const RecordPhoto &photo)
{
    QString title = toString(photo.category);
    title.replace(QLatin1Char('/'), QLatin1Char('-'));
    // The id is cut after the braces are removed, so one beginning 1a2b3c4d gives 1A2B3C4D.
    const QString id = photo.id.toString(QUuid::WithoutBraces).toUpper().left(8);
    return QStringLiteral("Sleevebox-") + title + QLatin1Char('-') + id + QStringLiteral(".jpg");
}

bool CopyPhotosState::exportPhoto(const RecordPhoto &photo, const QString &path)
{
    if (const auto failure = AtomicFile::write(path, photo.data)) {
        m_error = failure->message();
        Q_EMIT changed();
        return false;
    }
    return true;
}

void CopyPhotosState::cancel()
{
    // The task stays in its slot until its callback runs finishTask, so the gallery is still busy
    // just after cancelling.
    if (m_task)
        m_task->cancel();
    m_model.cancelRecordChange();
}

void CopyPhotosState::cancelTask()
{
    if (m_task)
        m_task->cancel();
}

void CopyPhotosState::undo()
{
    // The flag picks the direction: false steps back, true steps forward. Neither uses the task
    // slot.
    m_model.prepareHistoryChange(false);
}

void CopyPhotosState::redo()
{
    m_model.prepareHistoryChange(true);
}

} // namespace sleevebox
