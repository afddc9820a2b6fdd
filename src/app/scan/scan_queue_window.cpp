/*
 * Shows the scan queue as a barcode field with an optional camera, a list of entries beside a
 * detail pane, and a status bar. Codes that are typed, scanned or read by the camera meet in one
 * submit step that hands them to the queue. The queue's change signal drives the drawing: counts,
 * labels and enabled states are recomputed on each change, and changes to the entries also revisit
 * the selection and the detail pane. The selected id, the review filter and the id of an entry
 * whose decision is still being carried out together settle what is selected when that entry
 * completes.
 */
#include "app/scan/scan_queue_window.h"
#include "app/scan/scan_batch_picker.h"

#include "app/scan/scanner_input.h"

#include "app/covers/cover_pixmaps.h"
#include "app/model/app_model.h"
#include "app/model/scanner_input.h"
#include "app/scan/automatic_scanner.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/camera_services.h"
#include "app/scan/scan_queue_list_model.h"
#include "app/scan/scan_queue_review_view.h"
#include "app/scan/scan_session.h"
#include "app/scan/scanner_input.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_fields.h"
#include "core/capture/scan_queue.h"
#include "core/library/collection_batch.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPainter>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *emptyState(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title, parent);
    // Keeps the label from reading markup into the text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(u"empty-state"_s);
    label->setAccessibleName(title);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}

// A row: the cover, then the title (at most two lines, medium weight), the
// artist when there is a saved copy or a suggestion, and the status with its
// symbol in its colour.
class EntryDelegate : public QStyledItemDelegate {
public:
    // Used by both paint and sizeHint, which must agree on the row's geometry: this side, the
    // margins of 10 and 7, and the gaps of 10 and 4.
    static constexpr int coverSide = 36;

