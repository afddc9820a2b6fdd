/*
 * Builds the Discogs import window and keeps its widgets in step with one DiscogsImportReview,
 * which holds the entries, the choices and the progress text. User actions go to the review; its
 * changed signal runs refresh(), which recomputes visibility, enabled state and texts from the
 * review plus a few local flags such as m_applying and m_failedOnly. The delegate handles the
 * rows, and real menus exist just for rows in view, opened and closed by syncPickers(). An import
 * is a chain of callbacks: checkpoint, importDiscogs, finishImport and optionally the music
 * review, with m_applying set until endApply(). Callbacks that touch the window hold a QPointer,
 * since it may be gone when they run.
 */
#include "app/imports/discogs_import_view.h"

#include "app/covers/cover_pixmaps.h"
#include "app/imports/discogs_import_actions.h"
#include "app/imports/discogs_import_list_model.h"
#include "app/imports/discogs_import_receipt_view.h"
#include "app/imports/discogs_import_review.h"
#include "app/imports/discogs_import_row_delegate.h"
#include "app/imports/discogs_import_rows.h"
#include "app/model/app_model.h"
#include "app/model/collection_report_scope.h"
#include "app/reviews/bulk_music_review.h"
#include "app/reviews/bulk_music_view.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "app/workspace/music_data_actions.h"
#include "core/remote/discogs_client.h"
#include "core/remote/remote_endpoints.h"
#include "core/values/text.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

QPushButton *button(const QString &title, const QString &name, QWidget *parent)
{
    // A single "&" would mark a shortcut letter ("Barcodes & Countries").
    auto *made = named(new QPushButton(QString(title).replace(u'&', u"&&"_s), parent), name, title);
    // Push buttons in a QDialog are auto-default, so Return in the token or search field would
    // otherwise press one of them.
    made->setAutoDefault(false);
    return made;
}

// Unlike button(), the title goes in unescaped, so a "&" in it would become a shortcut mark.
QCheckBox *toggle(const QString &title, const QString &name, QWidget *parent)
{
    return named(new QCheckBox(title, parent), name, title);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Takes a palette role instead of a fixed colour, so the text follows light and dark themes.
void setSecondary(QWidget *widget)
{
    widget->setForegroundRole(QPalette::PlaceholderText);
}

// The row's pickers: "Barcode" and "Import as", each shown when the row offers it.
class RowPickers : public QWidget {
public:
    // Both menus are made once and then shown, hidden and refilled by updatePickers(), so an open
    // editor can follow its row without being rebuilt. The sizes come from the delegate's
    // constants, which keeps the two in agreement.
    explicit RowPickers(QWidget *parent)
        : QWidget(parent)
    {
        setAutoFillBackground(false);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        barcode = named(new FullWidthMenu(this), u"discogs-import-barcode"_s, tr("Barcode"));
        barcode->setFixedHeight(DiscogsImportRowDelegate::pickerHeight);
        barcode->setMaximumWidth(DiscogsImportRowDelegate::barcodePickerWidth);
        link = named(new FullWidthMenu(this), u"discogs-import-link"_s, tr("Import as"));
        link->setFixedHeight(DiscogsImportRowDelegate::pickerHeight);
        column->addWidget(barcode);
        column->addWidget(link);
        // Takes up the spare height, so that a lone menu stays at the top.
        column->addStretch(1);
    }

    // The entry the menus act for, null until updatePickers() sets it. pickers() finds an open
    // editor by this id.
    QUuid id;
    FullWidthMenu *barcode = nullptr;
    FullWidthMenu *link = nullptr;
};

} // namespace

