/*
 * Builds the scan dialog, which offers a continuous queue and a review of one scan at a time, with
 * a progress strip for the review. Codes typed, read by a hand-held scanner or taken by the camera
 * all end in submitField(), which passes them to the ScanSession held by the model. The widgets
 * keep no scan results of their own: change signals from the session and the model lead to
 * refresh(), which reads the state again and selects the page to show. The first showEvent() opens
 * the session, and done() or the destructor ends it, with m_sessionOpen making sure this happens
 * once.
 */
#include "app/scan/scan_session_view.h"

#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/model/scanner_input.h"
#include "app/scan/automatic_scanner.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/cover_thumbnail.h"
#include "app/scan/duplicate_panel.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/prominent_button.h"
#include "app/scan/scan_batch_picker.h"
#include "app/scan/scan_queue_window.h"
#include "app/scan/scanner_input.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_fields.h"
#include "core/model/artist_name_preference.h"
#include "core/model/record_item.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// If the symbol has no icon the label stays empty but is still returned, so callers can add it to
// a layout without a check.
QLabel *iconLabel(const QString &symbol, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QIcon icon = symbolIcon(symbol);
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(size, size));
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// --- Progress strip --------------------------------------------------------------

ScanSessionProgress::ScanSessionProgress(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_icon(new QLabel(this))
    , m_label(new QLabel(this))
    , m_count(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    setObjectName(u"scan-session-progress"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(4, 0, 4, 0);
    stack->setSpacing(7);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    m_label->setObjectName(u"scan-session-progress-label"_s);
    QFont medium = m_label->font();
    medium.setWeight(QFont::Medium);
    m_label->setFont(medium);
    m_count->setObjectName(u"scan-session-progress-count"_s);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Scaled from the label's own size, so the count follows the user's font setting.
    digits.setPointSizeF(m_count->font().pointSizeF() * 0.9);
    m_count->setFont(digits);
    row->addWidget(m_icon);
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_count);
    stack->addLayout(row);
    m_bar->setObjectName(u"scan-session-progress-bar"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    stack->addWidget(m_bar);
    refresh();
}

// The first condition that holds gives the text, so the order is the priority. With a lookup
// running while older suggestions are still listed, the strip says "Looking up barcode".
QString ScanSessionProgress::progressLabel() const
{
    const ScanSession &scan = m_model.scan();
    // A running save comes before every scan state.
    if (m_model.isPreparingRecordChange())
        return tr("Saving collection");
    if (scan.isLookingUp())
        return tr("Looking up barcode");
    if (!scan.duplicateRecordIDs().isEmpty())
        return tr("Duplicate needs a decision");
    if (!scan.candidates().isEmpty())
        return tr("Release needs review");
    if (scan.scanSessionNeedsManualRecord())
        return tr("No match needs a decision");
    if (scan.scanSessionCapturedCount() > 0)
        return tr("Scan batch");
    return tr("Ready");
}

// The check mark needs at least one captured scan: 3 of 3 shows it, while 2 of 3 and 0 of 0 show
// the clock.
QString ScanSessionProgress::progressSymbol() const
{
    const ScanSession &scan = m_model.scan();
    const int captured = scan.scanSessionCapturedCount();
    return captured > 0 && scan.scanSessionResolvedCount() == captured ? u"checkmark.circle.fill"_s
                                                                       : u"clock.arrow.circlepath"_s;
}

// Recomputes everything from the session's counters, so it can be called at any time and as often
// as needed.
void ScanSessionProgress::refresh()
{
    const ScanSession &scan = m_model.scan();
    const int captured = scan.scanSessionCapturedCount();
    const int resolved = scan.scanSessionResolvedCount();
    const QString symbol = progressSymbol();
    const QIcon icon = symbolIcon(symbol);
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
    m_icon->setAccessibleName(symbol);
    m_label->setText(progressLabel());
    m_count->setText(tr("%1 of %2 processed").arg(resolved).arg(captured));
    // The maximum is at least 1, because Qt shows a bar with the range 0 to 0 as a busy indicator.
    // With nothing captured the range is 0 to 1 and the bar stays empty.
    m_bar->setRange(0, std::max(captured, 1));
    // QProgressBar ignores a value outside its range, so it is brought inside first: 5 resolved of
    // 4 captured shows as 4.
    m_bar->setValue(std::clamp(resolved, 0, std::max(captured, 1)));
    const bool complete = captured > 0 && resolved == captured;
    m_bar->setProperty("complete", complete);
    m_bar->setStyleSheet(complete ? u"QProgressBar::chunk { background: #34c759; }"_s
                                  : u"QProgressBar::chunk { background: #0a84ff; }"_s);
}

// --- The sheet ---------------------------------------------------------------------

ScanSessionView::ScanSessionView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_cameraServices(model.settings(), *this)
{
    setObjectName(u"scan-session"_s);
    setWindowTitle(tr("Scan Session"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(720, 540);
    resize(920, 640);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(this));
    m_modeArea = new QStackedWidget(this);
    // Receives a function and not the services themselves, so they are fetched when the queue
    // window needs them.
    auto *queue = new ScanQueueWindow(m_model, m_model.scanQueue(), [this] { return cameraServices(); }, m_modeArea);
    queue->setObjectName(u"scan-session-queue"_s);
    connect(queue, &ScanQueueWindow::dismissRequested, this, &QDialog::accept);
    // The order matters: setUsesQueue() selects index 0 for the queue and index 1 for the review.
    m_modeArea->addWidget(queue);
    m_modeArea->addWidget(buildSingleReview());
    column->addWidget(m_modeArea, 1);

    // The hand-held scanner: a code goes into the field's text and is
    // submitted, the same hand-off as typing it and pressing Return.
    m_automatic = new AutomaticScanner(this, this);
    connect(m_automatic, &AutomaticScanner::captured, this, &ScanSessionView::submitCode);

    ScanSession &scan = m_model.scan();
    // A new focus nonce only moves the keyboard focus. Any other member redraws the whole view,
    // since several of them decide together which page is shown.
    connect(&scan, &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::focusScannerNonce) {
            if (isVisible())
                refocusScanner();
            return;
        }
        refresh();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        // The view shows only these parts of the model; other changes are left out to spare
        // needless redraws.
        switch (member) {
        case AppModel::Member::statusMessage:
        case AppModel::Member::isPreparingRecordChange:
        case AppModel::Member::records:
            refresh();
            break;
        default:
            break;
        }
    });
    // Has to follow the creation of the pages, the mode buttons and the automatic scanner, all of
    // which it uses. This is only a starting mode; the first showEvent() chooses the real one.
    setUsesQueue(false);
    refresh();
}

// done() clears m_sessionOpen, so a dialog closed in the usual way does not end its session a
// second time here.
ScanSessionView::~ScanSessionView()
{
    // Gone with its window without being closed: the session still ends.
    if (m_sessionOpen)
        m_model.scan().endScanSession();
}

CameraScannerView *ScanSessionView::cameraSheet() const
{
    return m_cameraSheet;
}

// Creates the title, the mode switch, undo and Done. It fills m_queueMode, m_reviewMode and
// m_undo, which setUsesQueue() and refresh() use without a null check, so it must run before them.
QWidget *ScanSessionView::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(u"scan-session-header"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    row->addWidget(iconLabel(u"barcode.viewfinder"_s, 20, header));
    auto *title = new QLabel(tr("Scan Session"), header);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    row->addWidget(title);
    row->addStretch();

    auto *modes = new QWidget(header);
    modes->setObjectName(u"scanning-mode"_s);
    modes->setAccessibleName(tr("Scanning mode"));
    modes->setFixedWidth(280);
    auto *segments = new QHBoxLayout(modes);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_queueMode = new QPushButton(tr("Continuous Queue"), modes);
    m_queueMode->setObjectName(u"scanning-mode-queue"_s);
    m_reviewMode = new QPushButton(tr("Single Review"), modes);
    m_reviewMode->setObjectName(u"scanning-mode-review"_s);
    // A button group is exclusive by default, so checking one mode unchecks the other.
    auto *group = new QButtonGroup(modes);
    for (QPushButton *segment : { m_queueMode, m_reviewMode }) {
        segment->setCheckable(true);
        // In a QDialog, Return presses an auto-default button. Scanning ends with Return, so none
        // of the buttons here may react to it.
        segment->setAutoDefault(false);
        segment->setAccessibleName(segment->text());
        group->addButton(segment);
        segments->addWidget(segment);
    }
    // Connected to clicked, which setChecked() does not emit, so setUsesQueue() can update the
    // buttons without calling itself again.
    connect(m_queueMode, &QPushButton::clicked, this, [this] { setUsesQueue(true); });
    connect(m_reviewMode, &QPushButton::clicked, this, [this] { setUsesQueue(false); });
    row->addWidget(modes);
    row->addStretch();

    m_undo = new QToolButton(header);
    m_undo->setObjectName(u"scan-session-undo"_s);
    m_undo->setIcon(symbolIcon(u"arrow.uturn.backward"));
    // Without an icon the button would be blank, so a text arrow takes its place.
    if (m_undo->icon().isNull())
        m_undo->setText(u"↶"_s);
    m_undo->setToolTip(tr("Undo Last Scan"));
    m_undo->setAccessibleName(tr("Undo Last Scan"));
    connect(m_undo, &QToolButton::clicked, &m_model.scan(), &ScanSession::undoLastScan);
    row->addWidget(m_undo);
    m_done = new QPushButton(tr("Done"), header);
    m_done->setObjectName(u"scan-session-done"_s);
    m_done->setAutoDefault(false);
    // accept() leads to done(), so this button ends the session like every other way of closing
    // the dialog.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(m_done);
    return header;
}

// Stacks the review from top to bottom: batch, scanner field, refusal, waiting queue, progress,
// outcome and status. Most parts are kept as members because refresh() shows, hides or fills them
// later.
QWidget *ScanSessionView::buildSingleReview()
{
    auto *pane = new QWidget(this);
    pane->setObjectName(u"scan-session-single-review"_s);
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    m_batch = new ScanBatchPicker(m_model, pane);
    stack->addWidget(m_batch);

    auto *scannerRow = new QFrame(pane);
    scannerRow->setObjectName(u"scan-session-scanner-row"_s);
    scannerRow->setStyleSheet(u"QFrame#scan-session-scanner-row { background: rgba(128, 128, 128, 40); "
                              u"border-radius: 8px; }"_s);
    scannerRow->setFixedHeight(44);
    auto *scannerLayout = new QHBoxLayout(scannerRow);
    scannerLayout->setContentsMargins(16, 0, 16, 0);
    scannerLayout->setSpacing(10);
    scannerLayout->addWidget(iconLabel(u"barcode.viewfinder"_s, 22, scannerRow));
    // The field works on the session's own scanner input. That is why submitCode() can set the
    // text there and then submit the field as if it had been typed.
    m_scanner = new ScannerBarcodeField(
        m_model.scan().scannerInput(), false, [this] { submitField(); }, scannerRow);
    m_scanner->setObjectName(u"scan-session-scanner"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_scanner->lineEdit()->font().pointSizeF() * 1.4);
    m_scanner->lineEdit()->setFont(mono);
    // Lets eventFilter() see the arrow keys and the panel's shortcuts before the line edit uses
    // them.
    m_scanner->lineEdit()->installEventFilter(this);
    scannerLayout->addWidget(m_scanner, 1);
    m_lookupSpinner = new QProgressBar(scannerRow);
    m_lookupSpinner->setObjectName(u"scan-session-lookup-spinner"_s);
    // The range 0 to 0 makes this a busy indicator without a percentage; refresh() shows it during
    // a lookup.
    m_lookupSpinner->setRange(0, 0);
    m_lookupSpinner->setFixedSize(40, 8);
    m_lookupSpinner->setTextVisible(false);
    scannerLayout->addWidget(m_lookupSpinner);
    m_camera = new QToolButton(scannerRow);
    m_camera->setObjectName(u"scan-session-camera"_s);
    m_camera->setIcon(symbolIcon(u"camera"));
    if (m_camera->icon().isNull())
        m_camera->setText(tr("Camera"));
    m_camera->setToolTip(tr("Keep the camera open and scan several barcodes"));
    m_camera->setAccessibleName(tr("Keep the camera open and scan several barcodes"));
    connect(m_camera, &QToolButton::clicked, this, &ScanSessionView::openCamera);
    scannerLayout->addWidget(m_camera);
    stack->addWidget(scannerRow);
    // A refused code is said under the field it stays in, not below the last
    // copy added, until it is typed over.
    m_refusal = new QLabel(pane);
    m_refusal->setObjectName(u"scan-session-refusal"_s);
    // Plain text, because a QLabel would otherwise try to recognise markup in the message.
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setStyleSheet(u"color: #c62828;"_s);
    m_refusal->hide();
    stack->addWidget(m_refusal);
    // Copies the status message at the moment of the refusal, so later status changes do not
    // replace it here. The label is the context object, so the connection ends with it.
    connect(&RefusedCodeSelection::of(*m_scanner->lineEdit()), &RefusedCodeSelection::refusedChanged, m_refusal,
        [this](bool refused) {
            m_refusal->setText(refused ? m_model.statusMessage() : QString());
            m_refusal->setVisible(refused);
        });

    m_queueRow = new QWidget(pane);
    m_queueRow->setObjectName(u"scan-session-queue-row"_s);
    auto *queue = new QHBoxLayout(m_queueRow);
    queue->setContentsMargins(4, 0, 4, 0);
    queue->setSpacing(8);
    queue->addWidget(iconLabel(u"list.number"_s, 16, m_queueRow));
    m_queueCount = new QLabel(m_queueRow);
    m_queueCount->setObjectName(u"scan-session-queue-count"_s);
    m_queueFirst = new QLabel(m_queueRow);
    m_queueFirst->setObjectName(u"scan-session-queue-first"_s);
    m_queueFirst->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_queueFirst->setForegroundRole(QPalette::PlaceholderText);
    m_queueFirst->setTextFormat(Qt::PlainText);
    auto *clear = new QPushButton(tr("Clear Queue"), m_queueRow);
    clear->setObjectName(u"scan-session-clear-queue"_s);
    clear->setAutoDefault(false);
    connect(clear, &QPushButton::clicked, &m_model.scan(), &ScanSession::clearScanSessionQueue);
    queue->addWidget(m_queueCount);
    queue->addWidget(m_queueFirst);
    queue->addStretch();
    queue->addWidget(clear);
    stack->addWidget(m_queueRow);

    m_progress = new ScanSessionProgress(m_model, pane);
    stack->addWidget(m_progress);
    // The stretch gives this area the spare height, while the rows around it keep their own size.
    stack->addWidget(buildOutcomeArea(), 1);

    m_status = new QLabel(pane);
    m_status->setObjectName(u"scan-session-status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(m_status);
    return pane;
}

// Creates one page for each kind of outcome; refreshOutcome() switches between them. The
// empty-state page serves two outcomes, lookup running and ready to scan, with different texts.
QWidget *ScanSessionView::buildOutcomeArea()
{
    m_outcomeArea = new QStackedWidget(this);
    m_outcomeArea->setObjectName(u"scan-session-outcome"_s);
    m_empty = new EmptyStatePanel(m_outcomeArea);
    m_duplicates = new DuplicatePanel(m_model, true, m_outcomeArea);
    m_candidates = new CandidatePanel(m_model, true, m_outcomeArea);

    m_noRelease = new QWidget(m_outcomeArea);
    auto *noRelease = new QVBoxLayout(m_noRelease);
    noRelease->setSpacing(16);
    m_noReleaseState = new EmptyStatePanel(m_noRelease);
    noRelease->addWidget(m_noReleaseState, 1);
    // A row of its own, so that refreshOutcome() can disable both buttons during a save without
    // greying out the message above.
    m_noReleaseRow = new QWidget(m_noRelease);
    m_noReleaseRow->setObjectName(u"scan-session-no-release-actions"_s);
    auto *buttons = new QHBoxLayout(m_noReleaseRow);
    buttons->addStretch();
    auto *skip = new QPushButton(tr("Skip"), m_noReleaseRow);
    skip->setObjectName(u"scan-session-skip"_s);
    auto *manual = new QPushButton(symbolIcon(u"plus"), tr("Add Manual Record"), m_noReleaseRow);
    manual->setObjectName(u"scan-session-add-manual-record"_s);
    markProminent(manual);
    for (QPushButton *button : { skip, manual }) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    buttons->addStretch();
    connect(skip, &QPushButton::clicked, &m_model.scan(), &ScanSession::skipCurrentScan);
    connect(manual, &QPushButton::clicked, &m_model.scan(), &ScanSession::addManualRecord);
    noRelease->addWidget(m_noReleaseRow);
    noRelease->addStretch();

    m_added = new QWidget(m_outcomeArea);
    m_added->setObjectName(u"scan-session-added"_s);
    auto *added = new QVBoxLayout(m_added);
    added->setSpacing(14);
    added->addStretch();
    // Keeps the cover's place in the page. refreshAdded() empties and refills its layout, and
    // casts it to QHBoxLayout, so the layout type must stay the same.
    m_addedCoverHolder = new QWidget(m_added);
    auto *coverRow = new QHBoxLayout(m_addedCoverHolder);
    coverRow->setContentsMargins(0, 0, 0, 0);
    added->addWidget(m_addedCoverHolder);
    auto *caption = new QVBoxLayout;
    caption->setSpacing(4);
    auto *addedMark = new QLabel(tr("Added"), m_added);
    addedMark->setObjectName(u"scan-session-added-mark"_s);
    addedMark->setStyleSheet(u"color: #248a3d; font-weight: bold;"_s);
    caption->addWidget(iconLabel(u"checkmark.circle.fill"_s, 18, m_added), 0, Qt::AlignHCenter);
    m_addedTitle = new QLabel(m_added);
    m_addedTitle->setObjectName(u"scan-session-added-title"_s);
    QFont title = m_addedTitle->font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.4);
    m_addedTitle->setFont(title);
    m_addedTitle->setWordWrap(true);
    m_addedArtist = new QLabel(m_added);
    m_addedArtist->setObjectName(u"scan-session-added-artist"_s);
    QFont artist = m_addedArtist->font();
    artist.setPointSizeF(artist.pointSizeF() * 1.2);
    m_addedArtist->setFont(artist);
    m_addedArtist->setForegroundRole(QPalette::PlaceholderText);
    for (QLabel *label : { addedMark, m_addedTitle, m_addedArtist }) {
        // Titles and artist names come from record data and must appear literally, even if they
        // contain characters that look like markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        caption->addWidget(label);
    }
    added->addLayout(caption);
    added->addStretch();

    // The casts give the list a single element type. The first page added is the one a
    // QStackedWidget shows until another is chosen.
    for (QWidget *page : { static_cast<QWidget *>(m_empty), static_cast<QWidget *>(m_duplicates),
             static_cast<QWidget *>(m_candidates), m_noRelease, m_added })
        m_outcomeArea->addWidget(page);
    return m_outcomeArea;
}

// Keeps the buttons, the visible page and the automatic scanner in step, so the mode should be
// changed only through this function.
void ScanSessionView::setUsesQueue(bool usesQueue)
{
    m_usesQueue = usesQueue;
    m_queueMode->setChecked(usesQueue);
    m_reviewMode->setChecked(!usesQueue);
    m_modeArea->setCurrentIndex(usesQueue ? 0 : 1);
    // In the queue the queue window reads the hand-held scanner itself.
    m_automatic->setEnabled(!usesQueue);
    // Skipped while the dialog is hidden, as during construction; showEvent() sets the focus
    // itself.
    if (!usesQueue && isVisible())
        refocusScanner();
}

// Begins the scan session the first time the dialog appears. Show events can come again, for
// instance after a restore from minimized, and m_sessionOpen keeps those from starting another
// session or changing the mode.
void ScanSessionView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_sessionOpen)
        return;
    m_sessionOpen = true;
    m_model.scan().beginScanSession();
    // A scan still open in the model is finished here; otherwise the queue.
    const ScanSession &scan = m_model.scan();
    // The queue is chosen only if nothing is left over. One pending barcode, suggestion, waiting
    // code or running lookup is enough to open the review, where it can be finished.
    setUsesQueue(scan.pendingBarcode().isEmpty() && scan.candidates().isEmpty()
        && scan.scanSessionQueuedBarcodes().isEmpty() && !scan.isLookingUp());
    refresh();
    refocusScanner();
}

