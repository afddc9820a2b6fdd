/*
 * Builds two window-modal dialogs over the app model: a list of the identities linked to one copy,
 * and the page of one such identity. A click on a row in the first runs select(), which opens the
 * second; a button there opens a record sheet in turn. Both rebuild their rows from the model when
 * its records change. Each tracks its child window in a QPointer, which blocks a second child
 * until the first is deleted. The page keeps its owned list for its whole life but creates and
 * deletes the online list on demand.
 */
#include "app/workspace/music_entity_view.h"

#include "app/model/app_model.h"
#include "app/widgets/candidate_row.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_widgets.h"
#include "app/workspace/entity_online_view.h"
#include "app/workspace/entity_view_parts.h"
#include "app/workspace/record_workspace_sheet.h"
#include "core/model/connected_record.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Stands between short facts on one line, such as a source name and its ID. Plain concatenation
// keeps it even beside an empty part.
const QString kSeparator = u" \u00B7 "_s;

} // namespace

MusicEntityDirectoryView::MusicEntityDirectoryView(AppModel &model, const RecordItem &record, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_record(record)
{
    setObjectName(u"music-entity-directory"_s);
    setWindowTitle(tr("Artists & Labels"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(600, 480);
    resize(700, 520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto *header = new QHBoxLayout;
    QLabel *title = workspace::plainLabel(tr("Artists & Labels"), this);
    EntityViewParts::makeTitle(title);
    header->addWidget(title, 1);
    auto *done = new QPushButton(tr("Done"), this);
    workspace::name(done, u"entity-directory-done"_s);
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);
    column->addWidget(workspace::secondaryLabel(record.title(), this));

    // The panel and the list below share the same stretch in the column. refresh() shows exactly
    // one of them, so whichever is visible fills the space under the header.
    m_empty = new EmptyStatePanel(this);
    workspace::name(m_empty, u"no-linked-identities"_s);
    m_empty->present(u"person.crop.rectangle"_s, tr("No Linked Identities"),
        tr("Preview source metadata in Tracks & Connections to retrieve artist and label IDs."));
    column->addWidget(m_empty, 1);
    // rowList() supplies m_rows, the layout that takes the rows, so this has to come before the
    // first refresh(), which reads it.
    auto *scroll = workspace::rowList(this, m_rows, 0, 0);
    m_list = scroll;
    column->addWidget(scroll, 1);

    // The directory is the connection's context object, so the lambda is disconnected when the
    // dialog is destroyed. Other model members cannot alter the links and are ignored.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

// Recomputes the identities from the current copy and rebuilds the rows only if they differ from
// those shown, so an unrelated change to the library leaves the existing row widgets alone.
void MusicEntityDirectoryView::refresh()
{
    // The copy as the library holds it now, or as opened once it is gone.
    const RecordItem *current = &m_record;
    // m_record is a copy taken on opening and does not follow edits, so the live record is looked
    // up by its ID.
    for (const RecordItem &record : m_model.records()) {
        if (record.id() == m_record.id()) {
            current = &record;
            break;
        }
    }
    const QList<MusicEntity> identities = MusicEntity::linked(*current);
    // An equal list counts as shown only if rows were built or none are needed. Going from two
    // identities to the same two returns early, since the layout then holds two rows and a
    // stretch, three items in all.
    const bool same = identities == m_identities && (m_rows->count() > 0 || identities.isEmpty());
    m_identities = identities;
    // Visibility is set before the early return: a first run without identities is already "same"
    // as the empty member, yet still has to show the panel.
    m_empty->setVisible(m_identities.isEmpty());
    m_list->setVisible(!m_identities.isEmpty());
    if (same)
        return;
    workspace::clearLayout(m_rows);
    for (const MusicEntity &entity : std::as_const(m_identities)) {
        auto *row = new QPushButton;
        row->setObjectName(u"entity-row"_s);
        row->setAccessibleName(entity.name());
        // The object name is the same for all rows; this property tells them apart.
        row->setProperty("entityID", entity.id());
        row->setFlat(true);
        row->setAutoDefault(false);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(6, 6, 6, 6);
        auto *icon = new QLabel(row);
        icon->setPixmap(symbolIcon(entity.kind() == MusicEntity::Kind::artist ? u"person" : u"tag").pixmap(16, 16));
        line->addWidget(icon);
        line->addWidget(workspace::plainLabel(entity.name(), row), 1);
        line->addWidget(EntityViewParts::caption(sourceDisplayName(entity.source()) + kSeparator + entity.sourceID(), row));
        auto *chevron = new QLabel(row);
        chevron->setPixmap(symbolIcon(u"chevron.right").pixmap(12, 12));
        line->addWidget(chevron);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so the height is set by hand. The extra 12 pixels equal the 6 pixel margins
        // above and below.
        row->setMinimumHeight(row->sizeHint().height() + 12);
        // The lambda holds its own copy of the entity, so it does not depend on m_identities,
        // which a later refresh() replaces.
        connect(row, &QPushButton::clicked, this, [this, entity] { select(entity); });
        m_rows->addWidget(row);
    }
    // Takes up the spare height so that the rows stay at the top.
    m_rows->addStretch(1);
}

void MusicEntityDirectoryView::select(const MusicEntity &entity)
{
    // One page at a time. The page deletes itself on closing, which resets m_page and lets the
    // next click through.
    if (m_page)
        return;
    auto *page = new MusicEntityView(m_model, entity, this);
    page->setAttribute(Qt::WA_DeleteOnClose);
    m_page = page;
    // open() returns at once, so the directory keeps following the model while the page is up.
    page->open();
}

MusicEntityView::MusicEntityView(AppModel &model, const MusicEntity &entity, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_entity(entity)
{
    setObjectName(u"music-entity-page"_s);
    setWindowTitle(entity.name());
    setWindowModality(Qt::WindowModal);
    setMinimumSize(800, 600);
    resize(940, 720);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *names = new QVBoxLayout;
    names->setSpacing(6);
    QLabel *title = workspace::plainLabel(entity.name(), this);
    EntityViewParts::makeTitle(title);
    names->addWidget(title);
    const QString kind = entity.kind() == MusicEntity::Kind::artist ? tr("Artist") : tr("Label");
    QLabel *facts = workspace::secondaryLabel(kind + kSeparator + sourceDisplayName(entity.source()) + kSeparator
            + entity.sourceID(),
        this);
    workspace::name(facts, u"entity-facts"_s);
    names->addWidget(facts);
    // link() may return null, in which case the header simply has no link line.
    if (QPushButton *link = EntityViewParts::link(entity.source() == LookupSource::discogs
                ? tr("Data provided by Discogs")
                : tr("View on MusicBrainz"),
            entity.sourceURL(), this)) {
        link->setStyleSheet(u"text-align: left; color: palette(link); padding: 0;"_s);
        names->addWidget(link, 0, Qt::AlignLeft);
    }
    header->addLayout(names, 1);
    auto *done = new QPushButton(tr("Done"), this);
    workspace::name(done, u"entity-page-done"_s);
    done->setAutoDefault(false);
    // Escape rejects the dialog: Done is the cancel action.
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(done, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(EntityViewParts::divider(this));

    auto *segments = new QHBoxLayout;
    segments->setContentsMargins(20, 20, 20, 20);
    segments->setSpacing(0);
    // A button group is exclusive by default: checking one segment unchecks the other. The toggled
    // signal of the online segment therefore reports both directions, true on entering and false
    // on leaving, and one connection is enough.
    auto *group = new QButtonGroup(this);
    m_ownedSegment = new QPushButton(tr("Owned Records"), this);
    m_onlineSegment = new QPushButton(tr("Discover Online"), this);
    workspace::name(m_ownedSegment, u"Owned Records"_s);
    workspace::name(m_onlineSegment, u"Discover Online"_s);
    for (QPushButton *segment : { m_ownedSegment, m_onlineSegment }) {
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setFixedWidth(180);
        group->addButton(segment);
        segments->addWidget(segment);
    }
    m_ownedSegment->setChecked(true);
    segments->addStretch(1);
    column->addLayout(segments);
    connect(m_onlineSegment, &QPushButton::toggled, this, &MusicEntityView::setOnline);

    // The stack starts with the owned page alone; setOnline() adds the second page when it is
    // wanted.
    m_content = new QStackedWidget(this);
    m_ownedPage = new QWidget(m_content);
    auto *owned = new QVBoxLayout(m_ownedPage);
    owned->setContentsMargins(0, 0, 0, 0);
    auto *summary = new QHBoxLayout;
    summary->setContentsMargins(20, 0, 20, 0);
    m_count = workspace::secondaryLabel({}, m_ownedPage);
    workspace::name(m_count, u"entity-owned-count"_s);
    summary->addWidget(m_count);
    summary->addStretch(1);
    summary->addWidget(EntityViewParts::caption(tr("Matched by source ID"), m_ownedPage));
    owned->addLayout(summary);
    m_noneOwned = new EmptyStatePanel(m_ownedPage);
    workspace::name(m_noneOwned, u"no-owned-records"_s);
    m_noneOwned->present(u"square.stack"_s, tr("No Owned Records Linked"));
    owned->addWidget(m_noneOwned, 1);
    auto *scroll = workspace::rowList(m_ownedPage, m_ownedRows, 16, 0);
    // With the bar always present, the rows keep the same width whether or not they overflow.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->widget()->layout()->setContentsMargins(20, 20, 20, 20);
    m_ownedList = scroll;
    owned->addWidget(scroll, 1);
    m_content->addWidget(m_ownedPage);
    column->addWidget(m_content, 1);

    // This runs whichever side is showing, so the owned page is already up to date when the user
    // switches back to it.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refreshOwned();
    });
    refreshOwned();
}

void MusicEntityView::setOnline(bool online)
{
    // There is no separate mode flag: a non-null m_online means online. Asking for the side
    // already shown changes nothing, and in particular does not reload the online list.
    if (online == isOnline())
        return;
    if (m_onlineSegment->isChecked() != online)
        (online ? m_onlineSegment : m_ownedSegment)->setChecked(true);
    if (online) {
        // Each switch starts a fresh, unloaded list.
        m_online = new EntityOnlineView(m_model, m_entity, std::nullopt, nullptr, m_content);
        m_content->addWidget(m_online);
        m_content->setCurrentWidget(m_online);
        return;
    }
    // The owned page is made current first, so the stack never has to pick a replacement for a
    // deleted current page. Deleting the view also takes it out of the stack and clears the
    // QPointer, which turns isOnline() false.
    m_content->setCurrentWidget(m_ownedPage);
    // Removing the list stops its running page.
    delete m_online.data();
}

// Asks the entity which of the model's records belong to it, then rebuilds every row. Unlike the
// directory's refresh(), it does not compare with the previous list, because a row also shows
// record details that may have changed.
void MusicEntityView::refreshOwned()
{
    const QList<ConnectedRecord> owned = m_entity.owned(m_model.records());
    const qsizetype count = owned.size();
    // Only exactly one copy takes the singular; zero reads "0 owned copies".
    m_count->setText(count == 1 ? tr("1 owned copy") : tr("%1 owned copies").arg(count));
    m_noneOwned->setVisible(owned.isEmpty());
    m_ownedList->setVisible(!owned.isEmpty());
    workspace::clearLayout(m_ownedRows);
    // Cleared along with the rows and filled in the same loop, so ownedShown() matches the rows in
    // number and order.
    m_ownedShown.clear();
    for (const ConnectedRecord &connected : owned) {
        m_ownedShown.append(connected.record.id());
        auto *row = new QWidget;
        row->setObjectName(u"owned-row"_s);
        auto *outer = new QVBoxLayout(row);
        outer->setContentsMargins(0, 12, 0, 0);
        outer->setSpacing(12);
        auto *line = new QHBoxLayout;
        line->setSpacing(16);
        line->addWidget(new MusicRecordSummary(m_model, connected.record, row), 1, Qt::AlignTop);
        auto *facts = new QWidget(row);
        // The fixed width lines up the facts of different rows, whatever the length of their text.
        facts->setFixedWidth(230);
        auto *side = new QVBoxLayout(facts);
        side->setContentsMargins(0, 0, 0, 0);
        side->setSpacing(6);
        QLabel *year = EntityViewParts::yearLabel(connected.record.releaseYear(), facts);
        side->addWidget(year, 0, Qt::AlignRight);
        // Two reasons appear on one line with the middle dot between them.
        side->addWidget(EntityViewParts::caption(connected.reasons.join(kSeparator), facts), 0, Qt::AlignRight);
        side->addWidget(EntityViewParts::caption(connected.record.catalogNumber(), facts), 0, Qt::AlignRight);
        line->addWidget(facts, 0, Qt::AlignTop);
        QToolButton *details = workspace::symbolButton(u"doc.text.magnifyingglass"_s, tr("Record Details"), row);
        details->setObjectName(u"record-details"_s);
        details->setAccessibleName(tr("Details for %1").arg(connected.record.title()));
        // The record is captured by value, as the list it comes from is local to this method and
        // gone by the time of a click.
        connect(details, &QToolButton::clicked, this, [this, record = connected.record] { showDetails(record); });
        line->addWidget(details, 0, Qt::AlignTop);
        outer->addLayout(line);
        outer->addWidget(EntityViewParts::divider(row));
        m_ownedRows->addWidget(row);
    }
    m_ownedRows->addStretch(1);
}

QList<QUuid> MusicEntityView::ownedShown() const
{
    return m_ownedShown;
}

void MusicEntityView::showDetails(const RecordItem &record)
{
    // A second request while a sheet exists is ignored, even for another record. The sheet deletes
    // itself on closing, and m_detail then resets.
    if (m_detail)
        return;
    auto *sheet = new RecordWorkspaceSheet(m_model, { record, RecordWorkspaceTab::details }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_detail = sheet;
    sheet->open();
}

} // namespace sleevebox
