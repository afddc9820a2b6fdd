/*
 * Lists the online releases of an entity, or the editions of one master, and lets the user page
 * through them, add one to the wantlist or open a master's editions. load() asks m_discovery for a
 * page, and its changed() signal leads to refresh(), which builds the rows from the entries, the
 * marks and the checkbox and hands them to the list model. Clicks and keys come back through
 * activate(), which either opens a sheet holding a second such view or starts a wantlist add.
 * m_made keeps the unchanging part of each row, m_adding the ids whose add is running.
 */
#include "app/workspace/entity_online_view.h"

#include "app/model/app_model.h"
#include "app/workspace/entity_discovery.h"
#include "app/workspace/music_data_actions.h"
#include "app/model/owned_copies.h"
#include "app/workspace/release_marks.h"
#include "app/scan/scan_session.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/covers/cover_pixmaps.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_status_line.h"
#include "app/widgets/music_record_summary.h"
#include "app/workspace/entity_online_row_delegate.h"
#include "app/workspace/entity_view_parts.h"
#include "app/widgets/workspace_widgets.h"
#include "core/judgement/edition_source_links.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Return acts on the current row's button as Space does; a click elsewhere on
// a row does nothing, so the list's own "activated" is not used.
class EntityOnlineList : public QListView {
public:
    using QListView::QListView;
    // Called with a valid current index. While it is unset, Return takes the list's usual path.
    std::function<void(const QModelIndex &)> onReturn;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid() && onReturn) {
            onReturn(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }
};

// The editions of one master, as a sheet over the list that opened it.
class EditionsSheet : public QDialog {
public:
    EditionsSheet(AppModel &model, const MusicEntity &entity, const EntityDiscographyEntry &master, QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(u"entity-editions"_s);
        setWindowTitle(master.candidate.title);
        setWindowModality(Qt::WindowModal);
        // Closing the sheet deletes it together with its view, whose destructor stops a running
        // load.
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(900, 680);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // With no paging model passed in, the inner view makes its own, so loading editions does
        // not disturb the list underneath.
        view = new EntityOnlineView(model, entity, master, nullptr, this);
        column->addWidget(view);
    }
    EntityOnlineView *view = nullptr;
};

} // namespace