// Accepting, rejecting and closing a QDialog all pass through here, which makes it the one place
// for the regular end of the session.
void ScanSessionView::done(int result)
{
    // Closed first, so the camera cannot deliver another code after the session has ended.
    if (m_cameraSheet)
        m_cameraSheet->close();
    if (m_sessionOpen) {
        // Cleared before the session is ended, so neither a repeated call nor the destructor ends
        // it again; a later show can begin a new one.
        m_sessionOpen = false;
        m_model.scan().endScanSession();
    }
    QDialog::done(result);
}

void ScanSessionView::refocusScanner()
{
    focusScannerField(*m_scanner->lineEdit());
}

// Common entry for the automatic scanner and the camera. The code replaces whatever text was in
// the field.
void ScanSessionView::submitCode(const QString &code)
{
    m_model.scan().scannerInput().setText(code);
    submitField();
}

void ScanSessionView::submitField()
{
    submitScannerField(m_model.scan(), *m_scanner->lineEdit());
}

// Handles two needs of the scanner field: Up and Down move through the suggestions while the focus
// stays in the field, and certain Ctrl shortcuts are kept from the line edit.
bool ScanSessionView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scanner->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // The keypad modifier is allowed because some platforms, macOS among them, set it for
            // the ordinary arrow keys. Shift or Ctrl with an arrow stays with the line edit.
            if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
                // The session's answer is returned as the filter result: true consumes the key,
                // false lets the line edit have it.
                if (key->key() == Qt::Key_Up)
                    return m_model.scan().moveScanSelection(-1);
                if (key->key() == Qt::Key_Down)
                    return m_model.scan().moveScanSelection(1);
            }
        } else if (event->type() == QEvent::ShortcutOverride) {
            // The line edit would keep Ctrl+Delete (delete a word) and
            // Ctrl+Return for itself; the panel's buttons take them while
            // suggestions are shown.
            auto *key = static_cast<QKeyEvent *>(event);
            // The modifiers must be exactly Ctrl, so Ctrl+Shift+Return does not count. Return and
            // the keypad's Enter are separate keys in Qt and both are accepted.
            const bool panelKey = key->modifiers() == Qt::ControlModifier
                && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter);
            // Filtering this event without accepting it keeps the line edit from claiming the key,
            // and Qt then goes on to look for a matching shortcut. m_outcome is the value that
            // refreshOutcome() last set.
            if (panelKey && m_outcome == Outcome::candidates && m_candidates->showsSessionForm())
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Brings all widgets in line with the session and the model. It reads everything anew and keeps no
// difference to the last call, so the order in which change signals arrive does not matter.
void ScanSessionView::refresh()
{
    const ScanSession &scan = m_model.scan();
    const bool preparing = m_model.isPreparingRecordChange();
    // Undo needs at least one record added in this session, and waits while a record change is
    // being prepared.
    m_undo->setEnabled(!scan.scanSessionAddedRecordIDs().isEmpty() && !preparing);
    m_lookupSpinner->setVisible(scan.isLookingUp());
    const QStringList &queued = scan.scanSessionQueuedBarcodes();
    m_queueRow->setVisible(!queued.isEmpty());
    m_queueCount->setText(tr("%1 waiting").arg(queued.size()));
    // The row is hidden for an empty queue, but its text is still set on each refresh, so first()
    // must not be called on an empty list.
    m_queueFirst->setText(queued.isEmpty() ? QString() : queued.first());
    // Hidden until the first scan has been captured, so a new session does not begin with "0 of 0
    // processed".
    m_progress->setVisible(scan.scanSessionCapturedCount() > 0);
    m_progress->refresh();
    m_status->setText(m_model.statusMessage());
    refreshOutcome();
    // An open camera window shows the same counts, since it covers the progress strip's role while
    // scanning.
    if (m_cameraSheet)
        m_cameraSheet->setSessionProgress(
            scan.scanSessionCapturedCount(), scan.scanSessionResolvedCount(), int(queued.size()));
}

