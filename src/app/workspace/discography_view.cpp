/*
 * Runs a paged release search by artist or label name in a modal dialog and marks each result as
 * owned, wanted or open to add. search() and loadMore() set the page and hand over to run(), whose
 * answer is merged into m_results. refresh() then derives the controls from the members and calls
 * buildRows(), which makes the missing rows in small batches. Changing the query, the scope or the
 * source goes through reset(), so results of different searches never mix. Changes to the records
 * or the wantlist also end in refresh(), which updates the marks without a new search.
 */
#include "app/workspace/discography_view.h"

#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/workspace_status_line.h"
#include "app/widgets/workspace_widgets.h"
#include "app/workspace/entity_view_parts.h"
#include "app/workspace/music_data_actions.h"
#include "app/workspace/release_marks.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace sleevebox {

// The widgets of one result row, looked up by candidate ID. Deleting a Row frees only this struct;
// the widgets are removed through m_blocks.
struct DiscographyView::Row {
    QWidget *widget = nullptr;
    QPushButton *button = nullptr; // "Wantlist"
    QWidget *status = nullptr; // "Owned edition" or "On Wantlist" after its symbol
    QLabel *statusIcon = nullptr;
    QLabel *statusText = nullptr;
    // The text last applied by updateRow(), compared there to skip rows whose mark is unchanged.
    QString marker;
};

namespace {

// With 20 new results, buildRows() makes 8, 8 and 4 rows over three passes.
constexpr int kSearchRowsPerTurn = 8;

} // namespace