    EntryDelegate(CoverPixmaps &covers, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_covers(covers)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem base = option;
        // Fills the option from the model, text and icon included. Both are cleared afterwards so
        // the style draws the background and selection without its own text under the lines
        // painted below.
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        const QWidget *widget = option.widget;
        // The option may come without a widget; the application's style then draws the row.
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &palette = option.palette;
        // Insets of 10 at the sides and 7 above and below, which sizeHint adds back as 20 and 14.
        const QRect row = option.rect.adjusted(10, 7, -10, -7);
        m_covers.paint(*painter, QRect(row.topLeft(), QSize(coverSide, coverSide)),
            index.data(ScanQueueListModel::idRole).toUuid().toString(QUuid::WithoutBraces),
            index.data(ScanQueueListModel::coverRole).value<CoverRequest>(), { 18, 0, 0 }, palette);
        // Text starts 46 pixels to the right of the cover's left edge: 36 for the cover and 10 for
        // the gap.
        const QRect area = row.adjusted(coverSide + 10, 0, 0, 0);
        // The view uses the same painter for other rows, so the font and pen set below have to be
        // restored.
        painter->save();
        int y = area.top();
        const QFont title = titleFont(option.font);
        painter->setFont(title);
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // Two lines high at most. The height really used comes back in the last argument of
        // drawText, so a one-line title lets the lines below move up.
        const QRect titleRect(area.left(), y, area.width(), QFontMetrics(title).lineSpacing() * 2);
        QRect used;
        painter->drawText(titleRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            index.data(Qt::DisplayRole).toString(), &used);
        y += used.height() + 4;

        const QFont small = captionFont(option.font);
        const QFontMetrics metrics(small);
        painter->setFont(small);
        const QString artist = index.data(ScanQueueListModel::artistRole).toString();
        // An empty artist takes no space. sizeHint makes the same test, otherwise rows would be a
        // line too tall or too short.
        if (!artist.isEmpty()) {
            painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
            painter->drawText(QRect(area.left(), y, area.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                metrics.elidedText(artist, Qt::ElideRight, area.width()));
            y += metrics.height() + 4;
        }
        const auto status = QueuedScan::Status(index.data(ScanQueueListModel::statusRole).toInt());
        const int symbol = metrics.height();
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, QRect(area.left(), y, symbol, symbol));
        // On a selected row the status gives up its own colour for the highlight's text colour,
        // like the title and artist.
        painter->setPen(selected ? palette.color(QPalette::HighlightedText) : statusColour(status, palette));
        painter->drawText(QRect(area.left() + symbol + 4, y, area.width() - symbol - 4, metrics.height()),
            Qt::AlignLeft | Qt::AlignTop, index.data(ScanQueueListModel::statusTextRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The width left for the title, counting the row as at least 200 wide when the view gives
        // less. A row of 260 leaves 260 - 20 - 36 - 10 = 194.
        const int width = std::max(option.rect.width(), 200) - 20 - coverSide - 10;
        const QFontMetrics title(titleFont(option.font));
        const QRect titleRect = title.boundingRect(QRect(0, 0, width, title.lineSpacing() * 2),
            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        const int caption = QFontMetrics(captionFont(option.font)).height();
        // With a title spacing of 18 and a caption height of 14, a two-line title gives 7 + 36 + 4
        // + 14 + 7 = 68; an artist adds 14 + 4, making 86.
        int height = 7 + std::min(titleRect.height(), title.lineSpacing() * 2) + 4 + caption + 7;
        if (!index.data(ScanQueueListModel::artistRole).toString().isEmpty())
            height += caption + 4;
        // The floor is the cover with its margins, 7 + 36 + 7 = 50, so a short title cannot
        // squeeze it. The width adds back what was taken off above.
        return { width + 20 + coverSide + 10, std::max(height, 7 + coverSide + 7) };
    }

    static QColor statusColour(QueuedScan::Status status, const QPalette &palette)
    {
        // Review and saved have fixed colours that do not follow the palette; the other states use
        // the muted text colour.
        if (status == QueuedScan::Status::review)
            return QColor(0xc8, 0x64, 0x00);
        if (status == QueuedScan::Status::saved)
            return QColor(0x1f, 0x8a, 0x3b);
        return palette.color(QPalette::PlaceholderText);
    }

private:
    // Not owned: the window is its parent, while the delegate belongs to the list view.
    CoverPixmaps &m_covers;

    // Takes the font by value, so the option's font stays unchanged. Painting and measuring both
    // use this helper, which keeps their line breaks alike.
    static QFont titleFont(QFont font)
    {
        font.setWeight(QFont::Medium);
        return font;
    }
    static QFont captionFont(QFont font)
    {
        font.setPointSizeF(font.pointSizeF() * 0.85);
        return font;
    }
};

// Returns the button in its own type, so it can be created and named in one expression. Callers
// here pass translated text, so the object name follows the language too.
template <class Button> Button *named(Button *button, const QString &name)
{
    button->setObjectName(name);
    button->setAccessibleName(name);
    return button;
}

} // namespace

ScanQueueWindow::ScanQueueWindow(AppModel &model, ScanQueue &queue, CameraProvider camera, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_queue(queue)
    , m_camera(std::move(camera))
{
    setWindowTitle(tr("Scan Queue"));
    // Needed before buildBody, which sets it on the list view.
    m_list = new ScanQueueListModel(queue, model, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    column->addWidget(divider(this));
    buildBody(column);
    column->addWidget(divider(this));
    buildStatusBar(column);

    m_scanner = new AutomaticScanner(this, this);
    connect(m_scanner, &AutomaticScanner::captured, this, &ScanQueueWindow::submitCode);

    // The starting point for entriesChanged, which compares sizes to tell an added or removed
    // entry from one that merely changed.
    m_entryCount = m_queue.entries().size();
    // Selection is dealt with first, for the two members that can move it. The general refresh
    // then runs whatever changed, since the pause state, errors and counts are all drawn there.
    connect(&m_queue, &ScanQueue::changed, this, [this](ScanQueue::Member member) {
        if (member == ScanQueue::Member::entries)
            entriesChanged();
        else if (member == ScanQueue::Member::completedReviewID)
            completedReviewChanged();
        refresh();
    });
    // Writes to widgets from all three build steps, so it cannot run before them.
    refresh();
    refreshRightPane();
    resize(980, 640);
}

ScanQueueWindow::~ScanQueueWindow() = default;

void ScanQueueWindow::buildHeader(QVBoxLayout *column)
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);

    auto *scannerRow = new QHBoxLayout;
    scannerRow->setSpacing(10);
    // The field box: its own scanner text, never the app model's.
    auto *box = new QFrame(header);
    // The style sheet below selects the box by this name, which keeps the border off frames inside
    // it.
    box->setObjectName(u"scanner-box"_s);
    box->setFrameShape(QFrame::StyledPanel);
    box->setMinimumHeight(48);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(14, 0, 14, 0);
    boxRow->setSpacing(12);
    auto *symbol = new QLabel(box);
    symbol->setPixmap(symbolIcon(u"barcode.viewfinder"_s).pixmap(24, 24));
    boxRow->addWidget(symbol);
    m_input = new ScannerInput(this);
    m_scannerField = new ScannerBarcodeField(*m_input, true, [this] { submit(); }, box);
    m_field = m_scannerField->lineEdit();
    // The surrounding box draws the outline, so the field has none of its own.
    m_field->setFrame(false);
    QFont fieldFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fieldFont.setPointSizeF(fieldFont.pointSizeF() * 1.4);
    m_field->setFont(fieldFont);
    boxRow->addWidget(m_scannerField, 1);
    scannerRow->addWidget(box, 1);
    // The outline follows the field's focus: accent and wider while it has it.
    auto outline = [box, this] {
        const bool focused = m_field->hasFocus();
        box->setStyleSheet(focused
                ? u"QFrame#scanner-box { border: 2px solid palette(highlight); border-radius: 8px; background: palette(base); }"_s
                : u"QFrame#scanner-box { border: 1px solid rgba(0, 0, 0, 38); border-radius: 8px; background: palette(base); }"_s);
    };
    // The signal reports focus moves anywhere in the application, so the handler asks the field
    // itself. With the box as context, the connection ends when the box is destroyed.
    connect(qApp, &QApplication::focusChanged, box, outline);
    // Sets the first outline, before any focus change has been signalled.
    outline();
    m_cameraButton = named(new QToolButton(header), tr("Scan with Camera"));
    m_cameraButton->setIcon(symbolIcon(u"camera"_s));
    m_cameraButton->setToolTip(tr("Scan barcodes with the camera"));
    m_cameraButton->setIconSize(QSize(24, 24));
    // Without a camera provider the button is not shown at all; refresh only enables or disables
    // it.
    m_cameraButton->setVisible(bool(m_camera));
    connect(m_cameraButton, &QToolButton::clicked, this, &ScanQueueWindow::openCamera);
    scannerRow->addWidget(m_cameraButton);
    layout->addLayout(scannerRow);
    // A refused code is said right under the field it was typed into.
    m_inputErrorLabel = new QLabel(header);
    m_inputErrorLabel->setObjectName(u"input-error"_s);
    m_inputErrorLabel->setTextFormat(Qt::PlainText);
    m_inputErrorLabel->setStyleSheet(u"color: #c62828;"_s);
    m_inputErrorLabel->hide();
    layout->addWidget(m_inputErrorLabel);

    auto *batchRow = new QHBoxLayout;
    // The same picker as the main window's scan panel.
    m_batchPicker = new ScanBatchPicker(m_model, header);
    m_batchPicker->setObjectName(tr("Scan Batch"));
    m_batchPicker->setMaximumWidth(360);
    batchRow->addWidget(m_batchPicker);
    batchRow->addStretch();
    m_readySymbol = new QLabel(header);
    batchRow->addWidget(m_readySymbol);
    m_readyLabel = new QLabel(header);
    m_readyLabel->setForegroundRole(QPalette::PlaceholderText);
    batchRow->addWidget(m_readyLabel);
    layout->addLayout(batchRow);

    // Holds the queue's save error with the two ways out of it. refresh shows the row while there
    // is such an error, and the discard button only if there are unsaved changes.
    m_errorRow = new QWidget(header);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_errorLabel = new QLabel(m_errorRow);
    m_errorLabel->setObjectName(u"queue-error"_s);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(u"color: #c62828;"_s);
    errorLayout->addWidget(m_errorLabel, 1, Qt::AlignTop);
    m_retryButton = named(new QPushButton(tr("Retry Save"), m_errorRow), tr("Retry Save"));
    connect(m_retryButton, &QPushButton::clicked, this, [this] { m_queue.retryPersistence(); });
    errorLayout->addWidget(m_retryButton, 0, Qt::AlignTop);
    m_discardButton = named(new QPushButton(tr("Discard Unsaved Changes"), m_errorRow), tr("Discard Unsaved Changes"));
    connect(m_discardButton, &QPushButton::clicked, this, &ScanQueueWindow::confirmDiscard);
    errorLayout->addWidget(m_discardButton, 0, Qt::AlignTop);
    layout->addWidget(m_errorRow);

    // Loads by hand; refresh shows it while the queue is neither loaded nor in error.
    m_loadButton = named(new QPushButton(tr("Load Queue"), header), tr("Load Queue"));
    connect(m_loadButton, &QPushButton::clicked, this, [this] { m_queue.load(); });
    layout->addWidget(m_loadButton, 0, Qt::AlignLeft);
    column->addWidget(header);
}

void ScanQueueWindow::buildBody(QVBoxLayout *column)
{
    m_body = new QStackedWidget(this);
    // Page 0, with the splitter added later as page 1. refreshRightPane switches by these indexes,
    // so the order of the two addWidget calls matters.
    m_body->addWidget(emptyState(tr("Ready to Scan"), m_body));

    auto *split = new QSplitter(Qt::Horizontal, m_body);
    // Keeps either side from being dragged shut.
    split->setChildrenCollapsible(false);
    auto *left = new QWidget(split);
    left->setMinimumWidth(220);
    left->setMaximumWidth(280);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto *segments = new QHBoxLayout;
    segments->setContentsMargins(12, 12, 12, 12);
    segments->setSpacing(0);
    m_filter = new QButtonGroup(left);
    m_filter->setExclusive(true);
    int id = 0;
    // The order gives the ids: 0 for everything, 1 for review. The click handler and setReviewOnly
    // rely on the same numbers.
    for (const QString &text : {tr("All scans"), tr("Review")}) {
        auto *segment = named(new QPushButton(text, left), text);
        segment->setCheckable(true);
        segment->setChecked(id == 0);
        m_filter->addButton(segment, id++);
        segments->addWidget(segment);
    }
    // Sent for clicks, not for setChecked, so setReviewOnly can set the button without calling
    // itself.
    connect(m_filter, &QButtonGroup::idClicked, this, [this](int which) { setReviewOnly(which == 1); });
    leftLayout->addLayout(segments);
    m_listView = new QListView(left);
    m_listView->setObjectName(u"scan-queue-list"_s);
    m_listView->setAccessibleName(tr("Scans"));
    m_listView->setModel(m_list);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *covers = new CoverPixmaps(m_model.coverCache(), 200, this);
    m_listView->setItemDelegate(new EntryDelegate(*covers, m_listView));
    // Covers arrive after the rows have been painted; the whole viewport is redrawn so the new one
    // appears.
    connect(covers, &CoverPixmaps::loaded, m_listView->viewport(), qOverload<>(&QWidget::update));
    m_listView->setIconSize(QSize(18, 18));
    m_listView->setSpacing(2);
    // Follows selection made in the list. Changes the window makes itself are done with the
    // selection model's signals blocked and do not come through here.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            if (!current.isValid()) {
                // Ignored while the decided entry waits for its completion.
                if (m_resolvingID && m_resolvingID == m_selectedID)
                    return;
                setSelectedID(std::nullopt);
                return;
            }
            setSelectedID(current.data(ScanQueueListModel::idRole).toUuid());
        });
    connect(m_list, &QAbstractItemModel::modelReset, this, [this] {
        // Rows come back after a reset; put the selection on its row again.
        if (m_selectedID) {
            // A reset drops the current index but not m_selectedID. Signals are blocked so that
            // putting the row back does not count as a new choice; a filtered-out entry has no row
            // and is left alone.
            if (const auto row = m_list->rowOf(*m_selectedID)) {
                const QSignalBlocker blocker(m_listView->selectionModel());
                m_listView->setCurrentIndex(m_list->index(*row));
            }
        }
    });
    leftLayout->addWidget(m_listView, 1);
    split->addWidget(left);

    m_right = new QStackedWidget(split);
    m_right->setMinimumWidth(380);
    m_rightEmpty = emptyState(tr("Select a Scan"), m_right);
    m_right->addWidget(m_rightEmpty);
    // The scroll area comes first and refreshRightPane appends the action bar below it, so the bar
    // stays in view while the pane scrolls.
    m_reviewPage = new QWidget(m_right);
    auto *reviewLayout = new QVBoxLayout(m_reviewPage);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(0);
    m_reviewScroll = new QScrollArea(m_reviewPage);
    m_reviewScroll->setWidgetResizable(true);
    m_reviewScroll->setFrameShape(QFrame::NoFrame);
    reviewLayout->addWidget(m_reviewScroll, 1);
    m_right->addWidget(m_reviewPage);
    split->addWidget(m_right);
    // Extra width goes to the detail pane. The starting 260 lies within the list's limits of 220
    // and 280.
    split->setStretchFactor(1, 1);
    split->setSizes({260, 700});
    m_body->addWidget(split);
    column->addWidget(m_body, 1);
}

