#include "app/scan/scan_panel.h"

#include "app/model/app_model.h"
#include "app/model/scanner_input.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/scan_batch_picker.h"
#include "app/scan/scan_session.h"
#include "app/scan/scanner_input.h"
#include "app/widgets/layout_fence.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

MiddleElidedLabel::MiddleElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString &text)
{
    // The panel passes its status on each refresh; measuring it again is text shaping.
    if (text == m_fullText)
        return;
    m_fullText = text;
    setToolTip(text);
    fit();
}

void MiddleElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void MiddleElidedLabel::fit()
{
    const QFontMetrics metrics(font());
    const int width = contentsRect().width();
    // Wrapping loses part of a line at word ends; two full widths would give a third line.
    const int room = 2 * width - metrics.averageCharWidth() * 6;
    const QString shown = width <= 0 || metrics.horizontalAdvance(m_fullText) <= width
        ? m_fullText
        : metrics.elidedText(m_fullText, Qt::ElideMiddle, std::max(room, width));
    if (text() != shown)
        setText(shown);
    setFixedHeight(twoLineHeight());
}

int MiddleElidedLabel::twoLineHeight() const
{
    // Two lines always: a message of another length does not move what is below.
    return 2 * QFontMetrics(font()).lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

ScanPanel::ScanPanel(AppModel &model, QWidget *parent)
    : QFrame(parent)
    , m_model(model)
    , m_cameraServices(model.settings(), *this)
{
    setObjectName(u"scan-panel"_s);
    setStyleSheet(u"QFrame#scan-panel { background: rgba(128, 128, 128, 22); border-radius: 8px; }"_s);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(10);
    rows->addWidget(buildHeader());
    rows->addWidget(buildScannerRow());

    m_status = new MiddleElidedLabel(this);
    m_status->setObjectName(u"statusMessage"_s);
    QFont caption = m_status->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_status->setFont(caption);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    // Each step of a scan says something new; fenced, a new text lays out the
    // line alone, not the whole inspector column.
    auto *statusLine = new LayoutFence(m_status, this);
    statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    statusLine->setFixedHeight(m_status->twoLineHeight());
    rows->addWidget(statusLine);

    m_autoAdd = new QCheckBox(tr("Auto-add single match"), this);
    m_autoAdd->setObjectName(u"scan-panel-auto-add"_s);
    m_autoAdd->setAccessibleName(m_autoAdd->text());
    connect(m_autoAdd, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model.autoAddSingleMatch() != on)
            m_model.setAutoAddSingleMatch(on);
    });
    rows->addWidget(m_autoAdd);

    m_batch = new ScanBatchPicker(m_model, this);
    rows->addWidget(m_batch);

    m_queue = new QLabel(this);
    m_queue->setObjectName(u"scan-panel-queue"_s);
    m_queue->setTextFormat(Qt::PlainText);
    m_queue->setFont(caption);
    m_queue->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(m_queue);
    rows->addWidget(buildRecoveryRow());

    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        switch (member) {
        case ScanSession::Member::pendingBarcode:
        case ScanSession::Member::candidates:
        case ScanSession::Member::duplicateRecordIDs:
            // A barcode set before its lookup starts, or suggestions cleared
            // a moment before their barcode once a copy was added: a step
            // within a change of the scan, after which the ways past a
            // barcode that found nothing are asked for again.
            refresh(Recovery::afterStep);
            break;
        case ScanSession::Member::isLookingUp:
        case ScanSession::Member::scanSessionQueuedBarcodes:
            refresh();
            break;
        default:
            break;
        }
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::statusMessage || member == AppModel::Member::autoAddSingleMatch)
            refresh();
    });
    refresh();
}

ScanPanel::~ScanPanel() = default;

CameraScannerView *ScanPanel::cameraSheet() const
{
    return m_cameraSheet;
}

QWidget *ScanPanel::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"scan-panel-header"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel(header);
    icon->setPixmap(symbolIcon(u"barcode.viewfinder").pixmap(16, 16));
    auto *title = new QLabel(tr("Scan a release"), header);
    title->setObjectName(u"scan-panel-title"_s);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);

    // The lookup indicator takes the camera's place in a fenced spot of the
    // camera's size: each scan swaps them twice, and the swap then lays out
    // neither the header nor the column below it.
    auto *swap = new QWidget;
    auto *swapRow = new QHBoxLayout(swap);
    swapRow->setContentsMargins(0, 0, 0, 0);
    swapRow->setSpacing(0);
    m_lookingUp = new QProgressBar(swap);
    m_lookingUp->setObjectName(u"scan-panel-looking-up"_s);
    m_lookingUp->setAccessibleName(tr("Looking up"));
    m_lookingUp->setRange(0, 0); // indeterminate
    m_lookingUp->setTextVisible(false);
    m_lookingUp->setFixedSize(40, 8);
    swapRow->addWidget(m_lookingUp, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_camera = new QToolButton(swap);
    m_camera->setObjectName(u"scan-panel-camera"_s);
    m_camera->setText(tr("Camera"));
    m_camera->setAccessibleName(tr("Camera"));
    m_camera->setToolTip(tr("Scan with a built-in or external camera"));
    m_camera->setIcon(symbolIcon(u"camera"));
    m_camera->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_camera, &QToolButton::clicked, this, &ScanPanel::openCamera);
    swapRow->addWidget(m_camera);
    auto *spot = new LayoutFence(swap, header);
    spot->setFixedSize(m_camera->sizeHint());
    row->addWidget(spot);
    return header;
}

