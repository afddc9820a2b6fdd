/*
 * Builds the scanning dialog and keeps its widgets in step with a BarcodeCaptureController. The
 * controller is started when the dialog is shown and stopped when it is hidden or destroyed, and
 * its barcode callback is set and cleared along with that. Its changed signal leads to refresh(),
 * which rewrites the widgets from the controller's status and the dialog's own counters, while
 * frames go straight to the preview. A confirmed code passes through accept(), which counts it,
 * shows the banner, hands it on and, in single mode, closes the dialog. The session counters
 * arrive separately, from the owner of the dialog.
 */
#include "app/scan/camera_scanner_view.h"

#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_menu.h"
#include "app/scan/camera_preview.h"
#include "app/widgets/symbol_icons.h"
#include "core/remote/scheduler.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

namespace {

// QLabel guesses between plain and rich text by default. The fixed format shows camera names,
// status messages and codes as they are, even when they contain markup characters.
QLabel *plainLabel(const QString &text = {})
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Makes every widget before the signals are connected, because refresh(), called at the end and on
// each change of the controller, uses nearly all of them. The controller is a child of the dialog
// and is deleted with it.
CameraScannerView::CameraScannerView(
    bool continuous, const CameraServices &services, std::function<void(const QString &)> onScan, QWidget *parent)
    : QDialog(parent)
    , m_continuous(continuous)
    , m_scheduler(services.scheduler)
    , m_onScan(std::move(onScan))
    , m_capture(new BarcodeCaptureController(
          continuous, false, services.source, services.reader, services.settings, services.clock, this))
{
    setObjectName(QStringLiteral("cameraScanner"));
    setWindowTitle(QStringLiteral("Scan with Camera"));
    setWindowModality(Qt::WindowModal);
    resize(720, 540);

    auto *title = plainLabel(QStringLiteral("Scan with Camera"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    title->setFont(titleFont);
    auto *titleIcon = new QLabel;
    titleIcon->setPixmap(symbolIcon(u"camera").pixmap(22, 22));
    m_cameraMenu = new QComboBox;
    nameControl(m_cameraMenu, QStringLiteral("cameraMenu"));
    m_cameraMenu->setPlaceholderText(QStringLiteral("Choose camera"));
    m_cameraMenu->setFixedWidth(250);
    m_cameraMenu->setToolTip(QStringLiteral("Camera"));
    m_cameraName = plainLabel();
    nameControl(m_cameraName, QStringLiteral("cameraName"));
    m_cameraName->setForegroundRole(QPalette::PlaceholderText);
    m_closeButton = new QToolButton;
    nameControl(m_closeButton, QStringLiteral("closeButton"));
    m_closeButton->setIcon(symbolIcon(u"xmark"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setToolTip(QStringLiteral("Close camera scanner"));
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(titleIcon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_cameraMenu);
    header->addWidget(m_cameraName);
    header->addWidget(m_closeButton);

    m_pictureArea = new QWidget;
    m_pictureArea->setMinimumHeight(390);
    // The preview, status overlay and banner lie on top of each other in this area without a
    // layout. The filter is what tells placeOverlays() that the area has a new size.
    m_pictureArea->installEventFilter(this);
    m_preview = new CameraPreview(m_pictureArea);
    m_preview->setGuideVisible(true);
    nameControl(m_preview, QStringLiteral("cameraPreview"));

    m_statusOverlay = new QFrame(m_pictureArea);
    nameControl(m_statusOverlay, QStringLiteral("statusOverlay"));
    m_statusOverlay->setAutoFillBackground(true);
    m_statusOverlay->setFrameShape(QFrame::StyledPanel);
    m_busy = new QProgressBar;
    // An empty range turns the bar into a busy indicator, since the wait for permission has no
    // measurable progress.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(120);
    m_overlayIcon = new QLabel;
    m_overlayText = plainLabel();
    nameControl(m_overlayText, QStringLiteral("statusOverlayText"));
    m_overlayText->setWordWrap(true);
    m_overlayText->setAlignment(Qt::AlignCenter);
    m_overlayText->setMaximumWidth(360);
    auto *overlayLayout = new QVBoxLayout(m_statusOverlay);
    overlayLayout->setSpacing(12);
    overlayLayout->setContentsMargins(24, 24, 24, 24);
    overlayLayout->addWidget(m_busy, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(m_overlayIcon, 0, Qt::AlignHCenter);
    overlayLayout->addWidget(m_overlayText, 0, Qt::AlignHCenter);

    m_banner = new QFrame(m_pictureArea);
    nameControl(m_banner, QStringLiteral("confirmationBanner"));
    // The selector uses the object name set just above. A plain QFrame rule would also match the
    // labels inside, as QLabel is a QFrame, and draw a green box around each of them.
    m_banner->setStyleSheet(QStringLiteral("QFrame#confirmationBanner { background: rgba(40, 167, 69, 235); "
                                           "border-radius: 8px; } QLabel { color: white; }"));
    auto *bannerTitle = plainLabel(QStringLiteral("Barcode captured"));
    QFont headline = bannerTitle->font();
    headline.setBold(true);
    bannerTitle->setFont(headline);
    m_bannerCode = plainLabel();
    nameControl(m_bannerCode, QStringLiteral("confirmedBarcode"));
    m_bannerCode->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *bannerNext = plainLabel(QStringLiteral("Ready for the next CD"));
    auto *bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setSpacing(5);
    bannerLayout->setContentsMargins(18, 12, 18, 12);
    for (QLabel *label : { bannerTitle, m_bannerCode, bannerNext })
        bannerLayout->addWidget(label, 0, Qt::AlignHCenter);
    m_banner->hide();

    m_statusIcon = new QLabel;
    m_statusText = plainLabel();
    nameControl(m_statusText, QStringLiteral("statusText"));
    m_statusText->setForegroundRole(QPalette::PlaceholderText);
    m_separator = plainLabel(QStringLiteral("\u00B7"));
    m_capturedLabel = plainLabel();
    nameControl(m_capturedLabel, QStringLiteral("capturedCount"));
    m_capturedLabel->setStyleSheet(QStringLiteral("color: #1e9e3e;"));
    m_doneButton = new QPushButton(continuous ? QStringLiteral("Done") : QStringLiteral("Cancel"));
    nameControl(m_doneButton, QStringLiteral("doneButton"));
    // Push buttons in a QDialog are auto-default, so without this the Return key could press the
    // button and close the sheet.
    m_doneButton->setAutoDefault(false);
    auto *footer = new QHBoxLayout;
    footer->addWidget(m_statusIcon);
    footer->addWidget(m_statusText, 1);
    footer->addWidget(m_separator);
    footer->addWidget(m_capturedLabel);
    footer->addStretch();
    footer->addWidget(m_doneButton);

    m_session = new QWidget;
    nameControl(m_session, QStringLiteral("sessionProgress"));
    m_sessionBar = new QProgressBar;
    m_sessionBar->setTextVisible(false);
    m_processedText = plainLabel();
    nameControl(m_processedText, QStringLiteral("processedText"));
    m_waitingText = plainLabel();
    nameControl(m_waitingText, QStringLiteral("waitingText"));
    auto *sessionRow = new QHBoxLayout;
    sessionRow->addWidget(m_processedText);
    sessionRow->addStretch();
    sessionRow->addWidget(m_waitingText);
    auto *sessionLayout = new QVBoxLayout(m_session);
    sessionLayout->setContentsMargins(0, 0, 0, 0);
    sessionLayout->setSpacing(6);
    sessionLayout->addWidget(m_sessionBar);
    sessionLayout->addLayout(sessionRow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(m_pictureArea, 1);
    layout->addLayout(footer);
    layout->addWidget(m_session);
    // Taller when the session progress shows, so the picture keeps its height.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(720);
    setMaximumWidth(720);

    // Escape closes the sheet through reject(), like the button.
    connect(m_doneButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::reject);
    // activated comes only from a choice by the user, not from setCurrentIndex(). Refilling the
    // menu in refresh() therefore does not select a camera again.
    connect(m_cameraMenu, &QComboBox::activated, this,
        [this](int index) { m_capture->selectCamera(m_cameraMenu->itemData(index).toString()); });
    connect(m_capture, &BarcodeCaptureController::changed, this, &CameraScannerView::refresh);
    connect(m_capture, &BarcodeCaptureController::previewFrame, m_preview, &CameraPreview::showFrame);
    refresh();
}

CameraScannerView::~CameraScannerView()
{
    // The callback leads into this dialog, so it is removed before stop(): no code can then reach
    // accept() while the dialog is being torn down.
    m_capture->setOnBarcode({});
    m_capture->stop();
}

QString CameraScannerView::statusText() const
{
    const CameraScannerStatus &status = m_capture->status();
    switch (status.kind) {
    case CameraScannerStatus::Kind::requestingPermission:
        return QStringLiteral("Waiting for camera access...");
    case CameraScannerStatus::Kind::unavailable:
        return status.message;
    case CameraScannerStatus::Kind::ready:
        return QStringLiteral("Hold the barcode inside the frame. It is captured automatically.");
    }
    // Reached only by a kind that has no case above; the overlay and the footer then show an empty
    // text.
    return {};
}

void CameraScannerView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Show and hide events also come when the window is minimised and restored, which stops and
    // restarts the capture. The flag keeps start() and stop() paired if two events of one kind
    // follow each other.
    if (m_running)
        return;
    m_running = true;
    // The callback is in place before the capture starts, so a code confirmed straight away is not
    // lost.
    m_capture->setOnBarcode([this](const QString &code) { accept(code); });
    m_capture->start();
}

void CameraScannerView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!m_running)
        return;
    m_running = false;
    m_capture->setOnBarcode({});
    m_capture->stop();
}

bool CameraScannerView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: it goes on to the base class, and the area still handles its own
    // resize.
    if (watched == m_pictureArea && event->type() == QEvent::Resize)
        placeOverlays();
    return QDialog::eventFilter(watched, event);
}

// Takes a confirmed code. The name hides QDialog::accept(), which is why the closing call at the
// end names the base class. The count and the banner are updated before m_onScan runs, so a
// callback that asks for capturedCount() or confirmedBarcode() already sees this code.
void CameraScannerView::accept(const QString &code)
{
    ++m_capturedCount;
    m_confirmedBarcode = code;
    refresh();
    if (m_onScan)
        m_onScan(code);
    // Each code's timer clears the banner only while it still shows that code.
    QPointer<CameraScannerView> self(this);
    // The scheduler is not owned by the dialog, so the timer can fire after the dialog has gone;
    // the QPointer is null then. With code A at 0 ms and code B at 500 ms, A's timer finds B at
    // 1200 ms and leaves it, and B's own timer clears the banner at 1700 ms.
    m_scheduler.schedule(std::chrono::milliseconds(bannerMilliseconds), [self, code] {
        if (self && self->m_confirmedBarcode == code) {
            self->m_confirmedBarcode.reset();
            self->refresh();
        }
    });
    if (!m_continuous)
        QDialog::accept();
}

// These counters describe the whole scan session and are separate from m_capturedCount, which
// counts the codes of this dialog alone. They are stored in single mode too, where
// refreshSession() keeps the bar hidden.
void CameraScannerView::setSessionProgress(int captured, int resolved, int waiting)
{
    m_sessionCaptured = captured;
    m_sessionResolved = resolved;
    m_sessionWaiting = waiting;
    refreshSession();
}

void CameraScannerView::refreshCameras()
{
    const QList<CameraOption> &cameras = m_capture->cameras();
    // Two or more cameras give a menu, a single one just its name, and none hides both. The menu
    // is filled in each case, so it is up to date when a second camera makes it visible.
    m_cameraMenu->setVisible(cameras.size() >= 2);
    m_cameraName->setVisible(cameras.size() == 1);
    m_cameraName->setText(cameras.size() == 1 ? cameras.front().name : QString());
    showCameras(*m_cameraMenu, cameras, m_capture->selectedCameraID());
}

// Writes the widgets from the current state without regard to what changed, so it can be called
// after any change and repeated at will.
void CameraScannerView::refresh()
{
    refreshCameras();
    const CameraScannerStatus &status = m_capture->status();
    const bool ready = status.kind == CameraScannerStatus::Kind::ready;
    const QString text = statusText();
    // Removes the last frame, which would otherwise stay visible around the status overlay.
    if (!ready)
        m_preview->clear();
    m_statusOverlay->setVisible(!ready);
    m_busy->setVisible(status.kind == CameraScannerStatus::Kind::requestingPermission);
    m_overlayIcon->setVisible(status.kind == CameraScannerStatus::Kind::unavailable);
    m_overlayIcon->setPixmap(symbolIcon(u"video.slash.fill").pixmap(36, 36));
    m_overlayText->setText(text);
    m_statusIcon->setPixmap(symbolIcon(ready ? u"barcode.viewfinder" : u"info.circle").pixmap(16, 16));
    m_statusText->setText(text);
    const bool counted = m_continuous && m_capturedCount > 0;
    m_separator->setVisible(counted);
    m_capturedLabel->setVisible(counted);
    m_capturedLabel->setText(QStringLiteral("%1 captured").arg(m_capturedCount));
    m_banner->setVisible(m_confirmedBarcode.has_value());
    m_bannerCode->setText(m_confirmedBarcode.value_or(QString()));
    refreshSession();
    // Comes last because the texts and visibility set above decide how large the overlay and the
    // banner have to be.
    placeOverlays();
}

void CameraScannerView::refreshSession()
{
    const bool shown = m_continuous && m_sessionCaptured > 0;
    m_session->setVisible(shown);
    if (!shown)
        return;
    // The maximum stays at 1 or more, as a range of 0 to 0 would show a busy bar. With 5 captured
    // and 3 resolved the bar stands at 3 of 5 in blue; at 5 resolved it turns green.
    m_sessionBar->setRange(0, m_sessionCaptured >= 2 ? m_sessionCaptured : 1);
    // QProgressBar ignores a value outside its range, so a resolved count above the captured one
    // is cut to the maximum; otherwise the bar would stay at its old value.
    m_sessionBar->setValue(std::min(m_sessionResolved, m_sessionBar->maximum()));
    const bool complete = m_sessionResolved == m_sessionCaptured;
    m_sessionBar->setProperty("complete", complete);
    m_sessionBar->setStyleSheet(complete ? QStringLiteral("QProgressBar::chunk { background: #28a745; }")
                                         : QStringLiteral("QProgressBar::chunk { background: #0a84ff; }"));
    m_processedText->setText(QStringLiteral("%1 of %2 processed").arg(m_sessionResolved).arg(m_sessionCaptured));
    m_waitingText->setVisible(m_sessionWaiting > 0);
    m_waitingText->setText(QStringLiteral("%1 waiting").arg(m_sessionWaiting));
}

// Lays the preview over the whole area, the overlay at its centre and the banner across its top.
// In an area of 680x390 an overlay of 300x100 gets its left edge at 190 and its top at 145. Each
// raise() puts its widget on top, so the banner lies above the overlay where they meet.
void CameraScannerView::placeOverlays()
{
    const QRect area = m_pictureArea->rect();
    m_preview->setGeometry(area);
    m_statusOverlay->adjustSize();
    QRect overlay = m_statusOverlay->rect();
    overlay.moveCenter(area.center());
    m_statusOverlay->setGeometry(overlay);
    m_statusOverlay->raise();
    m_banner->adjustSize();
    m_banner->setGeometry(0, 18, area.width(), m_banner->sizeHint().height());
    m_banner->raise();
}

} // namespace sleevebox