// With a null `review` the window creates one and owns it through m_ownReview; otherwise the
// review belongs to the caller. The widgets must all be built before the final refresh(), which
// uses them without null checks.
DiscogsImportView::DiscogsImportView(AppModel &model, DiscogsImportReview *review, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    if (!review) {
        m_ownReview = std::make_unique<DiscogsImportReview>(QString(), model.clock());
        review = m_ownReview.get();
    }
    m_review = review;

    setObjectName(u"discogs-import"_s);
    setWindowTitle(tr("Import from Discogs"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 580);
    setMaximumSize(1100, 900);
    resize(900, 700);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything sits inside this one child, so refresh() can switch off the whole window with a
    // single setEnabled() while the review loads or saves.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    column->addWidget(buildHeader());
    column->addWidget(divider(m_content));
    column->addWidget(buildTokenEntry());
    column->addWidget(buildDownloadRow());

    m_activity = named(new QProgressBar(m_content), u"discogs-import-activity"_s, tr("Working"));
    // An equal minimum and maximum make the bar a busy indicator without a percentage. The actual
    // progress is the text in the label below.
    m_activity->setRange(0, 0);
    m_activity->setTextVisible(false);
    m_activity->setMaximumHeight(8);
    m_activity->setMaximumWidth(160);
    column->addWidget(m_activity);

    m_progress = named(plainLabel(QString(), m_content), u"discogs-import-progress"_s, tr("Progress"));
    m_progress->setWordWrap(true);
    setSecondary(m_progress);
    column->addWidget(m_progress);

    m_saveErrorRow = new QWidget(m_content);
    auto *saveErrorLayout = new QHBoxLayout(m_saveErrorRow);
    saveErrorLayout->setContentsMargins(0, 0, 0, 0);
    m_saveError = named(failureLine(m_saveErrorRow), u"discogs-import-save-error"_s, tr("Save error"));
    // refresh() shows and hides the whole row, so the label's own visible flag has to be on for
    // the text to appear with it.
    m_saveError->show();
    saveErrorLayout->addWidget(m_saveError, 1);
    m_retrySave = button(tr("Retry Save"), u"discogs-import-retry-save"_s, m_saveErrorRow);
    m_discardSaved = button(tr("Discard Saved Preview"), u"discogs-import-discard-saved"_s, m_saveErrorRow);
    saveErrorLayout->addWidget(m_retrySave);
    saveErrorLayout->addWidget(m_discardSaved);
    connect(m_retrySave, &QPushButton::clicked, this, &DiscogsImportView::retrySave);
    connect(m_discardSaved, &QPushButton::clicked, this, &DiscogsImportView::confirmDiscard);
    column->addWidget(m_saveErrorRow);

    m_error = named(failureLine(m_content), u"discogs-import-error"_s, tr("Error"));
    column->addWidget(m_error);

    // Two pages: the preview, and the receipt that replaces it while the review holds one.
    // refresh() picks the page.
    m_body = new QStackedWidget(m_content);
    m_body->addWidget(buildPreview());
    m_receipt = new DiscogsImportReceiptView(m_body);
    m_body->addWidget(m_receipt);
    column->addWidget(m_body, 1);
    connect(m_receipt->pauseButton(), &QPushButton::clicked, this, &DiscogsImportView::pause);
    connect(m_receipt->returnButton(), &QPushButton::clicked, this, [this] { m_review->dismissReceipt(); });
    connect(m_receipt->retryButton(), &QPushButton::clicked, this, [this] { fetchIdentifiers(true); });
    connect(m_receipt->newPreviewButton(), &QPushButton::clicked, this, &DiscogsImportView::confirmDiscard);

    column->addWidget(divider(m_content));
    QLabel *note = named(plainLabel(tr("Data provided by Discogs. Sleevebox is not affiliated with Discogs. Only missing "
                                       "barcodes and countries are filled. Linking keeps your existing copy and edits. "
                                       "Barcodes do not verify a pressing."),
                             m_content),
        u"discogs-import-note"_s, tr("Note"));
    note->setWordWrap(true);
    note->setFont(captionFont(note->font()));
    setSecondary(note);
    column->addWidget(note);
    column->addWidget(buildImportRow());

    connect(m_review, &DiscogsImportReview::changed, this, &DiscogsImportView::refresh);
    // A new token or a change in preparation affects which buttons are enabled, so those need a
    // full refresh(). A change of the records touches nothing here but the link options, so
    // updating the open pickers is enough.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::hasDiscogsToken:
        case AppModel::Member::isPreparingRecordChange:
            refresh();
            break;
        case AppModel::Member::records:
            // The "Import as" options list the library's copies.
            syncPickers();
            break;
        default:
            break;
        }
    });
    refresh();
}

DiscogsImportView::~DiscogsImportView()
{
    // A preview of the app model outlives the window: its work only pauses.
    if (m_review && !m_ownReview && m_review->running())
        m_review->pause();
}