// A null discovery is replaced by one owned by this view. One passed in stays the caller's and
// must live at least as long as the view, because the destructor still calls it. A group turns the
// view into the editions list of that master.
EntityOnlineView::EntityOnlineView(AppModel &model, const MusicEntity &entity,
    const std::optional<EntityDiscographyEntry> &group, EntityDiscovery *discovery, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_entity(entity)
    , m_group(group)
    , m_discovery(discovery ? discovery : new EntityDiscovery(this))
{
    workspace::name(this, u"entity-online"_s);
    setMinimumSize(760, 430);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // Only the editions list has a title and a Done button; Done closes the dialog around it, if
    // there is one.
    if (m_group) {
        auto *header = new QHBoxLayout;
        QLabel *title = workspace::plainLabel(m_group->candidate.title, this);
        EntityViewParts::makeTitle(title);
        header->addWidget(title, 1);
        auto *done = new QPushButton(tr("Done"), this);
        workspace::name(done, u"entity-editions-done"_s);
        // Push buttons in a dialog are auto-default, so Return could otherwise press this one. The
        // other buttons turn it off for the same reason.
        done->setAutoDefault(false);
        connect(done, &QPushButton::clicked, this, [this] {
            if (auto *sheet = qobject_cast<QDialog *>(window()))
                sheet->reject();
        });
        header->addWidget(done);
        column->addLayout(header);
    }

    auto *controls = new QHBoxLayout;
    controls->addWidget(EntityViewParts::caption(tr("Album groups require choosing an edition."), this));
    controls->addStretch(1);
    m_missingOnly = new QCheckBox(tr("Hide owned editions"), this);
    workspace::name(m_missingOnly, u"hide-owned-editions"_s);
    // Set before the signal is connected: refresh() uses the list, the row model and the labels,
    // which do not exist yet at this point.
    m_missingOnly->setChecked(true);
    connect(m_missingOnly, &QCheckBox::toggled, this, &EntityOnlineView::refresh);
    controls->addWidget(m_missingOnly);
    column->addLayout(controls);

    m_error = workspace::plainLabel({}, this);
    workspace::name(m_error, u"entity-online-error"_s);
    m_error->setWordWrap(true);
    workspace::setErrorColor(m_error);
    column->addWidget(m_error);
    // The outcome of a Wantlist press shows here, where it was taken.
    column->addWidget(new WorkspaceStatusLine(m_model, u"entity-online-status"_s, this));

    m_progress = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    auto *busy = new QProgressBar(m_progress);
    // An empty range makes the bar show activity without a percentage, as the length of a load is
    // unknown.
    busy->setRange(0, 0);
    busy->setMaximumWidth(120);
    progress->addWidget(busy);
    auto *stop = new QPushButton(tr("Stop"), m_progress);
    workspace::name(stop, u"entity-online-stop"_s);
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, [this] { m_discovery->stop(); });
    progress->addWidget(stop);
    progress->addStretch(1);
    column->addWidget(m_progress);

    auto *list = new EntityOnlineList(this);
    m_list = list;
    workspace::name(m_list, u"entity-online-list"_s);
    m_list->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the viewport's width steady as rows arrive, so the row
    // heights the delegate has measured stay valid.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lays the rows out again on a resize, since titles wrap differently at another width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Painted like the window, not like a list's base.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_rows = new EntityOnlineListModel(this);
    m_list->setModel(m_rows);
    m_covers = new CoverPixmaps(m_model.coverCache(), 200, this);
    // A repaint is enough when a cover arrives, because its square is part of the layout from the
    // start.
    connect(m_covers, &CoverPixmaps::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    m_delegate = new EntityOnlineRowDelegate(*m_list, *m_covers, this);
    m_list->setItemDelegate(m_delegate);
    connect(m_delegate, &EntityOnlineRowDelegate::markerActivated, this, &EntityOnlineView::activate);
    connect(
        m_delegate, &EntityOnlineRowDelegate::linkActivated, this, [](const QUrl &url) { workspace::openLink(url); });
    // Applies the same condition as the delegate does for Space, so a busy row stays inert for
    // both keys.
    list->onReturn = [this](const QModelIndex &index) {
        const EntityOnlineRow &row = m_rows->row(index.row());
        if (row.hasButton() && !row.busy)
            activate(row.id);
    };
    // The menu key reaches every action of the current row, the link too.
    connect(m_list, &QWidget::customContextMenuRequested, this, &EntityOnlineView::showActions);
    column->addWidget(m_list, 1);
    // Shares the stretch space with the list; refresh() shows one of the two at a time.
    m_empty = new EmptyStatePanel(this);
    workspace::name(m_empty, u"no-matching-releases"_s);
    m_empty->present(u"square.stack"_s, tr("No Matching Releases Loaded"));
    column->addWidget(m_empty, 1);

    auto *footer = new QHBoxLayout;
    m_count = EntityViewParts::caption({}, this);
    workspace::name(m_count, u"entity-online-count"_s);
    footer->addWidget(m_count);
    footer->addStretch(1);
    m_load = new QPushButton(this);
    workspace::name(m_load, u"entity-online-load"_s);
    m_load->setAutoDefault(false);
    connect(m_load, &QPushButton::clicked, this, &EntityOnlineView::load);
    footer->addWidget(m_load);
    column->addLayout(footer);

    connect(m_discovery, &EntityDiscovery::changed, this, &EntityOnlineView::refresh);
    // Marks depend on the owned copies and the wantlist, so a change to either can alter a row's
    // marker or hide the row.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::wantlist)
            refresh();
    });
    // Sets the first texts and visibility. No page is requested until the button is pressed.
    refresh();
}

EntityOnlineView::~EntityOnlineView()
{
    // A paging model passed in outlives the view; its running page is dropped.
    m_discovery->stop();
}

// Hiding the view drops the running load, while the pages that have arrived stay for when it is
// shown again.
void EntityOnlineView::hideEvent(QHideEvent *event)
{
    m_discovery->stop();
    QWidget::hideEvent(event);
}

