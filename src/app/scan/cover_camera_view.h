#pragma once

#include "app/scan/camera_services.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace sleevebox {

class BarcodeCaptureController;
class CameraPreview;

// The sheet that takes one photograph with a camera: live picture, camera
// choice, "Take Photo", then the still with "Retake" and "Use Photo".
class CoverCameraView : public QDialog {
    Q_OBJECT

public:
    // `onPhoto` gets the JPEG data of the accepted picture, at most once, and
    // only from "Use Photo"; the sheet closes right after.
    CoverCameraView(const QString &title, const CameraServices &services,
        std::function<void(const QByteArray &)> onPhoto, QWidget *parent = nullptr);
    ~CoverCameraView() override;

    BarcodeCaptureController &controller() { return *m_capture; }
    const std::optional<QByteArray> &photo() const { return m_photo; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void usePhoto();

    std::function<void(const QByteArray &)> m_onPhoto;
    BarcodeCaptureController *m_capture;
    std::optional<QByteArray> m_photo;
    bool m_running = false;

    QComboBox *m_cameraMenu;
    QStackedWidget *m_picture;
    CameraPreview *m_preview;
    CameraPreview *m_still;
    QLabel *m_statusText;
    QPushButton *m_cancelButton;
    QPushButton *m_retakeButton;
    QPushButton *m_useButton;
    QPushButton *m_takeButton;
};

} // namespace sleevebox