// Returns at once, because open() does not block. The window deletes itself on closing, so a
// caller that keeps the pointer has to watch for that, for example with a QPointer.
DiscogsImportView *DiscogsImportView::present(AppModel &model, QWidget *parent)
{
    auto *view = new DiscogsImportView(model, &model.discogsImportReview(), parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
    return view;
}

QWidget *DiscogsImportView::buildHeader()
{
    auto *header = new QWidget(m_content);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(symbolIcon(u"square.and.arrow.down").pixmap(22, 22));
    row->addWidget(symbol);
    QLabel *title = named(plainLabel(tr("Import from Discogs"), header), u"discogs-import-title"_s, tr("Import from Discogs"));
    title->setFont(sheetTitleFont(title->font()));
    row->addWidget(title);
    row->addStretch(1);
    m_done = button(tr("Done"), u"discogs-import-done"_s, header);
    connect(m_done, &QPushButton::clicked, this, &DiscogsImportView::finish);
    row->addWidget(m_done);
    return header;
}

QWidget *DiscogsImportView::buildTokenEntry()
{
    m_tokenEntry = new QWidget(m_content);
    m_tokenEntry->setObjectName(u"discogs-import-token-entry"_s);
    auto *column = new QVBoxLayout(m_tokenEntry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QString title = tr("Discogs personal access token");
    m_token = named(new QLineEdit(m_tokenEntry), u"discogs-import-token"_s, title);
    m_token->setEchoMode(QLineEdit::Password);
    m_token->setPlaceholderText(title);
    column->addWidget(m_token);
    auto *row = new QHBoxLayout;
    const QUrl developers
        = RemoteEndpoints::join(RemoteEndpoints::defaults().discogsWebsite, u"settings/developers"_s);
    // sourceLink() can return null; the row then simply has no link.
    if (QLabel *link = sourceLink(developers, tr("Create a token"), m_tokenEntry)) {
        link->setObjectName(u"discogs-import-create-token"_s);
        row->addWidget(link);
    }
    row->addStretch(1);
    m_saveToken = button(tr("Save Token"), u"discogs-import-save-token"_s, m_tokenEntry);
    row->addWidget(m_saveToken);
    column->addLayout(row);
    // Follows the typing directly, without a full refresh(). refresh() applies the same test, so
    // both agree.
    connect(m_token, &QLineEdit::textChanged, this,
        [this] { m_saveToken->setEnabled(!Text::isBlank(m_token->text())); });
    connect(m_saveToken, &QPushButton::clicked, this, &DiscogsImportView::saveToken);
    return m_tokenEntry;
}

// Verify, Resume and Download are three labels for the same slot, download(); refresh() shows the
// one that fits the state. Of the six buttons, the last five share one place in this way, while
// New Preview is shown by a condition of its own.
QWidget *DiscogsImportView::buildDownloadRow()
{
    m_downloadRow = new QWidget(m_content);
    auto *row = new QHBoxLayout(m_downloadRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_collectionToggle = toggle(tr("Collection"), u"discogs-import-collection"_s, m_downloadRow);
    m_wantlistToggle = toggle(tr("Wantlist"), u"discogs-import-wantlist"_s, m_downloadRow);
    row->addWidget(m_collectionToggle);
    row->addWidget(m_wantlistToggle);
    row->addStretch(1);
    connect(m_collectionToggle, &QCheckBox::toggled, this, &DiscogsImportView::setCollection);
    connect(m_wantlistToggle, &QCheckBox::toggled, this, &DiscogsImportView::setWantlist);

    m_newPreview = button(tr("New Preview"), u"discogs-import-new-preview"_s, m_downloadRow);
    m_pause = button(tr("Pause"), u"discogs-import-pause"_s, m_downloadRow);
    m_verify = button(tr("Verify Saved Preview"), u"discogs-import-verify"_s, m_downloadRow);
    m_fetch = button(tr("Fetch Barcodes & Countries"), u"discogs-import-fetch"_s, m_downloadRow);
    m_resume = button(tr("Resume"), u"discogs-import-resume"_s, m_downloadRow);
    m_download = button(tr("Download Preview"), u"discogs-import-download"_s, m_downloadRow);
    for (QPushButton *each : { m_newPreview, m_pause, m_verify, m_fetch, m_resume, m_download })
        row->addWidget(each);
    connect(m_newPreview, &QPushButton::clicked, this, &DiscogsImportView::confirmDiscard);
    connect(m_pause, &QPushButton::clicked, this, &DiscogsImportView::pause);
    connect(m_verify, &QPushButton::clicked, this, &DiscogsImportView::download);
    connect(m_fetch, &QPushButton::clicked, this, [this] { fetchIdentifiers(false); });
    connect(m_resume, &QPushButton::clicked, this, &DiscogsImportView::download);
    connect(m_download, &QPushButton::clicked, this, &DiscogsImportView::download);
    return m_downloadRow;
}

QWidget *DiscogsImportView::buildPreview()
{
    m_preview = new QWidget(m_content);
    auto *column = new QVBoxLayout(m_preview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *searchRow = new QHBoxLayout;
    m_search = named(new QLineEdit(m_preview), u"discogs-import-search"_s, tr("Search preview"));
    m_search->setPlaceholderText(tr("Search preview"));
    m_search->setClearButtonEnabled(true);
    searchRow->addWidget(m_search, 1);
    connect(m_search, &QLineEdit::textChanged, this, &DiscogsImportView::setSearch);
    m_select = button(tr("Select"), u"discogs-import-select"_s, m_preview);
    auto *selectMenu = new QMenu(m_select);
    selectMenu->setObjectName(u"discogs-import-select-menu"_s);
    connect(selectMenu->addAction(tr("New Items")), &QAction::triggered, this, &DiscogsImportView::selectNewItems);
    connect(selectMenu->addAction(tr("Imported Items with Edition Details")), &QAction::triggered, this,
        &DiscogsImportView::selectImportedWithEditionDetails);
    connect(selectMenu->addAction(tr("None")), &QAction::triggered, this, &DiscogsImportView::selectNone);
    m_select->setMenu(selectMenu);
    searchRow->addWidget(m_select);
    column->addLayout(searchRow);

    m_failedRow = new QWidget(m_preview);
    auto *failedLayout = new QHBoxLayout(m_failedRow);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    m_failedToggle = toggle(QString(), u"discogs-import-failed-only"_s, m_failedRow);
    failedLayout->addWidget(m_failedToggle);
    failedLayout->addStretch(1);
    m_retryFailed = button(tr("Retry Failed Lookups"), u"discogs-import-retry-failed"_s, m_failedRow);
    failedLayout->addWidget(m_retryFailed);
    connect(m_failedToggle, &QCheckBox::toggled, this, &DiscogsImportView::setFailedOnly);
    connect(m_retryFailed, &QPushButton::clicked, this, [this] { fetchIdentifiers(true); });
    column->addWidget(m_failedRow);

    m_listModel = new DiscogsImportListModel(*m_review, this);
    m_list = named(new QTreeView(m_preview), u"discogs-import-list"_s, tr("Preview"));
    // This and the next three lines make the tree view look like a flat list, with no header,
    // arrows or indentation.
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setIndentation(0);
    // Rows differ in height; per-item scrolling lets the view measure only
    // the rows it shows, never all 20,000.
    m_list->setUniformRowHeights(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_listModel);
    m_list->header()->setStretchLastSection(true);
    m_covers = new CoverPixmaps(m_model.coverCache(), 200, this);
    m_delegate = new DiscogsImportRowDelegate(*m_list, *m_covers, this);
    // The delegate gets its editors through these two callbacks, one to create and one to fill, so
    // the menus can call back into this window with the entry's id.
    m_delegate->setPickers([this](QWidget *parent) { return makePickers(parent); },
        [this](QWidget *editor, int row) { updatePickers(editor, row); });
    m_list->setItemDelegate(m_delegate);
    // Covers can arrive after their row was painted, so each load repaints the viewport.
    connect(m_covers, &CoverPixmaps::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_delegate, &DiscogsImportRowDelegate::toggled, this, &DiscogsImportView::setEntrySelected);
    connect(m_delegate, &DiscogsImportRowDelegate::linkActivated, this,
        [](const QUrl &url) { QDesktopServices::openUrl(url); });
    // Scrolling changes which rows are in view, and so which rows need real menus.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &DiscogsImportView::syncPickers);
    m_list->viewport()->installEventFilter(this);
    // A model reset makes the view drop its editors and invalidates the persistent indexes, so the
    // list of open pickers starts empty again.
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this] { m_openPickers.clear(); });
    column->addWidget(m_list, 1);
    return m_preview;
}

QWidget *DiscogsImportView::buildImportRow()
{
    m_importRow = new QWidget(m_content);
    auto *row = new QHBoxLayout(m_importRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_reviewMusic = toggle(tr("Review missing music data after import"), u"discogs-import-review-music"_s, m_importRow);
    row->addWidget(m_reviewMusic);
    row->addStretch(1);
    m_selectedCount = named(plainLabel(QString(), m_importRow), u"discogs-import-selected-count"_s, tr("Selected"));
    m_selectedCount->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    row->addWidget(m_selectedCount);
    m_import = button(tr("Import Selected"), u"discogs-import-apply"_s, m_importRow);
    markProminent(m_import);
    row->addWidget(m_import);
    // A value the review already holds is neither set nor saved again.
    connect(m_reviewMusic, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_review->reviewMusic())
            return;
        m_review->setReviewMusic(on);
        m_review->persistChoices();
    });
    connect(m_import, &QPushButton::clicked, this, &DiscogsImportView::apply);
    return m_importRow;
}

// --- State ------------------------------------------------------------------

bool DiscogsImportView::importEnabled() const
{
    // Serves both as the button's enabled state and as the guard in apply(). The preview must be
    // complete and at rest, with something selected, no receipt showing and no other record change
    // in preparation. A preview that needs verification or has a save error also blocks the
    // import, even with 50 rows ticked.
    const DiscogsImportReview &r = *m_review;
    return r.complete() && !r.running() && !r.selected().isEmpty() && !m_applying && !r.receipt()
        && !m_model.isPreparingRecordChange() && !r.needsVerification() && !r.saveError();
}

bool DiscogsImportView::dismissible() const
{
    // Asked by closeEvent(). "Done" goes by its button's enabled state instead, which also
    // requires that the review has loaded.
    return !m_applying && !m_review->saving();
}

// Works out the widgets' state from scratch each time, so it can be called after any change and as
// often as needed. New state that affects a widget belongs here rather than in the slot that
// changes it.
void DiscogsImportView::refresh()
{
    const DiscogsImportReview &r = *m_review;
    const bool loaded = r.loaded();
    const bool running = r.running();
    const bool started = r.started();
    const bool hasToken = m_model.hasDiscogsToken();
    const bool hasReceipt = r.receipt().has_value();
    const bool saveError = r.saveError().has_value();

    m_content->setEnabled(loaded && !r.saving());
    // More than a look: finish() reads this button's enabled state as its permission to close. The
    // condition therefore holds for Escape too, since reject() leads to finish().
    m_done->setEnabled(!m_applying && !r.saving() && loaded);

    m_tokenEntry->setVisible(!hasToken && !hasReceipt);
    m_saveToken->setEnabled(!Text::isBlank(m_token->text()));

    m_downloadRow->setVisible(!hasReceipt);
    m_downloadRow->setEnabled(!m_applying);
    {
        // Without the blockers, setChecked() would emit toggled and call setCollection() or
        // setWantlist(), which run refresh() again from inside itself.
        const QSignalBlocker a(m_collectionToggle);
        const QSignalBlocker b(m_wantlistToggle);
        m_collectionToggle->setChecked(m_collection);
        m_wantlistToggle->setChecked(m_wantlist);
    }
    // The kinds can be chosen up to the start of a preview; after that the boxes just show them.
    m_collectionToggle->setEnabled(!started);
    m_wantlistToggle->setEnabled(!started);
    m_newPreview->setVisible(!running && (started || saveError));
    // Exactly one of these, the first whose condition holds.
    QPushButton *shown = running             ? m_pause
        : r.complete() && r.needsVerification() ? m_verify
        : r.complete()                          ? m_fetch
        : !r.entries().isEmpty()                ? m_resume
                                                : m_download;
    // With 300 entries, not complete and not running, Resume is shown; with no entries, Download.
    // Once complete, Verify comes before Fetch, so details cannot be fetched from this row while
    // verification is still needed.
    for (QPushButton *each : { m_pause, m_verify, m_fetch, m_resume, m_download })
        each->setVisible(each == shown);
    m_verify->setEnabled(hasToken);
    m_fetch->setEnabled(hasToken);
    // Resume and Download pass the ticked kinds to start(), so with both boxes off they stay
    // disabled rather than sending an empty list.
    const bool someKind = m_collection || m_wantlist;
    m_resume->setEnabled(hasToken && someKind);
    m_download->setEnabled(hasToken && someKind);

    m_activity->setVisible(running);
    // A receipt hides the old progress text, except while work is running, such as a retry of
    // failed lookups from the receipt page.
    m_progress->setVisible((!hasReceipt || running) && !r.progress().isEmpty());
    m_progress->setText(r.progress());

    m_saveErrorRow->setVisible(saveError);
    m_saveError->setText(r.saveError().value_or(QString()));
    // One of the two buttons is shown at a time: a saved preview that cannot be read offers
    // discarding, any other save error offers a retry.
    m_discardSaved->setVisible(r.unreadableCheckpoint());
    m_retrySave->setVisible(!r.unreadableCheckpoint());
    m_error->setVisible(r.error().has_value());
    m_error->setText(r.error().value_or(QString()));

    // The page has to be switched before refreshList() below, because syncPickers() opens menus
    // just while the preview is the current page.
    m_body->setCurrentWidget(hasReceipt ? static_cast<QWidget *>(m_receipt) : m_preview);
    if (hasReceipt) {
        m_receipt->setReceipt(*r.receipt());
        m_receipt->pauseButton()->setVisible(running);
        m_receipt->returnButton()->setVisible(!running);
        m_receipt->retryButton()->setVisible(!running && !r.failures().isEmpty());
        m_receipt->retryButton()->setEnabled(!running && hasToken && !saveError);
        m_receipt->newPreviewButton()->setVisible(!running);
    }

    m_select->setEnabled(!running && !m_applying);
    m_failedRow->setVisible(!r.failures().isEmpty());
    // The count is put in after translation, so 3 failures read "Failed lookups only (3)".
    m_failedToggle->setText(tr("Failed lookups only (") + QString::number(r.failures().size()) + u")"_s);
    {
        // Keeps setFailedOnly() from running, which would set the filter and call refresh() again.
        const QSignalBlocker blocker(m_failedToggle);
        m_failedToggle->setChecked(m_failedOnly);
    }
    m_retryFailed->setEnabled(!running && !m_applying && hasToken && !saveError);
    m_list->setEnabled(!running && !m_applying);

    m_importRow->setVisible(!hasReceipt);
    {
        const QSignalBlocker blocker(m_reviewMusic);
        m_reviewMusic->setChecked(r.reviewMusic());
    }
    m_reviewMusic->setEnabled(!m_applying && !hasReceipt);
    m_selectedCount->setText(QString::number(r.selected().size()) + tr(" selected"));
    m_import->setEnabled(importEnabled());

    refreshList();
}

// The model goes first, since syncPickers() reads its row count and row views to decide which
// menus to open.
void DiscogsImportView::refreshList()
{
    m_listModel->refresh();
    syncPickers();
}

// --- Pickers ----------------------------------------------------------------

QWidget *DiscogsImportView::makePickers(QWidget *parent)
{
    return new RowPickers(parent);
}

// `editor` must come from makePickers(), as the cast is unchecked. Each menu is filled only when
// the row offers it; the other is hidden and keeps its old content.
void DiscogsImportView::updatePickers(QWidget *editor, int row)
{
    auto *pickers = static_cast<RowPickers *>(editor);
    // A row outside the model leaves the editor as it was.
    if (row < 0 || row >= m_listModel->rowCount())
        return;
    const DiscogsImportEntry &entry = m_listModel->entry(row);
    const DiscogsImportRowView view = m_listModel->rowView(row);
    pickers->id = entry.id();
    // The callbacks below capture this copy. `entry` is a reference that a later refresh of the
    // model could leave dangling, while a menu may be used long after this call.
    const QUuid id = entry.id();

    pickers->barcode->setVisible(view.barcodePicker);
    if (view.barcodePicker) {
        const DiscogsEditionIdentifiers details
            = m_review->identifiers().value(DiscogsImportRows::releaseKey(entry.record));
        // The first option carries an empty code, which stands for leaving the barcode alone. A
        // release with 2 fetched barcodes gives 3 options.
        QList<MenuField<QString>::Option> options { { tr("Leave unchanged"), QString() } };
        for (const QString &code : details.barcodes)
            options.append({ code, code });
        // Read from the entry's own record, so the field shows its present barcode even if that is
        // not among the fetched ones.
        const QString current = entry.record.barcodeNormalized();
        MenuField<QString>(pickers->barcode)
            .update(tr("Barcode"), current.isEmpty() ? tr("Leave unchanged") : current, current, options,
                [this, id](const QString &value) { chooseBarcode(id, value); });
    }

    pickers->link->setVisible(view.linkPicker);
    if (view.linkPicker) {
        // Built again on each update, so that copies added to or removed from the library since
        // the last one are taken into account. The entry ids are passed along to keep the
        // preview's own items out of the options.
        const QList<DiscogsImportRows::LinkOption> links
            = DiscogsImportRows::linkOptions(entry, m_model.records(), m_listModel->entryIDs());
        QList<MenuField<std::optional<QUuid>>::Option> options;
        for (const DiscogsImportRows::LinkOption &option : links)
            options.append({ option.title, option.value });
        std::optional<QUuid> link;
        if (const auto found = m_review->links().constFind(id); found != m_review->links().constEnd())
            link = *found;
        MenuField<std::optional<QUuid>>(pickers->link)
            .update(tr("Import as"), DiscogsImportRows::linkShownTitle(links, link), link, options,
                [this, id](const std::optional<QUuid> &copy) { chooseLink(id, copy); });
    }
}

// Searches the open editors, so it returns null for an entry that is scrolled out of view or has
// no pickers. Indexes whose rows are gone are skipped.
QWidget *DiscogsImportView::pickers(const QUuid &id) const
{
    for (const QPersistentModelIndex &index : m_openPickers) {
        if (!index.isValid())
            continue;
        auto *editor = static_cast<RowPickers *>(m_list->indexWidget(index));
        if (editor && editor->id == id)
            return editor;
    }
    return nullptr;
}

// Makes the open editors match the rows in view: collects the rows that should have menus, closes
// the others, then opens or refills the wanted ones. The work depends on the visible rows, so with
// rows 40 to 52 in view it looks at 13 rows, however long the list is.
void DiscogsImportView::syncPickers()
{
    QList<QPersistentModelIndex> wanted;
    const int rows = m_listModel->rowCount();
    if (rows > 0 && m_body->currentWidget() == m_preview) {
        // Probes one pixel inside the top and bottom edges. A row of -1 means nothing is there: at
        // the top the range then starts at 0, at the bottom it ends with the last row. Five rows
        // in a tall viewport give the range 0 to 4.
        int first = m_list->indexAt(QPoint(1, 1)).row();
        int last = m_list->indexAt(QPoint(1, m_list->viewport()->height() - 1)).row();
        if (first < 0)
            first = 0;
        if (last < 0)
            last = rows - 1;
        for (int row = first; row <= last && row < rows; ++row) {
            if (m_listModel->rowView(row).hasPickers())
                wanted.append(QPersistentModelIndex(m_listModel->index(row)));
        }
    }
    // When the preview page is hidden or the list is empty, `wanted` is empty and this closes
    // every editor still open.
    for (const QPersistentModelIndex &index : std::as_const(m_openPickers)) {
        if (index.isValid() && !wanted.contains(index))
            m_list->closePersistentEditor(index);
    }
    // A newly opened editor is made through the delegate. One that is already open would keep its
    // old options, so it is refilled here.
    for (const QPersistentModelIndex &index : std::as_const(wanted)) {
        if (!m_list->isPersistentEditorOpen(index))
            m_list->openPersistentEditor(index);
        else if (QWidget *editor = m_list->indexWidget(index))
            updatePickers(editor, index.row());
    }
    // Replaced last, because the closing loop above needs the previous list.
    m_openPickers = wanted;
}

// --- Actions ----------------------------------------------------------------

void DiscogsImportView::setCollection(bool on)
{
    // The choice stays in the window and reaches the review with the next download().
    m_collection = on;
    refresh();
}

void DiscogsImportView::setWantlist(bool on)
{
    m_wantlist = on;
    refresh();
}

void DiscogsImportView::setSearch(const QString &text)
{
    // When the field itself made the call, the texts are equal and nothing happens here. For a
    // call from code the field is updated with its signal blocked, which would otherwise call this
    // method a second time.
    if (m_search->text() != text) {
        const QSignalBlocker blocker(m_search);
        m_search->setText(text);
    }
    // The model takes both filters together, so the failed-only state is passed along; otherwise
    // typing would switch it off. setFailedOnly() passes the current search for the same reason.
    m_listModel->setFilter(text, m_failedOnly);
    syncPickers();
}

void DiscogsImportView::setFailedOnly(bool on)
{
    m_failedOnly = on;
    m_listModel->setFilter(m_listModel->search(), on);
    refresh();
}

void DiscogsImportView::saveToken()
{
    if (Text::isBlank(m_token->text()))
        return;
    m_model.setDiscogsToken(m_token->text());
    // Emptied right after the hand-over, so the token does not stay in the field. This also
    // disables "Save Token" through textChanged.
    m_token->clear();
    refresh();
}

// Starts, resumes and verifies alike; the review works out which it is from its own state. The
// kinds come from the two boxes, which showEvent() sets from a restored preview, so a resumed one
// goes on with its own kinds.
void DiscogsImportView::download()
{
    QList<DiscogsImportKind> kinds;
    if (m_collection)
        kinds.append(DiscogsImportKind::collection);
    if (m_wantlist)
        kinds.append(DiscogsImportKind::wantlist);
    m_review->start(m_model.discogsImport().client(), kinds, m_model.libraryDocument());
}

// `retryOnly` is true from the two retry buttons, on the receipt and above the list, and false
// from "Fetch Barcodes & Countries".
void DiscogsImportView::fetchIdentifiers(bool retryOnly)
{
    m_review->fetchIdentifiers(m_model.discogsImport().client(), retryOnly);
}

void DiscogsImportView::pause()
{
    m_review->pause();
}

// Closing waits for the review's answer, and m_closing keeps a second click or Escape from asking
// again meanwhile. If the review reports that it did not close, the window stays open and
// refresh() shows the state, including a save error.
void DiscogsImportView::finish()
{
    if (!m_done->isEnabled() || m_closing)
        return;
    m_closing = true;
    QPointer<DiscogsImportView> self(this);
    m_review->close([self](bool closed) {
        if (!self)
            return;
        self->m_closing = false;
        if (closed)
            self->accept();
        else
            self->refresh();
    });
}

void DiscogsImportView::reject()
{
    // Escape is "Done": the choices are saved before the window goes.
    finish();
}

void DiscogsImportView::closeEvent(QCloseEvent *event)
{
    // Closed by the system rather than "Done": it only pauses, and never
    // while an import or a save runs.
    event->ignore();
    // Calls the base class on purpose: this class's own reject() is finish(), which would go
    // through the review's close() first. The review is paused by hideEvent() when the window
    // disappears.
    if (dismissible())
        QDialog::reject();
}

// Offers mouse presses, releases and double clicks on a row to the delegate before the view sees
// them. If the delegate uses one, returning true stops it there; the rest go on to the view as
// usual.
bool DiscogsImportView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
            || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (index.isValid() && m_delegate->mouseEvent(mouse, index, m_list->visualRect(index), m_list->font()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The saved preview is restored on the first show. A window can be shown more than once, so
// m_restoring covers the time until the callback and m_restored the time after it.
void DiscogsImportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_restored || m_restoring)
        return;
    m_restoring = true;
    QPointer<DiscogsImportView> self(this);
    m_review->restore(m_model.libraryDocument(), [self] {
        if (!self)
            return;
        self->m_restoring = false;
        self->m_restored = true;
        const DiscogsImportReview &r = *self->m_review;
        // A preview already started decides the boxes: one begun with just the wantlist turns
        // Collection off and Wantlist on. Without one, the boxes keep their present state.
        if (r.started()) {
            self->m_collection = r.kinds().contains(DiscogsImportKind::collection);
            self->m_wantlist = r.kinds().contains(DiscogsImportKind::wantlist);
        }
        self->refresh();
    });
}

void DiscogsImportView::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    pause();
}