DiscographyView::DiscographyView(AppModel &model, const RecordItem &record, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_record(record)
{
    setObjectName(u"discover-online"_s);
    setWindowTitle(tr("Discover Releases Online"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(880, 680);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    QLabel *title = plainLabel(tr("Discover Releases Online"), this);
    title->setObjectName(u"discover-title"_s);
    title->setFont(sheetTitleFont(title->font()));
    title->setAccessibleDescription(tr("Heading"));
    header->addWidget(withSymbol(u"globe"_s, title, this));
    header->addStretch(1);
    auto *done = named(new QPushButton(tr("Done"), this), u"discover-done"_s, tr("Done"));
    // Push buttons in a QDialog are auto-default, so Return in the query field could press one of
    // them. It is turned off on the buttons here, and returnPressed starts the search instead.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    auto *segments = named(new QWidget(this), u"discover-scope"_s, tr("Discography"));
    segments->setFixedWidth(180);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_artistSegment = named(new QPushButton(tr("Artist"), segments), u"discover-by-artist"_s, tr("Artist"));
    m_labelSegment = named(new QPushButton(tr("Label"), segments), u"discover-by-label"_s, tr("Label"));
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto *group = new QButtonGroup(segments);
    for (QPushButton *segment : { m_artistSegment, m_labelSegment }) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        group->addButton(segment);
        segmentRow->addWidget(segment, 1);
    }
    m_artistSegment->setChecked(true);
    // clicked is used because setChecked() does not emit it; setByLabel() can therefore check the
    // segment without calling itself again.
    connect(m_artistSegment, &QPushButton::clicked, this, [this] { setByLabel(false); });
    connect(m_labelSegment, &QPushButton::clicked, this, [this] { setByLabel(true); });
    controls->addWidget(segments);

    // The text is given to the constructor, before the signals are connected. Set later, it would
    // reach refreshControls() while m_searchButton and m_more are still null.
    m_query = new QLineEdit(m_record.artist(), this);
    m_query->setObjectName(u"discover-query"_s);
    m_query->setClearButtonEnabled(true);
    // Typing returns to idle; the text the picker sets has reset already.
    connect(m_query, &QLineEdit::textEdited, this, &DiscographyView::reset);
    // Unlike textEdited, this also fires for setText(), so the Search button follows the text that
    // setByLabel() puts in.
    connect(m_query, &QLineEdit::textChanged, this, &DiscographyView::refreshControls);
    // Return obeys the same rule as the button: nothing happens on a blank query or during a
    // running search.
    connect(m_query, &QLineEdit::returnPressed, this, [this] {
        if (m_searchButton->isEnabled())
            search();
    });
    controls->addWidget(m_query, 1);

    auto *sourceBox = new QWidget(this);
    sourceBox->setFixedWidth(210);
    auto *sourceRow = new QHBoxLayout(sourceBox);
    sourceRow->setContentsMargins(0, 0, 0, 0);
    sourceRow->setSpacing(6);
    QLabel *sourceTitle = plainLabel(tr("Source"), sourceBox);
    sourceRow->addWidget(sourceTitle);
    m_sourceMenu = new FullWidthMenu(sourceBox);
    m_sourceMenu->setObjectName(u"discover-source"_s);
    sourceTitle->setBuddy(m_sourceMenu);
    sourceRow->addWidget(m_sourceMenu, 1);
    controls->addWidget(sourceBox);

    m_searchButton = named(
        new QPushButton(symbolIcon(u"magnifyingglass"_s), tr("Search"), this), u"discover-search"_s, tr("Search"));
    m_searchButton->setAutoDefault(false);
    connect(m_searchButton, &QPushButton::clicked, this, &DiscographyView::search);
    controls->addWidget(m_searchButton);
    column->addLayout(controls);

    QLabel *notice = EntityViewParts::caption(tr("Name-based release search. Results may include namesakes and "
                                                 "alternate editions; this is not a complete discography."),
        this);
    notice->setObjectName(u"discover-notice"_s);
    notice->setWordWrap(true);
    column->addWidget(notice);

    m_errorLine = failureLine(this);
    m_errorLine->setObjectName(u"discover-error"_s);
    column->addWidget(m_errorLine);
    // The outcome of a Wantlist press shows here, where it was taken.
    column->addWidget(new WorkspaceStatusLine(m_model, u"discover-status"_s, this));

    m_progress = new QWidget(this);
    m_progress->setObjectName(u"discover-progress"_s);
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->addStretch(1);
    auto *busy = new QProgressBar(m_progress);
    // An empty range makes the bar show activity without a percentage, as the length of a search
    // is not known.
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    busy->setTextVisible(false);
    progress->addWidget(busy);
    m_progressLabel = workspace::secondaryLabel({}, m_progress);
    m_progressLabel->setObjectName(u"discover-progress-label"_s);
    progress->addWidget(m_progressLabel);
    progress->addStretch(1);
    column->addWidget(m_progress);

    m_list = workspace::rowList(this, m_rows, 16, 0);
    m_list->setObjectName(u"discover-results"_s);
    m_rows->addStretch(1);
    m_blocks = std::make_unique<workspace::RowBlocks>(m_rows);
    column->addWidget(m_list, 1);
    m_empty = new EmptyStatePanel(this);
    m_empty->setObjectName(u"discover-no-releases"_s);
    m_empty->present(u"magnifyingglass"_s, tr("No Releases Found"));
    column->addWidget(m_empty, 1);

    auto *footer = new QHBoxLayout;
    m_count = workspace::secondaryLabel({}, this);
    m_count->setObjectName(u"discover-count"_s);
    footer->addWidget(m_count);
    footer->addStretch(1);
    m_more = named(new QPushButton(tr("Load More"), this), u"discover-more"_s, tr("Load More"));
    m_more->setAutoDefault(false);
    connect(m_more, &QPushButton::clicked, this, &DiscographyView::loadMore);
    footer->addWidget(m_more);
    column->addLayout(footer);

    // Markers follow the collection and the wantlist wherever they change.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::wantlist)
            refresh();
    });
    // The first call sets up the source menu and hides the progress and empty views; everything it
    // touches must exist by now.
    refresh();
}

// Stops a search that is still running. Callbacks that arrive later hold a QPointer, find it null
// and return.
DiscographyView::~DiscographyView()
{
    if (m_cancel)
        m_cancel->cancel();
    qDeleteAll(m_rowByID);
}

QString DiscographyView::sourceName(LookupSource source)
{
    return source == LookupSource::discogs ? tr("Discogs") : tr("MusicBrainz");
}

// Starts again at page 1. Results and rows are cleared together, because buildRows() expects rows
// only for releases in m_results.
void DiscographyView::search()
{
    m_page = 1;
    m_results.clear();
    clearRows();
    run();
}

// Asks for the next page and keeps the rows already shown. The guard repeats the conditions of the
// button, since this method can also be called directly.
void DiscographyView::loadMore()
{
    if (m_loading || !m_searched || !m_hasMore)
        return;
    ++m_page;
    run();
}