void ScanQueueWindow::buildStatusBar(QVBoxLayout *column)
{
    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::AlternateBase);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(16);
    // A caption with its symbol; the label holds the text tests and readers see.
    auto caption = [bar, row](const QString &name, const QString &symbol, QLabel **icon = nullptr) {
        auto *group = new QWidget(bar);
        auto *layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *mark = new QLabel(group);
        mark->setPixmap(symbolIcon(symbol).pixmap(14, 14));
        layout->addWidget(mark);
        auto *label = new QLabel(group);
        label->setObjectName(name);
        label->setForegroundRole(QPalette::PlaceholderText);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        layout->addWidget(label);
        row->addWidget(group);
        if (icon)
            *icon = mark;
        return label;
    };
    m_savedCount = caption(u"saved-count"_s, u"checkmark.circle"_s);
    m_reviewCount = caption(u"review-count"_s, u"list.bullet"_s);
    m_pendingCount = caption(u"pending-count"_s, u"clock"_s);
    row->addSpacing(8);
    row->addStretch();
    // Starts without a symbol because refresh chooses one from the save state.
    m_fileState = caption(u"file-state"_s, QString(), &m_fileSymbol);
    m_clearButton = named(new QToolButton(bar), tr("Clear Completed"));
    m_clearButton->setIcon(symbolIcon(u"trash"_s));
    m_clearButton->setToolTip(tr("Clear completed scans from the queue"));
    m_clearButton->setAutoRaise(true);
    connect(m_clearButton, &QToolButton::clicked, this, [this] { m_queue.clearCompleted(); });
    row->addWidget(m_clearButton);
    m_pauseButton = new QToolButton(bar);
    m_pauseButton->setAutoRaise(true);
    // Reads the state at the moment of the click; the button keeps no state of its own that could
    // drift from the queue's.
    connect(m_pauseButton, &QToolButton::clicked, this, [this] { m_queue.setPaused(!m_queue.paused()); });
    row->addWidget(m_pauseButton);
    column->addWidget(bar);
}