// Chooses the page by priority: lookup, duplicates, suggestions, no release, last added copy,
// ready. Exactly one branch runs, and each sets m_outcome together with the page, because
// eventFilter() relies on the two agreeing.
void ScanSessionView::refreshOutcome()
{
    const ScanSession &scan = m_model.scan();
    const bool preparing = m_model.isPreparingRecordChange();
    if (scan.isLookingUp()) {
        m_outcome = Outcome::lookingUp;
        m_empty->present(u"sparkle.magnifyingglass"_s, tr("Looking up release"), scan.pendingBarcode());
        m_outcomeArea->setCurrentWidget(m_empty);
    } else if (!scan.duplicateRecordIDs().isEmpty()) {
        m_outcome = Outcome::duplicates;
        m_outcomeArea->setCurrentWidget(m_duplicates);
    } else if (!scan.candidates().isEmpty()) {
        m_outcome = Outcome::candidates;
        m_outcomeArea->setCurrentWidget(m_candidates);
    } else if (scan.scanSessionNeedsManualRecord()) {
        m_outcome = Outcome::noRelease;
        m_noReleaseState->present(u"questionmark.square.dashed"_s, tr("No release found"),
            tr("No metadata was found for ") + scan.pendingBarcode() + u'.');
        m_outcomeArea->setCurrentWidget(m_noRelease);
    } else if (scan.lastScanSessionRecord()) {
        m_outcome = Outcome::added;
        refreshAdded();
        m_outcomeArea->setCurrentWidget(m_added);
    } else {
        m_outcome = Outcome::ready;
        // Only the wording depends on the count: "first" with nothing captured so far, "next"
        // after that.
        m_empty->present(u"record.circle"_s, tr("Ready to scan"),
            scan.scanSessionCapturedCount() == 0 ? tr("Keep this window active and scan the first UPC/EAN barcode.")
                                                 : tr("Keep this window active and scan the next UPC/EAN barcode."));
        m_outcomeArea->setCurrentWidget(m_empty);
    }
    // Applied to the panels whether or not they are visible, so a page that appears during a save
    // is already disabled.
    m_duplicates->setEnabled(!preparing);
    m_candidates->setEnabled(!preparing);
    m_noReleaseRow->setEnabled(!preparing);
}