// Choosing the current scope again returns early, which keeps the results and the typed query. A
// real change replaces the query, and an empty stored label or artist leaves Search disabled.
void DiscographyView::setByLabel(bool byLabel)
{
    if (byLabel == m_byLabel)
        return;
    m_byLabel = byLabel;
    (byLabel ? m_labelSegment : m_artistSegment)->setChecked(true);
    reset();
    // The query follows the choice: the copy's label or artist, as stored.
    m_query->setText(byLabel ? m_record.label() : m_record.artist());
    refresh();
}

// The results belong to the old source, so they are dropped; no new search starts until the user
// asks for one.
void DiscographyView::setSource(LookupSource source)
{
    if (source == m_source)
        return;
    m_source = source;
    reset();
    refresh();
}

// QDialog's accept() and reject() both end here, so the Done button and Escape stop the search
// alike.
void DiscographyView::done(int result)
{
    stop();
    QDialog::done(result);
}

// The running search is cancelled and its answer dropped.
void DiscographyView::stop()
{
    // Cancelling alone is not enough, as an answer may already be on its way; the new number makes
    // run()'s callback ignore it.
    ++m_generation;
    if (m_cancel) {
        m_cancel->cancel();
        m_cancel.reset();
    }
    m_loading = false;
    m_returnFocus = nullptr;
}

// Back to idle, as when the sheet opened.
void DiscographyView::reset()
{
    // The search is stopped first, so that no answer can refill the list cleared below.
    stop();
    m_results.clear();
    clearRows();
    m_searched = false;
    m_page = 1;
    refresh();
}

// Sends the request for m_page. A request still running is cancelled and outdated by the new
// generation, so only the latest answer is used.
void DiscographyView::run()
{
    const quint64 generation = ++m_generation;
    if (m_cancel)
        m_cancel->cancel();
    m_loading = true;
    m_error.reset();
    const QString query = m_query->text();
    // The query fills either the artist or the label term, and the other one stays empty.
    const ReleaseSearch terms(
        m_byLabel ? QString() : query, QString(), QString(), m_byLabel ? query : QString(), std::nullopt);
    const Cancellation cancel;
    m_cancel = cancel;
    // The focus must be noted before refresh(), which disables these three controls and thereby
    // moves the focus away. Focus anywhere else is left alone.
    if (QWidget *focus = focusWidget(); focus == m_query || focus == m_searchButton || focus == m_more)
        m_returnFocus = focus;
    refresh();
    QPointer<DiscographyView> self(this);
    m_model.musicData().discoverReleases(
        terms, m_source, m_page, cancel, [self, generation](RemoteResult<QList<LookupCandidate>> result) {
            // The null check must come first, since the dialog may have been deleted while the
            // request ran.
            if (!self || self->m_generation != generation)
                return;
            self->m_loading = false;
            self->m_cancel.reset();
            if (!result.ok()) {
                // A cancelled request is not reported as an error.
                if (!result.error().isCancelled()) {
                    self->m_error = result.error().message();
                    self->m_searched = true;
                    // The next "Load More" asks for the failed page again.
                    if (self->m_page > 1)
                        --self->m_page;
                }
                self->refresh();
                self->restoreFocus();
                return;
            }
            // A later page may repeat a release. Each ID must occur once in m_results: 25 entries
            // with one repeated ID would give only 24 rows, and isBuildingRows() would stay true
            // and keep rescheduling buildRows().
            QSet<QString> known;
            for (const LookupCandidate &shown : std::as_const(self->m_results))
                known.insert(shown.id);
            for (const LookupCandidate &candidate : result.value()) {
                if (!known.contains(candidate.id)) {
                    known.insert(candidate.id);
                    self->m_results.append(candidate);
                }
            }
            // A full page suggests that more follow. The size of the answer counts, not the number
            // of new releases, so repeats do not end the paging early. If the last page happens to
            // be full, one more request returns an empty page and ends it.
            self->m_hasMore = result.value().size() == MusicDataActions::searchPageSize;
            self->m_searched = true;
            self->refresh();
            self->restoreFocus();
        });
}

// Gives the focus back after a run, and has to follow refresh(), which enables the controls again.
// If Load More stays disabled after the last page, the query field gets the focus instead.
void DiscographyView::restoreFocus()
{
    QWidget *target = m_returnFocus;
    m_returnFocus = nullptr;
    if (!target)
        return;
    if (!target->isEnabled())
        target = m_query;
    target->setFocus();
}

