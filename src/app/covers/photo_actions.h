#pragma once

#include "app/model/alert_message.h"
#include "core/backup/collection_backup.h"
#include "core/model/record_photo.h"
#include "core/remote/cancellation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace sleevebox {

class AppModel;
class Clock;

// An edit of a copy's photo list refused for a reason the user reads.
struct PhotoEditError {
    QString message;
};

// Every change of a copy's extra photos: the edit runs on the photo list, the
// result is checked, the changed library must still make a complete JSON
// backup (checked off the main thread), and the whole document goes through
// the change pipeline as one undo step. A library that changed during the
// check is never overwritten.
class PhotoActions : public QObject {
    Q_OBJECT

public:
    using PhotoEdit = std::function<void(QList<RecordPhoto> &)>; // may throw PhotoEditError
    // Learns the change's outcome: saved, or its own failure text (none when
    // the copy is gone or the change was abandoned).
    using Done = std::function<void(const ChangeOutcome &)>;

    PhotoActions(AppModel &model, const Clock &clock);
    ~PhotoActions() override;

    // `done` learns whether the edited list was saved or changed nothing, or
    // why not. It is always called, possibly before this returns. A set `cancel` makes
    // the change refuse when it reaches the pipeline.
    void editPhotos(
        const QUuid &recordID, const QString &actionName, PhotoEdit change, Done done, const Cancellation &cancel = {});
    // Sets one caption under "Edit Photo Caption", refused when the photo's
    // caption or image changed since `original` was shown.
    void savePhotoCaption(const QString &caption, const QUuid &recordID, const RecordPhoto &original, Done done,
        const Cancellation &cancel = {});

    // The largest backup payload a photo change may leave behind (256 MiB);
    // tests lower it rather than build a library of that size.
    void setBackupLimit(qsizetype bytes) { m_backupLimit = bytes; }

    // The gallery's edits.
    // Appends the prepared photos ("Add Photos").
    static PhotoEdit appending(const QList<RecordPhoto> &photos);
    // Applies `mutation` to the photo only while it equals `shown` ("Edit Photo").
    static PhotoEdit editing(const RecordPhoto &shown, std::function<void(RecordPhoto &)> mutation);
    // Swaps the photo with its neighbour; nothing at either end ("Reorder Photos").
    static PhotoEdit moving(const QUuid &photoID, int offset);
    // Removes every photo with the id ("Delete Photo").
    static PhotoEdit removing(const QUuid &photoID);

    static QString staleCaptionMessage();
    static QString stalePhotoMessage();
    static QString collectionChangedMessage();

private:
    // Posts the refusal and hands it back as the change's own outcome.
    ChangeOutcome refuse(const QString &message);

    AppModel &m_model;
    const Clock &m_clock;
    qsizetype m_backupLimit = CollectionBackup::maximumPayloadBytes;
};

} // namespace sleevebox
