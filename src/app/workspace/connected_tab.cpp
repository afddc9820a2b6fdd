/*
 * Lists the records connected to the current one and lets the user narrow them to one contributor.
 * The constructor builds the fixed parts once; refresh() then reads the shared state anew: the
 * credited names for the menu, the connected records and whether the draft was edited. It rebuilds
 * the rows only when a text key made from them has changed. The tab opens nothing itself: its
 * buttons emit signals, and a chosen contributor is written back to the state.
 */
#include "app/workspace/connected_tab.h"

#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "app/widgets/menu_field.h"
#include "app/workspace/record_workspace_state.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/workspace_widgets.h"
#include "core/model/music_connections.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace sleevebox {

ConnectedTab::ConnectedTab(RecordWorkspaceState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    workspace::name(this, u"connected-tab"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    QLabel *title = workspace::plainLabel(tr("In Your Collection"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch(1);
    auto *entities = new QPushButton(tr("Artists && Labels"), this); // "&&" is a plain "&"
    workspace::name(entities, u"Artists & Labels"_s);
    connect(entities, &QPushButton::clicked, this, &ConnectedTab::showEntities);
    header->addWidget(entities);
    auto *discover = new QPushButton(symbolIcon(u"globe"_s), tr("Discover Online"), this);
    workspace::name(discover, u"Discover Online"_s);
    connect(discover, &QPushButton::clicked, this, &ConnectedTab::showDiscovery);
    header->addWidget(discover);
    column->addLayout(header);
    auto *filterRow = new QHBoxLayout;
    m_filter = new FullWidthMenu(this);
    workspace::name(m_filter, u"Contributor"_s);
    m_filter->setMaximumWidth(400);
    filterRow->addWidget(m_filter, 1);
    filterRow->addStretch(1);
    column->addLayout(filterRow);
    m_none = workspace::banner(tr("No Connected Records"), u"no-connected-records"_s, this);
    column->addWidget(m_none);
    m_scroll = workspace::rowList(this, m_rows, 8, 0);
    column->addWidget(m_scroll, 1);
    // Comes last, because refresh() uses the menu, the banner and the row column made above.
    refresh();
}

void ConnectedTab::refresh()
{
    const RecordItem current = m_state.current();
    const QString filter = m_state.creditFilter();

    QStringList names;
    for (const MusicCredit &credit : current.music().allCredits())
        names.append(credit.name);
    names = TagNormalizer::normalized(names);
    std::sort(names.begin(), names.end()); // plain character order, as the menu asks
    // The empty value stands for no filter, matching the isEmpty() tests on `filter` below.
    QList<MenuField<QString>::Option> choices { { tr("All connections"), QString() } };
    for (const QString &name : std::as_const(names))
        choices.append({ name, name });
    MenuField<QString>(m_filter).update(tr("Contributor"), filter.isEmpty() ? tr("All connections") : filter, filter,
        choices, [this](const QString &value) { m_state.setCreditFilter(value); });

    QList<ConnectedRecord> connected = MusicConnections::records(current, m_state.model().records());
    if (!filter.isEmpty()) {
        // Whole reasons are compared, not parts of them: the filter "Trio" keeps a record with the
        // reason "Trio" or "Name (unverified): Trio", but not one with only "Trio Nova". The
        // prefix has to be spelled exactly as in the reasons.
        connected.removeIf([&](const ConnectedRecord &c) {
            return !c.reasons.contains(filter) && !c.reasons.contains(u"Name (unverified): "_s + filter);
        });
    }
    const bool draftEdited = m_state.draft() != m_state.original().music();
    // The key opens with the draft's state because that decides whether the row buttons are
    // enabled; without it, a first edit would leave the old buttons clickable. It also makes the
    // key differ from the empty m_shown, so the first refresh builds the rows.
    QString shown = draftEdited ? u"edited\n"_s : u"clean\n"_s;
    for (const ConnectedRecord &c : std::as_const(connected))
        shown += Text::uuidString(c.id()) + c.record.title() + c.reasons.join(u'|') + u'\n';
    m_none->setVisible(connected.isEmpty());
    // An unchanged list keeps its widgets. A row input that is not part of the key does not cause
    // a rebuild.
    if (shown == m_shown)
        return;
    m_shown = shown;
    workspace::clearLayout(m_rows);
    for (const ConnectedRecord &c : std::as_const(connected)) {
        auto *box = new QWidget;
        auto *outer = new QVBoxLayout(box);
        outer->setContentsMargins(0, 10, 0, 0);
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new MusicRecordSummary(m_state.model(), c.record, box), 1);
        QLabel *reasons = workspace::secondaryLabel(c.reasons.join(u" · "_s), box);
        reasons->setFixedWidth(220);
        reasons->setWordWrap(true);
        row->addWidget(reasons);
        QToolButton *open = workspace::symbolButton(u"arrow.right"_s, tr("Show record"), box);
        open->setAccessibleName(tr("Show %1").arg(c.record.title()));
        // symbolButton() has named each arrow alike; the title tells them apart for assistive
        // tools.
        open->setEnabled(!draftEdited);
        // The id is captured by value, as `c` belongs to a list that ends with this call.
        connect(open, &QToolButton::clicked, this, [this, id = c.id()] { Q_EMIT openRecord(id); });
        row->addWidget(open);
        outer->addLayout(row);
        outer->addSpacing(10);
        auto *line = new QFrame(box);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        outer->addWidget(line);
        m_rows->addWidget(box);
    }
    // Keeps a short list at the top; clearLayout() took the previous stretch out with the rows.
    m_rows->addStretch(1);
}

} // namespace sleevebox