QWidget *ScanPanel::buildScannerRow()
{
    auto *box = new QFrame(this);
    box->setObjectName(u"scan-panel-scanner-row"_s);
    box->setStyleSheet(u"QFrame#scan-panel-scanner-row { background: rgba(128, 128, 128, 40); border-radius: 8px; }"_s);
    box->setMinimumHeight(38);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    m_scanner = new ScannerBarcodeField(m_model.scan().scannerInput(), true, [this] { submit(); }, box);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_scanner->lineEdit()->font().pointSizeF() * 1.25);
    m_scanner->lineEdit()->setFont(mono);
    row->addWidget(m_scanner, 1);
    return box;
}

QWidget *ScanPanel::buildRecoveryRow()
{
    m_recovery = new QWidget(this);
    m_recovery->setObjectName(u"scan-panel-recovery"_s);
    auto *row = new QHBoxLayout(m_recovery);
    row->setContentsMargins(0, 0, 0, 0);
    m_retry = new QPushButton(tr("Retry"), m_recovery);
    m_retry->setObjectName(u"scan-panel-retry"_s);
    m_addManually = new QPushButton(tr("Add Manually"), m_recovery);
    m_addManually->setObjectName(u"scan-panel-add-manually"_s);
    m_skip = new QPushButton(tr("Skip"), m_recovery);
    m_skip->setObjectName(u"scan-panel-skip"_s);
    for (QPushButton *button : { m_retry, m_addManually, m_skip }) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        row->addWidget(button);
    }
    row->addStretch(1);
    ScanSession &scan = m_model.scan();
    connect(m_retry, &QPushButton::clicked, &scan,
        [&scan] { scan.lookupBarcode(scan.pendingBarcode(), std::nullopt); });
    connect(m_addManually, &QPushButton::clicked, &scan, &ScanSession::addManualRecord);
    connect(m_skip, &QPushButton::clicked, &scan, &ScanSession::skipCurrentScan);
    return m_recovery;
}

void ScanPanel::refresh()
{
    refresh(Recovery::now);
}

void ScanPanel::refresh(Recovery recovery)
{
    const ScanSession &scan = m_model.scan();
    // The one shown before the other hides: a widget being shown lays out
    // every ancestor a hide has left to lay out again, there and then.
    QWidget *shown = m_camera;
    QWidget *hidden = m_lookingUp;
    if (scan.isLookingUp())
        std::swap(shown, hidden);
    shown->show();
    hidden->hide();
    m_status->setFullText(m_model.statusMessage());
    if (m_autoAdd->isChecked() != m_model.autoAddSingleMatch())
        m_autoAdd->setChecked(m_model.autoAddSingleMatch());
    const qsizetype waiting = scan.scanSessionQueuedBarcodes().size();
    m_queue->setVisible(waiting > 0);
    m_queue->setText(QString::number(waiting) + u" barcodes waiting"_s);
    // Shown once the scan's step is over, so a step that only passes through
    // a barcode without suggestions shows nothing and moves nothing.
    if (!offersRecovery()) {
        m_recovery->hide();
    } else if (recovery == Recovery::now) {
        m_recovery->show();
    } else if (m_recovery->isHidden() && !m_recoveryPending) {
        m_recoveryPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_recoveryPending = false;
                m_recovery->setVisible(offersRecovery());
            },
            Qt::QueuedConnection);
    }
}

bool ScanPanel::offersRecovery() const
{
    const ScanSession &scan = m_model.scan();
    return !scan.pendingBarcode().isEmpty() && !scan.isLookingUp() && scan.candidates().isEmpty()
        && scan.duplicateRecordIDs().isEmpty();
}

void ScanPanel::submit()
{
    submitScannerField(m_model.scan(), *m_scanner->lineEdit());
}

void ScanPanel::submitCode(const QString &code)
{
    m_model.scan().scannerInput().setText(code);
    submit();
}

void ScanPanel::openCamera()
{
    if (m_cameraSheet) {
        m_cameraSheet->raise();
        return;
    }
    auto *sheet = new CameraScannerView(
        false, m_cameraServices.get(), [this](const QString &code) { submitCode(code); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_cameraSheet = sheet;
    // Back from the camera, typing and scanning go to the scanner field again.
    connect(sheet, &QDialog::finished, this, [this] { m_model.setFocusScannerNonce(QUuid::createUuid()); });
    sheet->open();
}

} // namespace sleevebox