// Picks the request by mode: editions of the group's master, or releases of the entity. The
// lambdas hold copies and a guarded model pointer, so they do not refer back to this view.
void EntityOnlineView::load()
{
    QPointer<AppModel> model(&m_model);
    if (m_group) {
        const EntityDiscographyEntry master = *m_group;
        m_discovery->load([model, master](qint64 cursor, const Cancellation &cancel, auto done) {
            if (model)
                model->musicData().discoverEntityEditions(master, cursor, cancel, std::move(done));
        });
        return;
    }
    m_discovery->load([model, entity = m_entity](qint64 cursor, const Cancellation &cancel, auto done) {
        if (model)
            model->musicData().discoverEntity(entity, cursor, cancel, std::move(done));
    });
}

// Builds the costly, fixed part of a row once per entry and keeps it in m_made. Mark, marker text
// and busy are set on a copy each time, so the kept row never carries an outdated state.
EntityOnlineRow EntityOnlineView::rowFor(const EntityDiscographyEntry &entry, ReleaseMarks::Mark mark)
{
    auto made = m_made.find(entry.id());
    if (made == m_made.end()) {
        EntityOnlineRow row;
        row.id = entry.id();
        row.master = entry.masterID.has_value();
        const RecordItem record = entry.candidate.makeRecord(QString());
        row.summary = MusicRecordSummary::lines(record);
        row.cover = CoverRequest::of(record, m_model.servicesEnabled());
        row.year = EntityViewParts::yearText(entry.candidate.releaseYear);
        row.role = entry.role;
        row.link = EditionSourceLinks::safeHTTPS(entry.candidate.sourceURL);
        row.linkTitle
            = entry.candidate.source == LookupSource::discogs ? tr("Data provided by Discogs") : tr("MusicBrainz");
        made = m_made.insert(row.id, row);
    }
    EntityOnlineRow row = *made;
    row.mark = mark;
    switch (mark) {
    case ReleaseMarks::Mark::chooseEdition:
        row.marker = tr("Choose Edition");
        break;
    case ReleaseMarks::Mark::owned:
        row.marker = tr("Owned edition");
        break;
    case ReleaseMarks::Mark::wanted:
        row.marker = tr("On Wantlist");
        break;
    case ReleaseMarks::Mark::addable:
        row.marker = tr("Wantlist");
        break;
    }
    row.busy = m_adding.contains(row.id);
    return row;
}

// Rebuilds all rows from the current state, so callers need not say what changed. It serves new
// pages, model changes, the checkbox and the start and end of an add alike.
void EntityOnlineView::refresh()
{
    const EntityDiscovery &discovery = *m_discovery;
    ReleaseMarks marks(m_model.scan().ownedCopies(), m_model.wantlist());
    QList<EntityOnlineRow> rows;
    rows.reserve(discovery.entries().size());
    for (const EntityDiscographyEntry &entry : discovery.entries()) {
        const ReleaseMarks::Mark mark = marks.mark(entry);
        // Album groups are never owned, so never hidden.
        if (m_missingOnly->isChecked() && mark == ReleaseMarks::Mark::owned)
            continue;
        rows.append(rowFor(entry, mark));
    }
    // A new page only adds rows at the end: the list lays out those alone.
    m_rows->setRows(std::move(rows));
    // Before the first page arrives the list stays visible, though empty. Afterwards the panel
    // also appears when entries were loaded but all of them are hidden as owned.
    const bool empty = m_rows->rowCount() == 0 && discovery.isStarted();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_error->setText(discovery.error().value_or(QString()));
    m_error->setVisible(discovery.error().has_value());
    m_progress->setVisible(discovery.isLoading());
    // Counts loaded entries, not visible rows: with 50 loaded and 8 hidden as owned, the text says
    // 50 above a list of 42.
    const qsizetype count = discovery.entries().size();
    m_count->setText(count == 1 ? tr("1 source entry loaded") : tr("%1 source entries loaded").arg(count));
    // An error takes precedence, so a failure on a later page offers Retry rather than Load More.
    // load() clears the error when it starts, which changes the label back.
    m_load->setText(discovery.error() ? tr("Retry")
            : discovery.isStarted()   ? tr("Load More")
                                      : tr("Browse Source Releases"));
    // Also disabled after the last page, when no next cursor is left.
    m_load->setEnabled(!discovery.isLoading() && discovery.next().has_value());
}

