/*
 * Builds the sheet that prepares, fetches, shows and applies a bulk music review. Its buttons send
 * requests to the review runner or the model, whose change signals lead to refresh(); that redraws
 * the controls from the current state and then calls refreshDetail() for the selected entry. The
 * job id remembered in m_jobID tells refresh() whether to leave the selection alone or move it to
 * the first entry. While m_applying is set, the body is disabled, the overlay is up and done()
 * refuses to close, so every way out of applySelected() has to end in clearing that flag.
 */
#include "app/reviews/bulk_music_view.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/undo_manager.h"
#include "app/reviews/bulk_music_review.h"
#include "app/reviews/review_sheet_parts.h"
#include "app/widgets/collection_scope_field.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/named.h"
#include "app/widgets/save_overlay.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "app/workspace/music_data_actions.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using EntryStatus = BulkMusicEntry::Status;

// Plain text is forced because a QLabel otherwise guesses the format: a title or credit that
// happens to contain markup would be rendered as rich text instead of shown literally.
QLabel *textLabel(const QString &text, QWidget *parent, bool selectable = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Dims a label through a palette role rather than a fixed colour, so it follows theme changes. It
// returns the same label, which lets calls be nested around textLabel().
QLabel *secondary(QLabel *label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFont headlineFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    return font;
}

// Scales the widget's own font, so a 10 pt font gives 9.2 pt. The result depends on the font the
// widget has at the time of the call.
QFont calloutFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

QFont monospacedDigits(const QWidget *)
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// Lines of a track: position, title and duration.
QWidget *trackRow(const RecordTrack &track, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *position = textLabel(track.position, row);
    position->setFont(monospacedDigits(row));
    position->setFixedWidth(36);
    position->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *title = textLabel(track.title, row);
    auto *duration = secondary(textLabel(track.durationText(), row));
    duration->setFont(monospacedDigits(row));
    layout->addWidget(position, 0, Qt::AlignTop);
    layout->addWidget(title, 1, Qt::AlignTop);
    layout->addWidget(duration, 0, Qt::AlignTop);
    // The title label has no font of its own and inherits this smaller one from the row; the
    // position and duration labels were given theirs above.
    row->setFont(calloutFont(row));
    return row;
}

// Puts the name on one line and the role and scope on a dimmed second line.
QWidget *creditLines(const MusicCredit &credit, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QStringList parts;
    // Empty parts are left out before joining, so no separator dangles: a role "Producer" with
    // scope "A1" gives "Producer · A1", and with an empty scope just "Producer".
    for (const QString &part : { credit.role, credit.scope }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    layout->addWidget(textLabel(credit.name, block));
    layout->addWidget(secondary(textLabel(parts.join(u" · "_s), block)));
    block->setFont(calloutFont(block));
    return block;
}

} // namespace

BulkMusicTableModel::BulkMusicTableModel(QObject *parent)
    : ReviewTableModel(parent)
{ }

// The lambda supplies the entry id as the key of a row, so an entry that only changed its status
// or its ticked fields still has the same key.
void BulkMusicTableModel::setEntries(const QList<BulkMusicEntry> &entries)
{
    replaceEntries(m_entries, entries, [](const BulkMusicEntry &entry) { return entry.id; });
}

// The table is flat: a valid parent is a cell, and cells have no children, hence zero columns
// below them.
int BulkMusicTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 3; }

// Artist and title double as their own tooltips, since the table does not wrap and may cut them
// off. The status column has display text only.
QVariant BulkMusicTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const BulkMusicEntry &entry = m_entries.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0:
            return entry.artist;
        case 1:
            return entry.title;
        default:
            return role == Qt::DisplayRole ? QVariant(toString(entry.status)) : QVariant();
        }
    }
    // The id is returned for every column, so the selection handler can read it from whichever
    // cell became current.
    if (role == Qt::UserRole)
        return entry.id;
    return {};
}

QVariant BulkMusicTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("Artist");
    case 1:
        return tr("Title");
    default:
        return tr("Status");
    }
}

