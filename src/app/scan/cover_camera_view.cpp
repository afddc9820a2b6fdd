/*
 * Runs a modal sheet that holds at most one photo at a time and hands the accepted one to the
 * caller's callback. Showing the sheet registers a photo handler with the capture controller and
 * starts it; hiding the sheet stops it. The controller reports status and live frames through
 * signals, and JPEG data through that handler. What is on screen follows from m_photo and the
 * controller's status: refresh() works out the page and the buttons from both, so code that
 * changes m_photo has to call refresh() afterwards.
 */
#include "app/scan/cover_camera_view.h"

#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_menu.h"
#include "app/scan/camera_preview.h"
#include "app/widgets/symbol_icons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sleevebox {

CoverCameraView::CoverCameraView(const QString &title, const CameraServices &services,
    std::function<void(const QByteArray &)> onPhoto, QWidget *parent)
    : QDialog(parent)
    , m_onPhoto(std::move(onPhoto))
    , m_capture(new BarcodeCaptureController(
          false, true, services.source, services.reader, services.settings, services.clock, this))
{
    setObjectName(QStringLiteral("coverCamera"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(740);

    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    heading->setFont(headingFont);
    auto *headingIcon = new QLabel;
    headingIcon->setPixmap(symbolIcon(u"camera").pixmap(22, 22));
    auto *cameraLabel = new QLabel(QStringLiteral("Camera"));
    m_cameraMenu = new QComboBox;
    nameControl(m_cameraMenu, QStringLiteral("cameraMenu"));
    cameraLabel->setBuddy(m_cameraMenu);
    m_cameraMenu->setPlaceholderText(QStringLiteral("Choose camera"));
    m_cameraMenu->setMaximumWidth(280);
    m_cameraMenu->setMinimumWidth(200);
    auto *header = new QHBoxLayout;
    header->addWidget(headingIcon);
    header->addWidget(heading);
    header->addStretch();
    header->addWidget(cameraLabel);
    header->addWidget(m_cameraMenu);

    m_picture = new QStackedWidget;
    // With 24 pixels of margin on each side, the picture area is 740 - 48 = 692 pixels wide. The
    // fixed height keeps the sheet from changing size when refresh() swaps pages.
    m_picture->setFixedHeight(430);
    m_picture->setStyleSheet(QStringLiteral("QStackedWidget { background: black; }"));
    m_preview = new CameraPreview;
    nameControl(m_preview, QStringLiteral("cameraPreview"));
    m_still = new CameraPreview;
    nameControl(m_still, QStringLiteral("photoPreview"));
    m_statusText = new QLabel;
    nameControl(m_statusText, QStringLiteral("statusText"));
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setAlignment(Qt::AlignCenter);
    m_statusText->setWordWrap(true);
    m_statusText->setMargin(16);
    m_statusText->setStyleSheet(QStringLiteral("QLabel { color: white; background: black; }"));
    m_picture->addWidget(m_preview);
    m_picture->addWidget(m_still);
    m_picture->addWidget(m_statusText);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    nameControl(m_cancelButton, QStringLiteral("cancelButton"));
    m_retakeButton = new QPushButton(QStringLiteral("Retake"));
    nameControl(m_retakeButton, QStringLiteral("retakeButton"));
    m_useButton = new QPushButton(QStringLiteral("Use Photo"));
    nameControl(m_useButton, QStringLiteral("usePhotoButton"));
    m_takeButton = new QPushButton(symbolIcon(u"camera"), QStringLiteral("Take Photo"));
    nameControl(m_takeButton, QStringLiteral("takePhotoButton"));
    // With autoDefault on, the dialog would pick one of these for the Enter key by itself. Off,
    // Enter triggers no button until refresh() makes Use Photo the default.
    for (QPushButton *button : { m_cancelButton, m_retakeButton, m_useButton, m_takeButton })
        button->setAutoDefault(false);
    auto *footer = new QHBoxLayout;
    footer->addWidget(m_cancelButton);
    footer->addStretch();
    footer->addWidget(m_retakeButton);
    footer->addWidget(m_useButton);
    footer->addWidget(m_takeButton);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(m_picture);
    layout->addLayout(footer);

    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Dropping the photo is enough: this class leaves the controller running while a still is
    // shown, so nothing has to be restarted.
    connect(m_retakeButton, &QPushButton::clicked, this, [this] {
        m_photo.reset();
        refresh();
    });
    connect(m_useButton, &QPushButton::clicked, this, &CoverCameraView::usePhoto);
    connect(m_takeButton, &QPushButton::clicked, m_capture, &BarcodeCaptureController::takePhoto);
    // activated comes only from a choice by the user, so updating the menu in refresh() does not
    // lead back into selectCamera().
    connect(m_cameraMenu, &QComboBox::activated, this,
        [this](int index) { m_capture->selectCamera(m_cameraMenu->itemData(index).toString()); });
    connect(m_capture, &BarcodeCaptureController::changed, this, &CoverCameraView::refresh);
    connect(m_capture, &BarcodeCaptureController::previewFrame, m_preview, &CameraPreview::showFrame);
    // Has to come last: refresh() uses the menu, pages and buttons, whose pointers hold no valid
    // value until they are created above.
    refresh();
}

CoverCameraView::~CoverCameraView()
{
    // The handler captures this and writes m_photo. The controller is a child object, deleted only
    // in the QObject base destructor when m_photo is already gone, so the handler is removed
    // first.
    m_capture->setOnPhoto({});
    m_capture->stop();
}

void CoverCameraView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A repeated show event must not start the capture twice. hideEvent() clears the flag, so a
    // sheet shown again starts anew and still holds a photo it had before.
    if (m_running)
        return;
    m_running = true;
    m_capture->setOnPhoto([this](const QByteArray &jpeg) {
        m_photo = jpeg;
        refresh();
    });
    m_capture->start();
}

void CoverCameraView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!m_running)
        return;
    m_running = false;
    m_capture->stop();
}