// Works out the marks afresh on each call, so the answer reflects the current collection and
// wantlist.
QString DiscographyView::status(const LookupCandidate &candidate) const
{
    return statusText(ReleaseMarks(m_model.scan().ownedCopies(), m_model.wantlist()).mark(candidate));
}

// The same rule as the entity pages: release numbers, or MusicBrainz ids.
QString DiscographyView::statusText(ReleaseMarks::Mark mark)
{
    switch (mark) {
    case ReleaseMarks::Mark::owned:
        return tr("Owned edition");
    case ReleaseMarks::Mark::wanted:
        return tr("On Wantlist");
    // Both of these leave the release open to add, so they share the text of the button.
    case ReleaseMarks::Mark::chooseEdition:
    case ReleaseMarks::Mark::addable:
        break;
    }
    return tr("Wantlist");
}

void DiscographyView::addToWantlist(const LookupCandidate &candidate)
{
    // One add per row at a time: a second click would only be refused.
    if (m_adding.contains(candidate.id))
        return;
    // The ID is noted before refresh(), which then disables the button. reset() leaves m_adding
    // alone, so a row made again by a new search stays disabled while its add is running.
    m_adding.insert(candidate.id);
    refresh();
    QPointer<DiscographyView> self(this);
    // The ID is copied because the candidate is only a reference. The result flag is not used: the
    // button is released either way, and the mark comes from the model.
    m_model.wantlistActions().addWantedCandidate(candidate, false, [self, id = candidate.id](bool) {
        if (!self)
            return;
        self->m_adding.remove(id);
        self->refresh();
    });
}

// Kept apart from refresh() because it runs on every change of the text, where the rows need no
// update. A query of spaces alone counts as empty.
void DiscographyView::refreshControls()
{
    m_query->setEnabled(!m_loading);
    m_searchButton->setEnabled(!m_loading && !m_query->text().trimmed().isEmpty());
    m_more->setEnabled(!m_loading && m_searched && m_hasMore);
}

// Sets every changing part of the dialog from the members, so it can be called after any change
// and as often as needed.
void DiscographyView::refresh()
{
    const QPointer<DiscographyView> self(this);
    MenuField<LookupSource>(m_sourceMenu)
        .update(tr("Source"), sourceName(m_source), m_source,
            { { sourceName(LookupSource::musicBrainz), LookupSource::musicBrainz },
                { sourceName(LookupSource::discogs), LookupSource::discogs } },
            [self](const LookupSource &source) {
                if (self)
                    self->setSource(source);
            });
    m_query->setPlaceholderText(m_byLabel ? tr("Label name") : tr("Artist name"));
    m_query->setAccessibleName(m_query->placeholderText());
    refreshControls();
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    m_progressLabel->setText(tr("Searching ") + sourceName(m_source));
    m_progress->setVisible(m_loading);
    // The empty view needs a finished search; before the first one and during a run, the list
    // keeps the space.
    const bool empty = m_searched && m_results.isEmpty() && !m_loading;
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_count->setText(QString::number(m_results.size()) + tr(" releases"));
    buildRows();
}

// Updates the rows that exist and makes up to kSearchRowsPerTurn new ones. It walks m_results in
// order and stops at the first row it may not make, so the rows built so far always match the
// start of the list.
void DiscographyView::buildRows()
{
    // One set of marks serves the whole pass instead of being built again for each row.
    ReleaseMarks marks(m_model.scan().ownedCopies(), m_model.wantlist());
    // A few new rows per turn of the event loop, so a page never holds it up
    // for a whole frame; the rest follow on the next turns.
    int budget = kSearchRowsPerTurn;
    for (const LookupCandidate &candidate : std::as_const(m_results)) {
        Row *row = m_rowByID.value(candidate.id);
        if (!row) {
            if (budget == 0)
                break;
            --budget;
            row = &rowFor(candidate);
        }
        updateRow(*row, candidate, marks.mark(candidate));
    }
    // The flag allows one pending timer at a time, however often refresh() runs meanwhile. With
    // the dialog as its context, the timer does not fire after the dialog is gone.
    if (isBuildingRows() && !m_buildScheduled) {
        m_buildScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_buildScheduled = false;
            buildRows();
        });
    }
}