// Builds both faces and all controls once; from then on refresh() only changes their state.
// Signals that lead to refresh() are connected so that none arrives before the widgets it touches
// exist.
BulkMusicView::BulkMusicView(AppModel &model, CollectionReportScope initialScope, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_review(model.musicData().musicReview())
{
    setObjectName(u"bulk-music-view"_s);
    setWindowTitle(tr("Update Music Data"));
    setMinimumSize(940, 600);
    setMaximumSize(1400, 1000);
    resize(1060, 720);
    // A job that is already loaded is noted here, so the refresh() at the end of the constructor
    // sees no change of job and fills the table without calling select().
    if (m_review.job())
        m_jobID = m_review.job()->id;

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    QPushButton *done = addReviewHeader(stack, this, tr("Update Music Data"), u"music.note.list", u"Done"_s);
    // reject() ends in done(), so this button passes the same checks as Escape and the window's
    // close button.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);

    m_body = new QStackedWidget(this);
    stack->addWidget(m_body, 1);

    // Set-up face.
    auto *setup = new QWidget(m_body);
    auto *setupStack = new QVBoxLayout(setup);
    setupStack->setContentsMargins(24, 24, 24, 24);
    setupStack->setSpacing(20);
    auto *headline = textLabel(tr("Missing tracks, credits, genres, styles and original years"), setup);
    headline->setFont(headlineFont(setup));
    setupStack->addWidget(headline);
    m_scopeField = new CollectionScopeField(model, setup);
    // The scope is set before scopeChanged is connected. The other way round, the signal could run
    // refresh() while the progress bar, table and footer are still null.
    m_scopeField->setScope(initialScope);
    m_scopeField->setMaximumWidth(520);
    connect(m_scopeField, &CollectionScopeField::scopeChanged, this, &BulkMusicView::refresh);
    setupStack->addWidget(m_scopeField);
    m_prepare = named(new QPushButton(symbolIcon(u"list.bullet.clipboard"), tr("Prepare Review"), setup),
        u"Prepare Review"_s);
    // Push buttons in a dialog are auto-default, so Enter could trigger one by accident. It is
    // switched off for the buttons created here.
    m_prepare->setAutoDefault(false);
    connect(m_prepare, &QPushButton::clicked, this, &BulkMusicView::prepareReview);
    setupStack->addWidget(m_prepare, 0, Qt::AlignLeft);
    setupStack->addStretch(1);
    // The order of the two addWidget() calls on m_body matters: refresh() picks set-up as index 0
    // and the workspace as index 1.
    m_body->addWidget(setup);

    // Workspace face.
    auto *workspace = new QWidget(m_body);
    auto *workspaceStack = new QVBoxLayout(workspace);
    workspaceStack->setContentsMargins(0, 0, 0, 0);
    workspaceStack->setSpacing(0);
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(16, 16, 16, 16);
    progressRow->setSpacing(16);
    auto *progressStack = new QVBoxLayout;
    progressStack->setSpacing(6);
    m_scopeText = textLabel(QString(), workspace);
    m_scopeText->setFont(headlineFont(workspace));
    m_progress = named(new QProgressBar(workspace), u"review-progress"_s);
    m_progress->setTextVisible(false);
    progressStack->addWidget(m_scopeText);
    progressStack->addWidget(m_progress);
    progressRow->addLayout(progressStack, 1);
    m_progressText = named(textLabel(QString(), workspace), u"review-progress-text"_s, QString());
    m_progressText->setFont(monospacedDigits(workspace));
    progressRow->addWidget(m_progressText);
    m_fetch = named(new QPushButton(workspace), u"fetch-button"_s, QString());
    m_fetch->setAutoDefault(false);
    connect(m_fetch, &QPushButton::clicked, this, &BulkMusicView::fetchOrPause);
    progressRow->addWidget(m_fetch);
    m_retryFailed = named(new QPushButton(tr("Retry Failed"), workspace), u"Retry Failed"_s);
    m_retryFailed->setAutoDefault(false);
    connect(m_retryFailed, &QPushButton::clicked, this, [this] { m_review.retryFailed(); });
    progressRow->addWidget(m_retryFailed);
    workspaceStack->addLayout(progressRow);
    workspaceStack->addWidget(horizontalDivider(workspace));

    auto *split = new QSplitter(Qt::Horizontal, workspace);
    m_entries = new BulkMusicTableModel(this);
    m_table = named(new QTableView(split), u"review-table"_s, tr("Copies in this review"));
    m_table->setModel(m_entries);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(24);
    // With the last section not stretching, the status column keeps its 155 pixels while artist
    // and title share the rest equally: about 250 each at a table width of 660.
    m_table->horizontalHeader()->setStretchLastSection(false);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->horizontalHeader()->setMinimumSectionSize(60);
    m_table->setColumnWidth(2, 155);
    m_table->setMinimumWidth(480);
    // Has to come after setModel(), which gives the table a new selection model; a connection made
    // earlier would listen to the wrong object.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            // select() moves the current row itself and has already stored the id, so its own
            // signals are ignored here. Without this, clearing the row would also overwrite
            // m_selectedID.
            if (m_selectionFromTable)
                return;
            m_selectedID = current.isValid() ? std::optional(current.data(Qt::UserRole).toUuid()) : std::nullopt;
            refreshDetail();
        });
    m_detail = named(new QScrollArea(split), u"review-detail"_s, QString());
    m_detail->setWidgetResizable(true);
    m_detail->setMinimumWidth(350);
    m_detail->setMaximumWidth(520);
    split->addWidget(m_table);
    split->addWidget(m_detail);
    // Only the table has a stretch factor, so it takes the extra width when the sheet grows. The
    // initial sizes, 660 and 400, add up to the sheet's initial width of 1060.
    split->setStretchFactor(0, 1);
    split->setSizes({ 660, 400 });
    workspaceStack->addWidget(split, 1);
    m_body->addWidget(workspace);

    m_strip = new ReviewMessageStrip(u"review-message"_s, u"Retry Save"_s, this);
    connect(m_strip, &ReviewMessageStrip::retrySaveRequested, this, [this] { m_review.retryCheckpoint(); });
    stack->addWidget(m_strip);
    stack->addWidget(horizontalDivider(this));

    m_footer = new ReviewFooter(tr("Apply Selected Changes"),
        { u"undo-button"_s, u"New Review"_s, u"ready-count"_s, u"Apply Selected Changes"_s }, this);
    connect(m_footer, &ReviewFooter::undoRequested, this, [this] { m_model.prepareHistoryChange(false); });
    connect(m_footer, &ReviewFooter::newReviewRequested, this, &BulkMusicView::confirmDiscard);
    connect(m_footer, &ReviewFooter::applyRequested, this, &BulkMusicView::applySelected);
    stack->addWidget(m_footer);

    // Created after the dialog's other children, so Qt stacks it above them. It is in no layout,
    // which is why resizeEvent() has to place it.
    m_overlay = new SaveOverlay(tr("Saving music data"), true, this);
    connect(m_overlay, &SaveOverlay::cancelRequested, this, [this] {
        // Cancelling works only while the change is still being prepared. Later clicks do nothing,
        // and the overlay stays until the outcome arrives.
        if (m_model.isPreparingRecordChange())
            m_model.cancelRecordChange();
    });

    connect(&m_review, &BulkMusicReview::changed, this, &BulkMusicView::refresh);
    // Only these members affect the sheet: history feeds the footer's undo state, preparation
    // accompanies a running change, and the records decide how many copies the chosen scope has.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::historyRevision || member == AppModel::Member::isPreparingRecordChange
            || member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