void CoverCameraView::usePhoto()
{
    if (!m_photo)
        return;
    // Copied first, so the callback's data stays valid even if m_photo changes while it runs.
    // accept() comes after the callback; it hides the sheet, which stops the capture.
    const QByteArray data = *m_photo;
    if (m_onPhoto)
        m_onPhoto(data);
    accept();
}

void CoverCameraView::refresh()
{
    const QList<CameraOption> &cameras = m_capture->cameras();
    showCameras(*m_cameraMenu, cameras, m_capture->selectedCameraID());
    m_cameraMenu->setEnabled(!m_photo);

    const CameraScannerStatus &status = m_capture->status();
    const bool ready = status.kind == CameraScannerStatus::Kind::ready;
    // Data that does not decode shows the live picture, but stays the photo.
    const QImage still = m_photo ? QImage::fromData(*m_photo) : QImage();
    // A still wins over the live picture, and the live picture over the status text: if the camera
    // drops out while a decoded photo is held, the still stays on screen.
    if (!still.isNull()) {
        m_still->showStill(still);
        m_picture->setCurrentWidget(m_still);
    } else if (ready) {
        m_picture->setCurrentWidget(m_preview);
    } else {
        m_preview->clear();
        m_statusText->setText(status.kind == CameraScannerStatus::Kind::requestingPermission
                ? QStringLiteral("Waiting for camera access...")
                : status.message);
        m_picture->setCurrentWidget(m_statusText);
    }
    // These two depend on m_photo alone, not on whether it decoded or on the camera's status.
    m_retakeButton->setVisible(m_photo.has_value());
    m_useButton->setVisible(m_photo.has_value());
    m_useButton->setDefault(m_photo.has_value());
    m_takeButton->setVisible(!m_photo);
    m_takeButton->setEnabled(ready);
}

} // namespace sleevebox