// Runs on each showing, not just the first, so an existing selection is kept and the first entry
// in review is chosen only when there is none.
void ScanQueueWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_queue.load();
    if (!m_selectedID) {
        for (const QueuedScan &entry : m_queue.entries()) {
            if (entry.status == QueuedScan::Status::review) {
                setSelectedID(entry.id);
                break;
            }
        }
    }
    m_field->setFocus();
}

// --- Capture ---------------------------------------------------------------

void ScanQueueWindow::submit()
{
    // The queue decides whether the code is acceptable. The field is emptied only on success; a
    // refused code stays there to be corrected.
    if (m_queue.capture(m_input->text())) {
        m_input->setText(QString());
        setInputError(std::nullopt);
        m_field->setFocus();
        return;
    }
    // A refusal has two causes, told apart by asking whether the queue can capture at all: if it
    // can, the code itself was at fault.
    setInputError(m_queue.canCapture() ? tr("Enter an 8, 12, 13 or 14 digit barcode.")
                                       : tr("The queue is not ready to accept another scan."));
    RefusedCodeSelection::of(*m_field).refused();
}

void ScanQueueWindow::submitCode(const QString &code)
{
    // Goes through the field rather than straight to the queue, so a refused code from the scanner
    // or camera is visible beside its error.
    m_input->setText(code);
    submit();
}