BulkMusicView::~BulkMusicView() = default;

// open() returns at once, so the returned pointer is good only until the sheet closes and deletes
// itself. A caller that keeps it longer needs a QPointer.
BulkMusicView *BulkMusicView::present(AppModel &model, CollectionReportScope scope, QWidget *parent)
{
    auto *sheet = new BulkMusicView(model, scope, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

CollectionReportScope BulkMusicView::scope() const { return m_scopeField->scope(); }

// isVisibleTo() asks whether the strip would show if the sheet did, so the answer is also right
// before the sheet is on screen.
QString BulkMusicView::message() const { return m_strip->isVisibleTo(this) ? m_strip->text() : QString(); }

void BulkMusicView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The saved job is read once per process.
    m_review.restore();
}

// The resize() in the constructor delivers no event while the sheet is hidden, so m_overlay is set
// by the time this first runs.
void BulkMusicView::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_overlay->place();
}

void BulkMusicView::done(int result)
{
    // An apply runs to its end; the sheet cannot be closed meanwhile.
    if (m_applying)
        return;
    // Fetching never goes on behind a closed sheet.
    m_review.pause();
    QDialog::done(result);
}

// Safe to call repeatedly: it reads everything anew from the runner and the model and keeps only
// m_jobID between calls. A new control whose state depends on the job belongs here, not in a click
// handler.
void BulkMusicView::refresh()
{
    const auto &job = m_review.job();
    const bool running = m_review.running();
    const bool saving = m_review.saving();
    const bool hasError = m_review.error().has_value();

    // A job restored, prepared or discarded moves the selection to its first entry.
    const std::optional<QUuid> jobID = job ? std::optional(job->id) : std::nullopt;
    // Covers all three transitions, as "no job" is compared as an empty id. The entries must be
    // set before select(), which looks up the row in the new list.
    if (jobID != m_jobID) {
        m_jobID = jobID;
        m_entries->setEntries(job ? job->entries : QList<BulkMusicEntry>());
        select(job && !job->entries.isEmpty() ? std::optional(job->entries.first().id) : std::nullopt);
    } else {
        m_entries->setEntries(job ? job->entries : QList<BulkMusicEntry>());
    }

    m_body->setCurrentIndex(job ? 1 : 0);
    // Preparing waits for the saved job to be read, since until then it is unknown whether one
    // exists. A scope without copies leaves the button disabled too.
    m_prepare->setEnabled(m_review.loaded() && !saving && !hasError
        && m_model.browse().reportCount(m_scopeField->scope()) > 0);
    const qsizetype total = job ? job->entries.size() : 0;
    const qsizetype completed = m_review.completed();
    if (job)
        m_scopeText->setText(job->scope);
    // The maximum is at least 1 because a range of 0 to 0 turns a QProgressBar into a moving busy
    // indicator. Without a job the bar therefore shows 0 of 1.
    m_progress->setRange(0, int(std::max<qsizetype>(total, 1)));
    m_progress->setValue(int(completed));
    m_progress->setAccessibleName(QString::number(completed) + tr(" of ") + QString::number(total) + tr(" copies checked"));
    m_progressText->setText(QString::number(completed) + u" / "_s + QString::number(total));
    // One button serves as Pause, Resume and Fetch Previews. With 0 of 12 copies checked it reads
    // "Fetch Previews", with 5 of 12 "Resume", and while running "Pause", which stays enabled even
    // during a save.
    if (running) {
        m_fetch->setText(tr("Pause"));
        m_fetch->setIcon(symbolIcon(u"pause.fill"));
        m_fetch->setEnabled(true);
    } else {
        m_fetch->setText(completed > 0 ? tr("Resume") : tr("Fetch Previews"));
        m_fetch->setIcon(symbolIcon(u"play.fill"));
        m_fetch->setEnabled(m_review.pending() > 0 && !hasError && !saving);
    }
    // The accessible name follows the text, so it has to be set after the text has been chosen
    // above.
    m_fetch->setAccessibleName(m_fetch->text());
    const bool anyFailed = job
        && std::any_of(job->entries.cbegin(), job->entries.cend(),
            [](const BulkMusicEntry &entry) { return entry.status == EntryStatus::failed; });
    // The button appears as soon as one entry has failed but can be used only after the run has
    // ended and nothing is being saved.
    m_retryFailed->setVisible(anyFailed);
    m_retryFailed->setEnabled(!running && !saving);

    m_strip->setState(m_review.error(), m_applyError, job.has_value(), running || saving);
    // Counts what applySelected() would take: 1 gives "1 copy ready", 0 and 3 give "0 copies
    // ready" and "3 copies ready". Applying needs at least one ready copy and no standing review
    // error.
    const qsizetype ready = m_review.ready().size();
    m_footer->setState(m_model.undoManager(), running || saving, job.has_value() || hasError,
        QString::number(ready) + (ready == 1 ? tr(" copy") : tr(" copies")) + tr(" ready"), ready > 0 && !hasError,
        m_applying);

    m_body->setEnabled(!m_applying);
    m_strip->setEnabled(!m_applying);
    m_overlay->present(m_applying);
    refreshDetail();
}