// Replaces the selection instead of adding to it, as do the other two menu actions. With 4 rows
// ticked and 10 new items, the result is those 10, and a ticked row outside them is dropped.
void DiscogsImportView::selectNewItems()
{
    const DiscogsImportReview &r = *m_review;
    m_review->setSelected(DiscogsImportRows::newItems(r.entries(), r.known(), r.matches()));
    m_review->persistChoices();
}

void DiscogsImportView::selectImportedWithEditionDetails()
{
    const DiscogsImportReview &r = *m_review;
    m_review->setSelected(
        DiscogsImportRows::importedWithEditionDetails(r.entries(), r.known(), r.identifiers(), m_model.sales()));
    m_review->persistChoices();
}

void DiscogsImportView::selectNone()
{
    m_review->setSelected({});
    m_review->persistChoices();
}

void DiscogsImportView::setEntrySelected(const QUuid &id, bool selected)
{
    // apply() reads the selection again after the import to find the copies for the music review.
    // A change in between would make that set differ from what was imported.
    if (m_review->running() || m_applying)
        return;
    m_review->setEntrySelected(id, selected);
    m_review->persistChoices();
}

void DiscogsImportView::chooseBarcode(const QUuid &id, const QString &barcode)
{
    // Saves just when the review reports the barcode as set, so a refused one causes no write.
    if (m_review->setBarcode(id, barcode))
        m_review->persistChoices();
}