// Rebuilds the cover and fills in the texts of the last added copy. It runs on every refresh while
// that page is chosen, so it must remove what the previous call left.
void ScanSessionView::refreshAdded()
{
    const std::optional<RecordItem> record = m_model.scan().lastScanSessionRecord();
    if (!record)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_addedCoverHolder->layout());
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The stretch items have no widget, and deleting null does nothing.
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Equal stretches on both sides keep the thumbnail centred; the loop above removed the earlier
    // ones too.
    row->addStretch();
    row->addWidget(
        makeCoverThumbnail(m_model, record->coverArtURL(), record->customCoverData(), 260, 88, 8, m_addedCoverHolder));
    row->addStretch();
    m_addedTitle->setText(record->title());
    const QString artist = ArtistNamePreference::effectiveArtistName(*record);
    m_addedArtist->setText(artist.isEmpty() ? tr("Unknown artist") : artist);
}

CameraServices ScanSessionView::cameraServices()
{
    return m_cameraServices.get();
}

// Opens the camera window or raises the one already open, so there is at most one. Each code it
// reads goes through submitCode(), like one from the hand-held scanner.
void ScanSessionView::openCamera()
{
    if (m_cameraSheet) {
        m_cameraSheet->raise();
        return;
    }
    auto *sheet = new CameraScannerView(
        true, cameraServices(), [this](const QString &code) { submitCode(code); }, this);
    // The window deletes itself when closed, so the next call builds a new one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_cameraSheet = sheet;
    // Gives the keyboard back to the scanner field, so hand-held scanning can go on once the
    // camera window is closed.
    connect(sheet, &QDialog::finished, this, [this] { refocusScanner(); });
    const ScanSession &scan = m_model.scan();
    // refresh() passes the counts only when something changes, so a new window gets its first
    // numbers here.
    sheet->setSessionProgress(
        scan.scanSessionCapturedCount(), scan.scanSessionResolvedCount(), int(scan.scanSessionQueuedBarcodes().size()));
    // open() returns immediately, so lookups and refreshes continue while the camera is showing.
    sheet->open();
}

} // namespace sleevebox