// Sets the selection from code. The id is stored first and the flag held around the table calls,
// so the handler does not answer the change; the caller has to redraw the detail pane afterwards,
// as refresh() does.
void BulkMusicView::select(const std::optional<QUuid> &id)
{
    m_selectedID = id;
    m_selectionFromTable = true;
    const int row = id ? m_entries->rowOf(*id) : -1;
    // No id, or one that is not in the table, clears the current row as well as the selection.
    if (row < 0)
        m_table->selectionModel()->clear();
    else
        m_table->selectionModel()->setCurrentIndex(
            m_entries->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_selectionFromTable = false;
}

// Rebuilds the detail pane from scratch, but only when the entry or its editability differs from
// what is shown. Skipping equal content keeps the scroll position and keyboard focus while other
// entries are being fetched.
void BulkMusicView::refreshDetail()
{
    const auto &job = m_review.job();
    const qsizetype index = job && m_selectedID ? job->indexOf(*m_selectedID) : -1;
    const bool editable = !m_review.running() && !m_review.saving();
    // Holds a copy of the entry, so it can be compared with a later state and does not depend on
    // the job's list staying unchanged.
    std::optional<std::pair<BulkMusicEntry, bool>> shown;
    if (index >= 0)
        shown = std::pair(job->entries.at(index), editable);
    // m_detailShown separates "nothing built yet" from "placeholder built": m_shownDetail is empty
    // in both cases, and without the flag the first call would return with an empty pane.
    if (m_detailShown && shown == m_shownDetail)
        return;
    m_shownDetail = shown;
    m_detailShown = true;

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    if (!shown) {
        layout->setContentsMargins(20, 20, 20, 20);
        auto *placeholder = named(textLabel(tr("Select a Record"), content), u"select-a-record"_s, QString());
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setMinimumHeight(200);
        auto *symbol = new QLabel(content);
        symbol->setPixmap(symbolIcon(u"music.note.list").pixmap(32, 32));
        symbol->setAlignment(Qt::AlignCenter);
        layout->addStretch(1);
        layout->addWidget(symbol);
        layout->addWidget(placeholder);
        layout->addStretch(1);
        m_detail->setWidget(content);
        return;
    }
    const BulkMusicEntry &entry = shown->first;
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *title = textLabel(entry.title, content, true);
    title->setFont(headlineFont(content));
    layout->addWidget(title);
    layout->addWidget(secondary(textLabel(entry.artist, content)));
    auto *status = named(textLabel(toString(entry.status), content), u"detail-status"_s, QString());
    status->setFont(calloutFont(content));
    layout->addWidget(status);
    if (!entry.message.isEmpty())
        layout->addWidget(named(secondary(textLabel(entry.message, content, true)), u"detail-message"_s, QString()));
    if (entry.preview) {
        const MusicMetadata &preview = *entry.preview;
        const bool discogs = preview.source() == LookupSource::discogs;
        // The source line is optional: when sourceLink() gives no label, the Discogs note is left
        // out with it.
        if (QLabel *link = sourceLink(
                preview.sourceURL(), discogs ? tr("Data provided by Discogs") : tr("MusicBrainz"), content)) {
            layout->addWidget(link);
            if (discogs) {
                auto *note = secondary(textLabel(tr("Not affiliated with Discogs"), content));
                QFont caption = content->font();
                caption.setPointSizeF(caption.pointSizeF() * 0.85);
                note->setFont(caption);
                layout->addWidget(note);
            }
        }
        // Fields the preview has nothing for get no box. The loop runs over the full field list,
        // so the order of the blocks is the same for each entry.
        const MusicMetadataFields available = entry.availableFields();
        for (MusicMetadataField field : allMusicMetadataFields) {
            if (!available.contains(field))
                continue;
            auto *block = new QWidget(content);
            auto *blockLayout = new QVBoxLayout(block);
            blockLayout->setContentsMargins(0, 0, 0, 0);
            blockLayout->setSpacing(8);
            auto *box = named(new QCheckBox(toString(field), block), toString(field));
            box->setFont(headlineFont(block));
            box->setChecked(entry.fields.contains(field));
            // Boxes are locked while the runner fetches or saves, and for good once the entry has
            // been applied.
            box->setEnabled(shown->second && entry.status != EntryStatus::applied);
            // The id is captured by value because the entry copy used here is replaced when the
            // pane is next rebuilt.
            const QUuid id = entry.id;
            connect(box, &QCheckBox::toggled, this, [this, box, field, id](bool enabled) {
                // The box shows the job's choice: it changes once the runner takes it.
                const QSignalBlocker blocker(box);
                // Qt has already flipped the box when toggled arrives, so it is flipped back:
                // ticking an empty box gives enabled = true, the box returns to empty, and
                // setField() is asked for true. The accepted choice shows up when the pane is
                // rebuilt. The blocker keeps this step from calling the handler again, and it
                // still refers to the box when the lambda ends, so the box must outlive
                // setField().
                box->setChecked(!enabled);
                m_review.setField(field, enabled, id);
            });
            blockLayout->addWidget(box);
            blockLayout->addWidget(secondary(textLabel(MusicMetadataFieldValue::summary(field, preview), block, true)));
            if (field == MusicMetadataField::tracks) {
                for (const RecordTrack &track : preview.tracks())
                    blockLayout->addWidget(trackRow(track, block));
            } else if (field == MusicMetadataField::credits) {
                for (const MusicCredit &credit : preview.credits())
                    blockLayout->addWidget(creditLines(credit, block));
            }
            blockLayout->addWidget(horizontalDivider(block));
            layout->addWidget(block);
        }
    }
    layout->addStretch(1);
    // The old content goes later: it may hold the box whose click led here.
    if (QWidget *old = m_detail->takeWidget())
        old->deleteLater();
    m_detail->setWidget(content);
}

void BulkMusicView::prepareReview()
{
    const CollectionReportScope chosen = m_scopeField->scope();
    m_review.prepare(m_model.browse().reportRecords(chosen), m_model.browse().reportScopeDescription(chosen));
}

// Decides by the runner's state, not the button's text, so a click that arrives after the run has
// ended starts fetching instead of pausing.
void BulkMusicView::fetchOrPause()
{
    if (m_review.running())
        m_review.pause();
    else
        m_model.musicData().startBulkMusicReview();
}

// Applies the ready entries as a single change. m_applying is set before the request and cleared
// by finish() once the outcome is known and, after a successful save, the entries have been
// marked.
void BulkMusicView::applySelected()
{
    const QList<BulkMusicEntry> entries = m_review.ready();
    if (entries.isEmpty())
        return;
    m_applying = true;
    refresh();
    // The outcome comes through a callback that may outlive the sheet, so it holds a guarded
    // pointer and does nothing once the sheet is gone.
    QPointer<BulkMusicView> self(this);
    QSet<QUuid> ids;
    // The ids are collected now, so exactly the entries handed over are marked later, whatever
    // ready() returns by then.
    for (const BulkMusicEntry &entry : entries)
        ids.insert(entry.id);
    m_model.musicData().applyBulkMusic(entries, [self, ids](const ChangeOutcome &outcome) {
        if (!self)
            return;
        const auto finish = [self] {
            if (!self)
                return;
            self->m_applying = false;
            self->refresh();
        };
        if (outcome.saved) {
            self->m_applyError.reset();
            // A false return is taken to mean that finish will not be called, so it is called
            // here. Otherwise m_applying would stay set and the sheet could never be closed.
            if (!self->m_review.markApplied(ids, finish))
                finish();
            return;
        }
        // This change's own failure, shown here instead of the window's alert.
        self->m_applyError = outcome.failureMessage(tr("Changes were not saved. You can retry this review."));
        if (outcome.failure)
            self->m_model.clearAlert(*outcome.failure);
        finish();
    });
}

// Asks before discarding. The dialog is opened without blocking, so the work is done in the
// button's handler; Cancel just closes it.
void BulkMusicView::confirmDiscard()
{
    auto *dialog = new QMessageBox(QMessageBox::Warning, tr("Discard this saved review?"),
        tr("Discard this saved review?"), QMessageBox::NoButton, this);
    dialog->setInformativeText(tr("Fetched previews will be removed. Your collection and applied changes are kept."));
    dialog->setObjectName(u"discard-confirmation"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *discard = dialog->addButton(tr("Discard Review"), QMessageBox::DestructiveRole);
    discard->setObjectName(u"Discard Review"_s);
    dialog->addButton(QMessageBox::Cancel);
    connect(discard, &QPushButton::clicked, this, [this] {
        m_review.discard();
        // The selection and the last apply error belong to the discarded review and would
        // otherwise carry over into the next one.
        m_selectedID.reset();
        m_applyError.reset();
        refresh();
    });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

} // namespace sleevebox