void DiscogsImportView::chooseLink(const QUuid &id, const std::optional<QUuid> &copy)
{
    m_review->setLink(id, copy);
    // Picking a copy also ticks the row, so the choice takes part in the import without a second
    // click.
    m_review->setEntrySelected(id, true);
    m_review->persistChoices();
}

void DiscogsImportView::retrySave()
{
    // The result needs no handling here, because refresh() shows or hides the error row from the
    // review's saveError().
    m_review->checkpoint([](bool) { });
}

void DiscogsImportView::confirmDiscard()
{
    // A second request while the question is open does nothing, so there is one box at a time.
    if (m_discard)
        return;
    m_discard = new QMessageBox(QMessageBox::Warning, tr("Discard the saved Discogs preview and start again?"),
        tr("Discard the saved Discogs preview and start again?"), QMessageBox::NoButton, this);
    m_discard->setObjectName(u"discogs-import-discard-confirmation"_s);
    m_discard->setAttribute(Qt::WA_DeleteOnClose);
    m_discard->setWindowModality(Qt::WindowModal);
    QPushButton *discard = m_discard->addButton(tr("Discard Preview"), QMessageBox::DestructiveRole);
    discard->setObjectName(u"discogs-import-discard"_s);
    QPushButton *cancel = m_discard->addButton(QMessageBox::Cancel);
    // Return and Escape both lead to Cancel, so the preview is discarded by a deliberate press of
    // the other button.
    m_discard->setDefaultButton(cancel);
    m_discard->setEscapeButton(cancel);
    connect(discard, &QPushButton::clicked, this, [this] {
        QPointer<DiscogsImportView> self(this);
        m_review->discard([self] {
            if (!self)
                return;
            // The failed-only filter has to go with the old preview. refresh() hides its check box
            // when there are no failures, so a filter left on would empty the list with no way to
            // turn it off. The search text stays.
            self->m_failedOnly = false;
            self->m_listModel->setFilter(self->m_listModel->search(), false);
            self->refresh();
        });
    });
    m_discard->open();
}