// Creates the row of a candidate and appends it to the list. The ID must not have a row yet,
// because insert() would replace the old pointer without freeing it. Button and status are both
// created here, and the updateRow() call that follows shows one of them.
DiscographyView::Row &DiscographyView::rowFor(const LookupCandidate &candidate)
{
    auto *row = new Row;
    m_rowByID.insert(candidate.id, row);
    row->widget = new QWidget;
    row->widget->setObjectName(u"discover-row"_s);
    row->widget->setProperty("candidateID", candidate.id);
    auto *outer = new QVBoxLayout(row->widget);
    outer->setContentsMargins(0, 12, 0, 0);
    outer->setSpacing(12);
    auto *line = new QHBoxLayout;
    line->setSpacing(16);
    line->addWidget(new MusicRecordSummary(m_model, candidate.makeRecord(candidate.barcode), row->widget), 1);
    auto *facts = new QWidget(row->widget);
    facts->setFixedWidth(210);
    auto *side = new QVBoxLayout(facts);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(6);
    // An empty line keeps the markers level when a release has no number.
    QLabel *catalog = EntityViewParts::caption(candidate.catalogNumber, facts);
    catalog->setObjectName(u"discover-catalog-number"_s);
    catalog->setMinimumHeight(catalog->fontMetrics().height());
    side->addWidget(catalog, 0, Qt::AlignRight);
    row->button = new QPushButton(symbolIcon(u"heart.badge.plus"_s), tr("Wantlist"), facts);
    named(row->button, u"discover-wantlist"_s, tr("Wantlist"));
    row->button->setAutoDefault(false);
    // The candidate is copied into the handler, since m_results may move its elements when another
    // page is appended.
    connect(row->button, &QPushButton::clicked, this, [this, candidate] { addToWantlist(candidate); });
    side->addWidget(row->button, 0, Qt::AlignRight);
    row->status = new QWidget(facts);
    auto *status = new QHBoxLayout(row->status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(4);
    row->statusIcon = new QLabel(row->status);
    status->addWidget(row->statusIcon);
    row->statusText = workspace::plainLabel({}, row->status);
    status->addWidget(row->statusText);
    side->addWidget(row->status, 0, Qt::AlignRight);
    // Reading m_source here is correct for rows built on later turns too, because changing the
    // source clears all results first. When link() returns null, the row goes without a link.
    if (QPushButton *link
        = EntityViewParts::link(m_source == LookupSource::discogs ? tr("Data provided by Discogs") : tr("MusicBrainz"),
            candidate.sourceURL, facts))
        side->addWidget(link, 0, Qt::AlignRight);
    side->addStretch(1);
    line->addWidget(facts, 0, Qt::AlignVCenter);
    outer->addLayout(line);
    outer->addWidget(EntityViewParts::divider(row->widget));
    // Results only grow at the end until a reset, so rows keep their order.
    m_blocks->append(row->widget);
    return *row;
}

void DiscographyView::updateRow(Row &row, const LookupCandidate &candidate, ReleaseMarks::Mark mark)
{
    const QString marker = statusText(mark);
    const bool button = mark != ReleaseMarks::Mark::owned && mark != ReleaseMarks::Mark::wanted;
    row.button->setVisible(button);
    row.status->setVisible(!button);
    // This precedes the early return below, because an add can start or finish without the mark
    // changing.
    row.button->setEnabled(!m_adding.contains(candidate.id));
    // While the button shows, the hidden status is left as it is and only the marker is stored. A
    // release that goes from owned to open and back finds "Wantlist" stored, so its icon and text
    // are set again.
    if (button || row.marker == marker) {
        row.marker = marker;
        return;
    }
    row.marker = marker;
    const bool owned = mark == ReleaseMarks::Mark::owned;
    named(row.status, owned ? u"discover-owned"_s : u"discover-wanted"_s, marker);
    row.statusIcon->setPixmap(symbolIcon(owned ? u"checkmark.circle.fill"_s : u"heart.fill"_s).pixmap(16, 16));
    row.statusText->setText(marker);
    row.statusText->setStyleSheet(owned ? u"color: #2e7d32;"_s : QString());
}

// qDeleteAll() leaves the freed pointers in the hash, so it is emptied at once. Callers clear
// m_results as well; otherwise isBuildingRows() would report rows still to be made.
void DiscographyView::clearRows()
{
    qDeleteAll(m_rowByID);
    m_rowByID.clear();
    m_blocks->clear();
}

} // namespace sleevebox