// Ids in the order shown; entries hidden as owned are left out.
QStringList EntityOnlineView::shownEntries() const
{
    QStringList ids;
    for (const EntityOnlineRow &row : m_rows->rows())
        ids.append(row.id);
    return ids;
}

// Empty for an entry that is not among the shown rows, including one hidden as owned.
QString EntityOnlineView::marker(const QString &entryID) const
{
    const int row = m_rows->rowOf(entryID);
    return row < 0 ? QString() : m_rows->row(row).marker;
}

// In the list's viewport coordinates, from the same geometry() that painting and clicks use. Empty
// when the row is not shown or has a status line instead of a button.
QRect EntityOnlineView::markerRect(const QString &entryID) const
{
    const int row = m_rows->rowOf(entryID);
    if (row < 0 || !m_rows->row(row).hasButton())
        return {};
    return m_delegate->geometry(m_list->visualRect(m_rows->index(row)), m_rows->row(row), m_list->font()).marker;
}

bool EntityOnlineView::isMarkerEnabled(const QString &entryID) const
{
    const int row = m_rows->rowOf(entryID);
    return row >= 0 && m_rows->row(row).hasButton() && !m_rows->row(row).busy;
}

void EntityOnlineView::showActions(const QPoint &at)
{
    // The position may miss every row, as it can when the menu is opened from the keyboard; the
    // current row is used then.
    const QModelIndex index = m_list->indexAt(at).isValid() ? m_list->indexAt(at) : m_list->currentIndex();
    if (!index.isValid())
        return;
    // Copied, not referenced: the event loop runs while the menu is open, and a refresh in that
    // time may replace the model's rows.
    const EntityOnlineRow row = m_rows->row(index.row());
    QMenu menu(this);
    if (row.hasButton()) {
        QAction *marker = menu.addAction(row.marker, this, [this, id = row.id] { activate(id); });
        marker->setEnabled(!row.busy);
    }
    if (row.link)
        menu.addAction(row.linkTitle, this, [url = *row.link] { workspace::openLink(url); });
    if (!menu.isEmpty())
        menu.exec(
            m_list->viewport()->mapToGlobal(m_list->indexAt(at).isValid() ? at : m_list->visualRect(index).center()));
}

EntityOnlineView *EntityOnlineView::editionsView() const
{
    // The cast holds because chooseEdition() stores an EditionsSheet here. Null while no sheet is
    // open.
    auto *sheet = static_cast<EditionsSheet *>(m_editions.data());
    return sheet ? sheet->view : nullptr;
}

// Searches the loaded entries, not the shown rows, since the entry carries the candidate and
// master id that the next step needs. An entry with a master id stands for a group and opens its
// editions; any other is added directly. An unknown id does nothing.
void EntityOnlineView::activate(const QString &entryID)
{
    for (const EntityDiscographyEntry &entry : m_discovery->entries()) {
        if (entry.id() != entryID)
            continue;
        if (entry.masterID)
            chooseEdition(entry);
        else
            addToWantlist(entry);
        return;
    }
}

void EntityOnlineView::addToWantlist(const EntityDiscographyEntry &entry)
{
    // One add per row at a time: a second click would only be refused.
    if (m_adding.contains(entry.id()))
        return;
    // Entered before the request starts, so the refresh shows the button disabled and an answer
    // that comes at once finds the id to remove.
    m_adding.insert(entry.id());
    refresh();
    QPointer<EntityOnlineView> self(this);
    // The result is not looked at: success or failure, the row stops being busy, and its mark is
    // read afresh from the wantlist. The view may be gone by then, hence the guarded pointer.
    m_model.wantlistActions().addWantedCandidate(entry.candidate, false, [self, id = entry.id()](bool) {
        if (!self)
            return;
        self->m_adding.remove(id);
        self->refresh();
    });
}

void EntityOnlineView::chooseEdition(const EntityDiscographyEntry &entry)
{
    // One sheet at a time: a further request is ignored while one is still there.
    if (m_editions)
        return;
    auto *sheet = new EditionsSheet(m_model, m_entity, entry, this);
    m_editions = sheet;
    // open() returns at once, so this view goes on updating beneath the sheet.
    sheet->open();
}

} // namespace sleevebox
