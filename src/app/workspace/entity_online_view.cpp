#include "app/workspace/entity_online_view.h"

#include "app/model/app_model.h"
#include "app/model/entity_discovery.h"
#include "app/model/music_data_actions.h"
#include "app/model/owned_copies.h"
#include "app/model/release_marks.h"
#include "app/model/scan_session.h"
#include "app/model/wantlist_actions.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/workspace_status_line.h"
#include "app/workspace/connected_tab.h"
#include "app/workspace/entity_view_parts.h"
#include "app/workspace/workspace_widgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

struct EntityOnlineView::Row {
    QWidget *widget = nullptr;
    QPushButton *button = nullptr; // "Choose Edition" or "Wantlist"
    QLabel *status = nullptr; // "Owned edition" or "On Wantlist"
    QString marker;
};

namespace {

constexpr int kRowsPerTurn = 8;

// The editions of one master, as a sheet over the list that opened it.
class EditionsSheet : public QDialog {
public:
    EditionsSheet(AppModel &model, const MusicEntity &entity, const EntityDiscographyEntry &master, QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(u"entity-editions"_s);
        setWindowTitle(master.candidate.title);
        setWindowModality(Qt::WindowModal);
        setAttribute(Qt::WA_DeleteOnClose);
        setFixedSize(900, 680);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        view = new EntityOnlineView(model, entity, master, nullptr, this);
        column->addWidget(view);
    }
    EntityOnlineView *view = nullptr;
};

} // namespace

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

    if (m_group) {
        auto *header = new QHBoxLayout;
        QLabel *title = workspace::plainLabel(m_group->candidate.title, this);
        EntityViewParts::makeTitle(title);
        header->addWidget(title, 1);
        auto *done = new QPushButton(tr("Done"), this);
        workspace::name(done, u"entity-editions-done"_s);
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

    m_list = workspace::rowList(this, m_rows, 16, 0);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_rows->addStretch(1);
    m_blocks = std::make_unique<workspace::RowBlocks>(m_rows);
    column->addWidget(m_list, 1);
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
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::wantlist)
            refresh();
    });
    refresh();
}

EntityOnlineView::~EntityOnlineView()
{
    // A paging model passed in outlives the view; its running page is dropped.
    m_discovery->stop();
    qDeleteAll(m_rowByID);
}

void EntityOnlineView::hideEvent(QHideEvent *event)
{
    m_discovery->stop();
    QWidget::hideEvent(event);
}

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

EntityOnlineView::Row &EntityOnlineView::rowFor(const EntityDiscographyEntry &entry)
{
    if (Row *row = m_rowByID.value(entry.id()))
        return *row;
    auto *row = new Row;
    m_rowByID.insert(entry.id(), row);
    row->widget = new QWidget;
    row->widget->setObjectName(u"entity-row"_s);
    row->widget->setProperty("entryID", entry.id());
    auto *outer = new QVBoxLayout(row->widget);
    outer->setContentsMargins(0, 12, 0, 0);
    outer->setSpacing(12);
    auto *line = new QHBoxLayout;
    line->setSpacing(16);
    line->addWidget(new MusicRecordSummary(m_model, entry.candidate.makeRecord(QString()), row->widget), 1);
    auto *facts = new QWidget(row->widget);
    facts->setFixedWidth(210);
    auto *side = new QVBoxLayout(facts);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(6);
    QLabel *year = EntityViewParts::yearLabel(entry.candidate.releaseYear, facts);
    side->addWidget(year, 0, Qt::AlignRight);
    if (!entry.role.isEmpty())
        side->addWidget(EntityViewParts::caption(entry.role, facts), 0, Qt::AlignRight);
    row->button = new QPushButton(facts);
    row->button->setAutoDefault(false);
    const QString id = entry.id();
    connect(row->button, &QPushButton::clicked, this, [this, id] { activate(id); });
    side->addWidget(row->button, 0, Qt::AlignRight);
    row->status = workspace::plainLabel({}, facts);
    side->addWidget(row->status, 0, Qt::AlignRight);
    if (QPushButton *link = EntityViewParts::link(
            entry.candidate.source == LookupSource::discogs ? tr("Data provided by Discogs") : tr("MusicBrainz"),
            entry.candidate.sourceURL, facts))
        side->addWidget(link, 0, Qt::AlignRight);
    side->addStretch(1);
    line->addWidget(facts, 0, Qt::AlignTop);
    outer->addLayout(line);
    outer->addWidget(EntityViewParts::divider(row->widget));
    // Entries only ever arrive at the end, so rows keep the entries' order.
    m_blocks->append(row->widget);
    return *row;
}