void ScanQueueWindow::setInputError(const std::optional<QString> &error)
{
    // An empty optional clears the text and hides the label, so it takes no room under the field.
    m_inputError = error;
    m_inputErrorLabel->setText(error.value_or(QString()));
    m_inputErrorLabel->setVisible(error.has_value());
}

void ScanQueueWindow::openCamera()
{
    if (!m_camera)
        return;
    // The provider is called anew for each opening. The sheet is a child of this window, so its
    // callback cannot outlive the window, and it deletes itself when closed.
    auto *sheet = new CameraScannerView(true, m_camera(), [this](const QString &code) { submitCode(code); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
}

void ScanQueueWindow::confirmDiscard()
{
    QMessageBox box(QMessageBox::Warning, tr("Discard unsaved queue changes?"),
        tr("Scans not saved to the queue will be lost. Copies already saved to your collection and the queue file on "
           "disk will not be deleted."),
        QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    QPushButton *discard = box.addButton(tr("Discard Unsaved Queue Changes"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Cancel); // Return never discards
    // A focused auto-default button would take over the Return key from Cancel.
    discard->setAutoDefault(false);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
    // Only a click on the discard button itself acts; Cancel and Escape leave the queue as it is.
    if (box.clickedButton() == discard)
        m_queue.discardUnsavedChanges();
}

// --- Selection -------------------------------------------------------------

void ScanQueueWindow::setSelectedID(const std::optional<QUuid> &id)
{
    // Ends early for the same id, so neither the list nor the pane is touched.
    if (id == m_selectedID)
        return;
    // Choosing a different entry gives up the wait for the decided one, so its completion will not
    // pull the selection away. Clearing the selection keeps the wait, because the completion may
    // still pick the next entry.
    if (id && id != m_resolvingID)
        m_resolvingID.reset();
    m_selectedID = id;
    // The list changes below would otherwise come back through currentChanged while this call is
    // still running.
    const QSignalBlocker blocker(m_listView->selectionModel());
    if (id) {
        // An entry hidden by the review filter has no row. The list then shows no selection, but
        // the id stays selected and the pane still shows it.
        if (const auto row = m_list->rowOf(*id)) {
            m_listView->setCurrentIndex(m_list->index(*row));
            m_listView->scrollTo(m_list->index(*row));
        } else {
            m_listView->clearSelection();
        }
    } else {
        m_listView->clearSelection();
        // Selection and current index are separate in Qt; a remaining current index would keep
        // currentChanged silent when the same row is chosen again.
        m_listView->setCurrentIndex({});
    }
    refreshRightPane();
}

void ScanQueueWindow::setReviewOnly(bool reviewOnly)
{
    // Stands before the early return on purpose of order: even a click on the segment already
    // active ends the wait, and with it the automatic move to the next entry.
    m_resolvingID.reset();
    if (m_reviewOnly == reviewOnly)
        return;
    m_reviewOnly = reviewOnly;
    // Keeps the buttons in step when the call did not come from a click on them.
    m_filter->button(reviewOnly ? 1 : 0)->setChecked(true);
    m_list->setReviewOnly(reviewOnly);
    refreshRightPane();
}

void ScanQueueWindow::entriesChanged()
{
    const qsizetype count = m_queue.entries().size();
    // The selection is reconsidered only when the number of entries changes. A mere change of
    // status keeps it.
    if (count != m_entryCount) {
        m_entryCount = count;
        // With nothing selected, the last entry is taken. The first scan into an empty queue, 0 to
        // 1, is therefore shown at once.
        if (!m_selectedID && count > 0)
            setSelectedID(m_queue.entries().last().id);
        // Entries can also have been removed, by clearing completed ones for instance, and the
        // selected one may be among them.
        const bool present = m_selectedID
            && std::any_of(m_queue.entries().cbegin(), m_queue.entries().cend(),
                [this](const QueuedScan &entry) { return entry.id == *m_selectedID; });
        if (!present)
            setSelectedID(std::nullopt);
    }
    // Needed even when the selection stays, because the selected entry's status decides whether
    // the action bar is visible.
    refreshRightPane();
}

void ScanQueueWindow::completedReviewChanged()
{
    const std::optional<QUuid> completed = m_queue.completedReviewID();
    // Reacts only to the entry settled in this window's pane; other completions leave the
    // selection alone.
    if (!completed || m_resolvingID != completed)
        return;
    m_resolvingID.reset();
    // The wait is over either way, but someone who has meanwhile selected another entry is not
    // moved. An empty selection counts as still waiting.
    if (m_selectedID && m_selectedID != completed)
        return;
    const std::optional<QUuid> next = m_queue.nextReviewID(*completed);
    // Moves on to the next entry in review. If there is none, the review filter ends with no
    // selection, which can show Review Complete, while the full list stays on the completed entry.
    setSelectedID(next ? next : (m_reviewOnly ? std::nullopt : completed));
}

// --- Drawing ---------------------------------------------------------------

void ScanQueueWindow::refreshRightPane()
{
    const bool hasEntries = !m_queue.entries().isEmpty();
    m_body->setCurrentIndex(hasEntries ? 1 : 0);
    const QueuedScan *selected = nullptr;
    // An id without a matching entry leaves the pointer null and is drawn like no selection.
    if (m_selectedID) {
        for (const QueuedScan &entry : m_queue.entries()) {
            if (entry.id == *m_selectedID)
                selected = &entry;
        }
    }
    if (!selected) {
        if (m_review) {
            // Takes the pane out of the scroll area first, which hands its ownership back.
            // Deletion is deferred because this call may stem from a signal the pane is still
            // sending.
            m_reviewScroll->takeWidget();
            m_review->deleteLater();
            m_review = nullptr;
        }
        // Review Complete needs both the filter and an empty filtered list; with rows still there,
        // the text asks for a choice.
        const QString title
            = m_reviewOnly && m_list->shown().isEmpty() ? tr("Review Complete") : tr("Select a Scan");
        m_rightEmpty->setText(title);
        m_rightEmpty->setAccessibleName(title);
        m_right->setCurrentWidget(m_rightEmpty);
        // Merely hidden; it is replaced when the next pane is built.
        if (m_actionBar)
            m_actionBar->hide();
        return;
    }
    // A new pane for each entry: its scroll position and states start afresh.
    if (!m_review || m_review->entryID() != selected->id) {
        if (m_review) {
            m_reviewScroll->takeWidget();
            m_review->deleteLater();
        }
        delete m_actionBar;
        // Made without a parent because setWidget below gives it to the scroll area.
        m_review = new ScanQueueReviewView(m_model, m_queue, selected->id);
        // Remembers which entry was decided, so completedReviewChanged can recognise its
        // completion and choose what comes next.
        connect(m_review, &ScanQueueReviewView::resolving, this, [this](const QUuid &id) { m_resolvingID = id; });
        connect(m_review, &ScanQueueReviewView::openedInCollection, this, &ScanQueueWindow::dismissRequested);
        m_reviewScroll->setWidget(m_review);
        // The bar's parent is the page, not the pane, so it is not deleted along with the pane and
        // has to be replaced separately above.
        m_actionBar = m_review->makeActionBar(m_reviewPage);
        m_reviewPage->layout()->addWidget(m_actionBar);
    }
    // Set on each pass, since an entry can leave review while its pane stays open.
    m_actionBar->setVisible(selected->status == QueuedScan::Status::review);
    m_right->setCurrentWidget(m_reviewPage);
}

QString ScanQueueWindow::queueStatus() const
{
    // Reads the labels instead of counting again, so the result matches what is on screen, such as
    // "3 saved, 1 to review, 2 pending, Queue saved".
    QStringList parts {m_savedCount->text(), m_reviewCount->text(), m_pendingCount->text()};
    // In the error state the label shows no text and the message is in its accessible name alone.
    parts.append(m_fileState->text().isEmpty() ? m_fileState->accessibleName() : m_fileState->text());
    return parts.join(u", "_s);
}

void ScanQueueWindow::refresh()
{
    const bool canCapture = m_queue.canCapture();
    // Field, camera and scanner are switched together, so no route offers a code the queue would
    // turn down for not being ready.
    m_scannerField->setEnabled(canCapture);
    m_cameraButton->setEnabled(canCapture);
    m_scanner->setEnabled(canCapture);
    m_readyLabel->setText(m_queue.paused() ? tr("Queue paused") : tr("Scanner ready"));
    // Transparent rather than hidden, so the row keeps its height.
    m_readyLabel->setStyleSheet(canCapture ? QString() : u"color: transparent;"_s);
    // A blank pixmap of the same size keeps the symbol's place when there is nothing to show.
    QPixmap readySymbol(16, 16);
    readySymbol.fill(Qt::transparent);
    if (canCapture)
        readySymbol = symbolIcon(m_queue.paused() ? u"pause.circle"_s : u"barcode.viewfinder"_s).pixmap(16, 16);
    m_readySymbol->setPixmap(readySymbol);

    const auto &error = m_queue.persistenceError();
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    m_discardButton->setVisible(m_queue.hasUnsavedChanges());
    // Discarding has to wait until the queue has finished the work in hand.
    m_discardButton->setEnabled(!m_queue.isWorking());
    m_loadButton->setVisible(!m_queue.loaded() && !error);

    // Skipped entries appear in no count but do enable clearing, and whatever is neither saved, in
    // review nor skipped counts as pending. Two saved, one skipped and one in review read as 2
    // saved, 1 to review, 0 pending.
    qsizetype saved = 0, review = 0, pending = 0;
    bool completed = false;
    for (const QueuedScan &entry : m_queue.entries()) {
        switch (entry.status) {
        case QueuedScan::Status::saved:
            ++saved;
            completed = true;
            break;
        case QueuedScan::Status::review:
            ++review;
            break;
        case QueuedScan::Status::skipped:
            completed = true;
            break;
        default:
            ++pending;
        }
    }
    m_savedCount->setText(tr("%1 saved").arg(saved));
    m_reviewCount->setText(tr("%1 to review").arg(review));
    m_pendingCount->setText(tr("%1 pending").arg(pending));
    // An error outranks the other states: the symbol shows it, and the words go to the tooltip and
    // the accessible name.
    if (error) {
        m_fileState->setText(QString());
        m_fileSymbol->setPixmap(symbolIcon(u"exclamationmark.triangle"_s).pixmap(14, 14));
        m_fileState->setAccessibleName(tr("Queue not saved"));
        m_fileState->setToolTip(tr("Queue not saved"));
    } else {
        const bool unsaved = m_queue.hasUnsavedChanges();
        // Unsaved changes come first, then a loaded queue. A queue that is neither has no text and
        // therefore no symbol.
        const QString text = unsaved ? tr("Saving") : m_queue.loaded() ? tr("Queue saved") : QString();
        m_fileState->setText(text);
        m_fileState->setAccessibleName(text);
        m_fileState->setToolTip(QString());
        m_fileSymbol->setPixmap(text.isEmpty()
                ? QPixmap()
                : symbolIcon(unsaved ? u"arrow.triangle.2.circlepath"_s : u"checkmark.circle"_s).pixmap(14, 14));
    }
    // Needs something to clear as well as the queue's consent.
    m_clearButton->setEnabled(completed && m_queue.canClearCompleted());
    // Names what a click will do, not the present state, and the icon follows the same rule.
    const QString pause = m_queue.paused() ? tr("Resume Queue") : tr("Pause Queue");
    // Fixed, unlike the accessible name, which changes with the pause state.
    m_pauseButton->setObjectName(u"pause-button"_s);
    m_pauseButton->setAccessibleName(pause);
    m_pauseButton->setText(pause);
    m_pauseButton->setIcon(symbolIcon(m_queue.paused() ? u"play.fill"_s : u"pause.fill"_s));
    m_pauseButton->setToolTip(
        m_queue.paused() ? tr("Resume after the current item") : tr("Pause after the current item"));
}

} // namespace sleevebox