// Each branch that ends an import while the window is alive must come here once, directly or
// through the music review. Without it m_applying stays true, and the list, "Done" and the import
// button stay disabled.
void DiscogsImportView::endApply()
{
    m_applying = false;
    refresh();
    Q_EMIT applyFinished();
}

// Runs in steps, each started by the callback of the one before: save the choices, change the
// library, record the result, then perhaps open the music review. A failure in one step ends the
// chain through endApply().
void DiscogsImportView::apply()
{
    if (!importEnabled())
        return;
    // Set before the first asynchronous step, so a second click finds importEnabled() false.
    m_applying = true;
    refresh();
    QPointer<DiscogsImportView> self(this);
    // The choices are saved before the library is touched. If that fails, the import ends here
    // with the library unchanged.
    m_review->checkpoint([self](bool saved) {
        if (!self)
            return;
        if (!saved)
            return self->endApply();
        DiscogsImportReview &r = *self->m_review;
        // A copy taken just before the change, because finishImport() needs the library both as it
        // was and as it became.
        const LibraryDocument before = self->m_model.libraryDocument();
        self->m_model.importDiscogs(
            r.entries(), r.selected(), r.matches(), r.links(), [self, before](const ChangeOutcome &outcome) {
                if (!self)
                    return;
                DiscogsImportReview &r = *self->m_review;
                if (!outcome.saved) {
                    // This change's own failure, never whatever the app's alert holds now.
                    r.setError(outcome.failureMessage(tr("The import was not saved. Review and retry.")));
                    // The message is already in this window's error line, so the app-wide alert
                    // for the same failure is cleared.
                    if (outcome.failure)
                        self->m_model.clearAlert(*outcome.failure);
                    return self->endApply();
                }
                // Holds the ids of the imported collection entries. Wantlist entries are left out,
                // so they do not go to the music review.
                QSet<QUuid> chosen;
                for (const DiscogsImportEntry &entry : r.entries()) {
                    if (entry.kind == DiscogsImportKind::collection && r.selected().contains(entry.id()))
                        chosen.insert(entry.id());
                }
                // A linked copy keeps its own id and carries the entry's identity.
                QSet<QUuid> copies;
                for (const RecordItem &record : self->m_model.records()) {
                    // For an entry A linked to an existing copy B, B's import identity is A, so
                    // B's id is collected. A record without an import identity is matched by its
                    // own id.
                    if (chosen.contains(record.discogsImportIdentity().value_or(record.id())))
                        copies.insert(record.id());
                }
                r.finishImport(before, self->m_model.libraryDocument(), [self, copies] {
                    if (!self)
                        return;
                    const DiscogsImportReview &r = *self->m_review;
                    // The music review is skipped if the result could not be saved, the box is off
                    // or no copy was found. The import itself stands in all three cases.
                    if (r.saveError() || !r.reviewMusic() || copies.isEmpty())
                        return self->endApply();
                    self->handOffToMusicReview(copies);
                });
            });
    });
}

