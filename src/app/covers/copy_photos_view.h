#pragma once

#include "app/covers/copy_photos_state.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class FullWidthMenu;
class PhotoCaptionEditor;
class PhotoThumbnailModel;
class PhotoZoom;
struct CameraServices;

// The extra photos of one copy: thumbnails beside the selected photo with its
// zoom, and, when editable, import from files, drops or the camera, category,
// caption, order, deletion, undo and redo. Export works in every mode.
class CopyPhotosView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        bool editable = true;
        bool embedded = true; // false: header and "Done", for a sheet of its own
        std::optional<QUuid> initialPhotoID;
        const CameraServices *camera = nullptr; // the "Camera" button needs it
        std::function<void(bool dirty, bool busy)> onStateChange;
    };

    CopyPhotosView(AppModel &model, const RecordItem &record, const Options &options, QWidget *parent = nullptr);
    ~CopyPhotosView() override;

    CopyPhotosState &state() { return *m_state; }

    // Hooks for the file panels, so tests can answer them.
    using ChooseFiles = std::function<QStringList(QWidget *parent)>;
    using ChooseSavePath = std::function<QString(QWidget *parent, const QString &proposedName)>;
    void setFilePanels(ChooseFiles open, ChooseSavePath save);

    void chooseFiles();
    void exportSelected();

    // A sheet of its own (read-only record details, comparison), 900 x 660.
    static QDialog *sheet(AppModel &model, const RecordItem &record, bool editable,
        std::optional<QUuid> initialPhotoID, QWidget *parent);

Q_SIGNALS:
    void doneRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildControls();
    QWidget *buildDetail();
    QWidget *buildFooter();
    void refresh();
    void refreshDetail(const std::optional<RecordPhoto> &selected);
    void showAlerts();

    AppModel &m_model;
    Options m_options;
    CopyPhotosState *m_state;
    ChooseFiles m_chooseFiles;
    ChooseSavePath m_chooseSavePath;
    bool m_shownOnce = false;

    QLabel *m_count = nullptr;
    QPushButton *m_done = nullptr;
    QWidget *m_controls = nullptr;
    FullWidthMenu *m_importMenu = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QListView *m_thumbnails = nullptr;
    PhotoThumbnailModel *m_thumbnailModel = nullptr;
    QStackedWidget *m_detailStack = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QWidget *m_detail = nullptr;
    PhotoZoom *m_zoom = nullptr;
    QSlider *m_zoomSlider = nullptr;
    QLabel *m_zoomText = nullptr;
    QToolButton *m_earlier = nullptr;
    QToolButton *m_later = nullptr;
    QToolButton *m_delete = nullptr;
    FullWidthMenu *m_categoryMenu = nullptr;
    QVBoxLayout *m_editorSlot = nullptr;
    PhotoCaptionEditor *m_captionEditor = nullptr;
    std::optional<QUuid> m_captionEditorPhoto;
    QPushButton *m_revert = nullptr;
    QLabel *m_readOnlyCategory = nullptr;
    QLabel *m_readOnlyCaption = nullptr;
    QWidget *m_readOnlyCaptionArea = nullptr;
    QLabel *m_added = nullptr;
    QStackedWidget *m_footer = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressText = nullptr;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QMessageBox> m_deleteAlert;
};

} // namespace sleevebox
