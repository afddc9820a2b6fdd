#pragma once

#include "app/covers/photo_actions.h"
#include "core/covers/copy_photo_image.h"
#include "core/model/record_item.h"
#include "core/model/record_photo.h"
#include "core/remote/cancellation.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;

// An unsaved caption: the photo as it was when the edit began and the text.
struct PhotoCaptionDraft {
    RecordPhoto original;
    QString text;
};

// The screen state and actions of the photo gallery of one copy: selection,
// zoom, caption drafts and at most one running task (an import, a photo
// change or a caption save). Every change goes through the app model's photo
// actions; this keeps only what the screen shows.
class CopyPhotosState : public QObject {
    Q_OBJECT

public:
    // Reads the i-th source into prepared JPEG bytes; runs off the main thread.
    using Reader = std::function<Result<QByteArray, CopyPhotoImportError>(int)>;

    CopyPhotosState(AppModel &model, const RecordItem &record, bool editable,
        std::optional<QUuid> initialPhotoID = std::nullopt, QObject *parent = nullptr);
    ~CopyPhotosState() override;

    const RecordItem &record() const { return m_record; }
    bool editable() const { return m_editable; }

    // The live copy when editable (none once it left the collection), else the given one.
    std::optional<RecordItem> current() const;
    QList<RecordPhoto> photos() const;
    // The selected photo, else the first; none without photos.
    std::optional<RecordPhoto> selected() const;
    const std::optional<QUuid> &selection() const { return m_selection; }
    void select(const QUuid &photoID);

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    RecordPhotoCategory importCategory() const { return m_importCategory; }
    void setImportCategory(RecordPhotoCategory category);

    bool isBusy() const { return m_task.has_value(); }
    int completed() const { return m_completed; }
    int total() const { return m_total; }
    const std::optional<QString> &error() const { return m_error; }
    void clearError();
    bool isDirty() const { return !m_captionDrafts.isEmpty(); }
    // Emits stateChanged with the present flags (the view's first showing).
    void reportState();

    // Import: the files chosen or dropped, or one camera picture.
    void importFiles(const QStringList &paths);
    void importCamera(const QByteArray &jpeg);
    void beginImport(int count, Reader read);
    // Whether a drop of these addresses would be taken (all local files).
    bool acceptsDrop(const QList<QUrl> &urls) const;

    void changeCategory(const RecordPhoto &shown, RecordPhotoCategory category);
    void move(const RecordPhoto &photo, int offset);
    const std::optional<RecordPhoto> &deleting() const { return m_deleting; }
    void requestDelete(const RecordPhoto &photo);
    void confirmDelete();
    void cancelDelete();

    // Caption drafts by photo id.
    QString captionText(const RecordPhoto &photo) const;
    void setCaptionText(const RecordPhoto &photo, const QString &text);
    bool hasCaptionDraft(const QUuid &photoID) const { return m_captionDrafts.contains(photoID); }
    void saveCaption(const RecordPhoto &photo, const QString &text);
    void revertCaption(const QUuid &photoID);

    // "Sleevebox-<category>-<first 8 of the id>.jpg", "/" in the title as "-".
    static QString exportFileName(const RecordPhoto &photo);
    // Writes the stored bytes unchanged; a failure becomes the error.
    bool exportPhoto(const RecordPhoto &photo, const QString &path);

    // Cancels the running task and the change the app model is preparing.
    void cancel();
    // Cancels only the running task (the gallery left the screen): an import
    // not yet handed to the app model adds nothing; a change already in the
    // pipeline is left to finish whole.
    void cancelTask();
    void undo();
    void redo();

Q_SIGNALS:
    // Anything shown changed.
    void changed();
    // Unsaved caption drafts or a running task began or ended.
    void stateChanged(bool dirty, bool busy);

private:
    // The app model may answer after the gallery is gone; the answer then goes nowhere.
    PhotoActions::Done whileAlive(PhotoActions::Done done);
    // The change's failure as this gallery's error, and no longer the app's alert.
    void showFailure(const ChangeOutcome &outcome, const QString &fallback);
    void startTask();
    void finishTask();
    void announce();
    void runImport(int index, Reader read, RecordPhotoCategory category, QList<RecordPhoto> prepared, qint64 bytes);

    AppModel &m_model;
    RecordItem m_record;
    bool m_editable;
    std::optional<QUuid> m_selection;
    RecordPhotoCategory m_importCategory = RecordPhotoCategory::front;
    std::optional<RecordPhoto> m_deleting;
    std::optional<QString> m_error;
    int m_completed = 0;
    int m_total = 0;
    std::optional<Cancellation> m_task;
    double m_zoom = 1.0;
    QHash<QUuid, PhotoCaptionDraft> m_captionDrafts;
    bool m_reportedDirty = false;
    bool m_reportedBusy = false;
};

} // namespace sleevebox