// Opens the music review on the imported copies. The steps are two callbacks: `prepare` sets up
// the job and `present` opens the sheet and ends the import. Every branch with a living window
// leads to `present`, so m_applying is reset however the setup turns out.
void DiscogsImportView::handOffToMusicReview(const QSet<QUuid> &copies)
{
    BulkMusicReview &music = m_model.musicData().musicReview();
    QPointer<DiscogsImportView> self(this);
    auto present = [self] {
        if (!self)
            return;
        self->m_musicReview = BulkMusicView::present(self->m_model, CollectionReportScope::selected, self);
        self->endApply();
    };
    auto prepare = [self, copies, present] {
        if (!self)
            return;
        BulkMusicReview &music = self->m_model.musicData().musicReview();
        // A review already under way is left as it is; the sheet opens on it.
        if (music.job())
            return present();
        // The records are read from the model now, not carried along from the import, so that
        // changes made while restore() was running are included.
        QList<RecordItem> records;
        for (const RecordItem &record : self->m_model.records()) {
            if (copies.contains(record.id()))
                records.append(record);
        }
        // The callback starts the review and then opens the sheet. If prepare() refuses the job,
        // the sheet opens right below without a start.
        const bool accepted = music.prepare(records, tr("Discogs import"), [self, present] {
            if (!self)
                return;
            self->m_model.musicData().startBulkMusicReview();
            present();
        });
        if (!accepted)
            present();
    };
    // A false result is taken to mean there is nothing to wait for, so `prepare` runs at once;
    // otherwise it is left to restore() to call it. Calling it in both cases would open the sheet
    // twice.
    if (!music.restore(prepare))
        prepare();
}

} // namespace sleevebox