void EntityOnlineView::updateRow(Row &row, const EntityDiscographyEntry &entry, ReleaseMarks::Mark mark)
{
    QString marker;
    switch (mark) {
    case ReleaseMarks::Mark::chooseEdition:
        marker = tr("Choose Edition");
        break;
    case ReleaseMarks::Mark::owned:
        marker = tr("Owned edition");
        break;
    case ReleaseMarks::Mark::wanted:
        marker = tr("On Wantlist");
        break;
    case ReleaseMarks::Mark::addable:
        marker = tr("Wantlist");
        break;
    }
    const bool button = mark == ReleaseMarks::Mark::chooseEdition || mark == ReleaseMarks::Mark::addable;
    row.button->setVisible(button);
    row.status->setVisible(!button);
    row.button->setEnabled(!m_adding.contains(entry.id()));
    if (row.marker == marker)
        return;
    row.marker = marker;
    if (button) {
        row.button->setText(marker);
        workspace::name(row.button, entry.masterID ? u"entity-choose-edition"_s : u"entity-wantlist"_s);
        row.button->setIcon(entry.masterID ? QIcon() : symbolIcon(u"heart.badge.plus"));
    } else {
        const bool owned = mark == ReleaseMarks::Mark::owned;
        row.status->setText(marker);
        workspace::name(row.status, owned ? u"entity-owned-marker"_s : u"entity-wanted-marker"_s);
        // Owned reads green, as the name search shows it.
        row.status->setStyleSheet(owned ? u"color: #2e7d32;"_s : QString());
    }
}

void EntityOnlineView::refresh()
{
    const EntityDiscovery &discovery = *m_discovery;
    ReleaseMarks marks(m_model.scan().ownedCopies(), m_model.wantlist());
    qsizetype shown = 0;
    // A few new rows per turn of the event loop, so a page never holds it up
    // for a whole frame; the rest follow on the next turns.
    int budget = kRowsPerTurn;
    for (const EntityDiscographyEntry &entry : discovery.entries()) {
        const ReleaseMarks::Mark mark = marks.mark(entry);
        // Album groups are never owned, so never hidden.
        const bool hidden = m_missingOnly->isChecked() && mark == ReleaseMarks::Mark::owned;
        if (!hidden)
            ++shown;
        Row *row = m_rowByID.value(entry.id());
        if (!row) {
            if (budget == 0)
                continue;
            --budget;
            row = &rowFor(entry);
        }
        row->widget->setVisible(!hidden);
        if (!hidden)
            updateRow(*row, entry, mark);
    }
    m_building = m_rowByID.size() < discovery.entries().size();
    if (m_building && !m_buildScheduled) {
        m_buildScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_buildScheduled = false;
            refresh();
        });
    }
    const bool empty = shown == 0 && discovery.isStarted();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    m_error->setText(discovery.error().value_or(QString()));
    m_error->setVisible(discovery.error().has_value());
    m_progress->setVisible(discovery.isLoading());
    const qsizetype count = discovery.entries().size();
    m_count->setText(count == 1 ? tr("1 source entry loaded") : tr("%1 source entries loaded").arg(count));
    m_load->setText(discovery.error() ? tr("Retry")
            : discovery.isStarted()   ? tr("Load More")
                                      : tr("Browse Source Releases"));
    m_load->setEnabled(!discovery.isLoading() && discovery.next().has_value());
}

QStringList EntityOnlineView::shownEntries() const
{
    QStringList ids;
    for (const EntityDiscographyEntry &entry : m_discovery->entries()) {
        const Row *row = m_rowByID.value(entry.id());
        if (row && !row->widget->isHidden())
            ids.append(entry.id());
    }
    return ids;
}

QString EntityOnlineView::marker(const QString &entryID) const
{
    const Row *row = m_rowByID.value(entryID);
    return row && !row->widget->isHidden() ? row->marker : QString();
}

QPushButton *EntityOnlineView::markerButton(const QString &entryID) const
{
    const Row *row = m_rowByID.value(entryID);
    return row && !row->button->isHidden() ? row->button : nullptr;
}

EntityOnlineView *EntityOnlineView::editionsView() const
{
    auto *sheet = static_cast<EditionsSheet *>(m_editions.data());
    return sheet ? sheet->view : nullptr;
}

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
    m_adding.insert(entry.id());
    refresh();
    QPointer<EntityOnlineView> self(this);
    m_model.wantlistActions().addWantedCandidate(entry.candidate, false, [self, id = entry.id()](bool) {
        if (!self)
            return;
        self->m_adding.remove(id);
        self->refresh();
    });
}

void EntityOnlineView::chooseEdition(const EntityDiscographyEntry &entry)
{
    if (m_editions)
        return;
    auto *sheet = new EditionsSheet(m_model, m_entity, entry, this);
    m_editions = sheet;
    sheet->open();
}

} // namespace sleevebox
