/*
 * Shows the Play Next queue and turns its buttons into queue changes. refresh starts a read, and
 * showQueue draws the answer unless a newer read has begun. The row buttons do not edit the list
 * on screen: move and remove take the model's current order of ids, change it and hand the whole
 * order back. No button handler redraws the rows itself; that follows from the model's change
 * signal for records or loans.
 */
#include "app/listening/play_next_tab.h"

#include "app/browser/browse_state.h"
#include "app/listening/listening_actions.h"
#include "app/listening/listening_rows.h"
#include "app/model/app_model.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/symbol_icons.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

PlayNextTab::PlayNextTab(AppModel &model, OpenListeningSheet openSheet, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_openSheet(std::move(openSheet))
{
    setObjectName(u"play-next-tab"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 12, 16, 0);
    auto *header = new QHBoxLayout;
    m_count = SalesUi::named(SalesUi::secondary(QString(), this, false), u"play-next-count"_s);
    header->addWidget(m_count);
    header->addStretch(1);
    m_add = SalesUi::named(new QPushButton(symbolIcon(u"plus"_s), tr("Add Selected Record"), this),
        u"play-next-add-selected"_s, tr("Add Selected Record"));
    connect(m_add, &QPushButton::clicked, this, &PlayNextTab::addSelected);
    header->addWidget(m_add);
    stack->addLayout(header);
    m_rows = new ListeningRows(u"play-next-rows"_s, this);
    m_rows->setEmptyState(u"music.note.list"_s, tr("Nothing Queued"));
    stack->addWidget(m_rows, 1);

    // Loans matter as well as records, because each row carries an on-loan mark.
    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [shown](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::loans)
            shown->request();
    });
    // A new selection changes only the button, never the queue.
    auto *selection = new ShownRefresh(this, [this] { refreshAdd(); });
    connect(&m_model.browse(), &BrowseState::changed, this, [selection](BrowseState::Member member) {
        if (member == BrowseState::Member::selectedRecordID || member == BrowseState::Member::selectedRecordIDs)
            selection->request();
    });
    refresh();
}

void PlayNextTab::refresh()
{
    refreshAdd();
    // Each callback keeps the number it started with. If reads 1 and 2 overlap and 1 lands last,
    // it finds m_read at 2 and is ignored, so an older queue cannot replace a newer one.
    const quint64 read = ++m_read;
    // Set before the call, so a callback that runs inside readQueue can clear it; set afterwards,
    // the flag would stay on with no read left to clear it.
    m_reading = true;
    m_model.listening().readQueue(this, [this, read](const QList<RecordItem> &queue) {
        if (read != m_read)
            return;
        m_reading = false;
        showQueue(queue);
    });
    // Only for the first read. Later reads leave the previous rows and count in place until the
    // new queue arrives.
    if (m_reading && !m_shownOnce) {
        // Neither a count nor "Nothing Queued" before the queue is known.
        m_count->setText(u"\u2026"_s);
        m_rows->present(0, {}, false);
    }
}

void PlayNextTab::refreshAdd()
{
    const std::optional<RecordItem> selected = m_model.browse().selectedRecord();
    // Without a selection the button is hidden. With one it is shown, but disabled when the copy
    // already has a queue position or is not in active storage; only the storage case gets a
    // tooltip.
    m_add->setVisible(selected.has_value());
    const bool stored = selected && selected->storageStatus() != RecordStorageStatus::active;
    // A stored copy cannot join the queue, so the button says so rather than doing nothing.
    m_add->setEnabled(selected && !selected->playNextOrder() && !stored);
    m_add->setToolTip(stored ? tr("Copies in storage cannot be added to Play Next. Move the copy to the active "
                                  "collection first.")
                             : QString());
}

void PlayNextTab::showQueue(const QList<RecordItem> &queue)
{
    // Replaced before the rows are presented, since the build callback reads m_shown by index,
    // also later when scrolling builds more rows.
    m_shown = queue;
    m_shownOnce = true;
    m_count->setText(QString::number(m_shown.size()) + tr(" copies queued"));
    // Copied into the callback, so rows built on a later scroll use the same loans as the first
    // page.
    const QSet<QUuid> lent = m_model.listening().lentRecordIDs();
    m_rows->present(m_shown.size(), [this, lent](qsizetype index, QWidget *parent) {
        QWidget *built = row(index, parent);
        // row() makes the mark for every copy under this object name; it is only shown or hidden
        // here.
        built->findChild<QWidget *>(u"play-next-on-loan"_s)->setVisible(lent.contains(m_shown.at(index).id()));
        return built;
    });
}

QWidget *PlayNextTab::row(qsizetype index, QWidget *parent)
{
    const RecordItem record = m_shown.at(index);
    // The handlers below hold the id, not the index, because the queue may have changed by the
    // time a button is clicked.
    const QUuid id = record.id();
    auto *line = new QWidget(parent);
    line->setObjectName(u"play-next-row-"_s + QString::number(index));
    auto *items = new QHBoxLayout(line);
    items->setContentsMargins(0, 8, 0, 8);
    // The index counts from 0 and the position shown from 1.
    auto *position = SalesUi::secondary(QString::number(index + 1), line, false);
    position->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    position->setFixedWidth(24);
    items->addWidget(position);
    items->addWidget(new MusicRecordSummary(m_model, record, line), 1);
    auto *onLoan = new QWidget(line);
    onLoan->setObjectName(u"play-next-on-loan"_s);
    auto *loanRow = new QHBoxLayout(onLoan);
    loanRow->setContentsMargins(0, 0, 0, 0);
    auto *loanIcon = new QLabel(onLoan);
    loanIcon->setPixmap(symbolIcon(u"person.crop.circle.badge.clock"_s).pixmap(14, 14));
    loanRow->addWidget(loanIcon);
    loanRow->addWidget(SalesUi::secondary(tr("On loan"), onLoan));
    items->addWidget(onLoan);
    QToolButton *earlier = listeningRowButton(u"arrow.up"_s, u"move-earlier"_s, tr("Move earlier"), line);
    // The ends have no neighbour to swap with: of three rows, index 0 cannot move earlier and
    // index 2 cannot move later.
    earlier->setEnabled(index > 0);
    connect(earlier, &QToolButton::clicked, this, [this, id] { move(id, -1); });
    items->addWidget(earlier);
    QToolButton *later = listeningRowButton(u"arrow.down"_s, u"move-later"_s, tr("Move later"), line);
    later->setEnabled(index < m_shown.size() - 1);
    connect(later, &QToolButton::clicked, this, [this, id] { move(id, +1); });
    items->addWidget(later);
    auto *played = SalesUi::named(new QPushButton(symbolIcon(u"checkmark"_s), tr("Played"), line), u"played"_s);
    // Holds a copy of the whole record as drawn, because the sheet takes a record; no entry means
    // a new listening.
    connect(played, &QPushButton::clicked, this, [this, record] { m_openSheet(record, std::nullopt); });
    items->addWidget(played);
    QToolButton *remove = listeningRowButton(u"minus.circle"_s, u"remove"_s, tr("Remove from Play Next"), line);
    connect(remove, &QToolButton::clicked, this, [this, id] { this->remove(id); });
    items->addWidget(remove);
    return line;
}

void PlayNextTab::move(const QUuid &id, int offset)
{
    QList<QUuid> order = m_model.listening().queueIDs();
    const qsizetype from = order.indexOf(id);
    const qsizetype to = from + offset;
    // With the order A, B, C, moving C by -1 gives from 2 and to 1, so A, C, B. The test on from
    // is needed by itself: a missing id gives -1, and an offset of +1 would make to a valid 0.
    if (from < 0 || to < 0 || to >= order.size())
        return;
    order.swapItemsAt(from, to);
    m_model.listening().setPlayNext(order);
}

void PlayNextTab::remove(const QUuid &id)
{
    // The queue as it stands now, so a copy queued since the last draw stays.
    QList<QUuid> order = m_model.listening().queueIDs();
    // Nothing is written back when the copy has already left the queue.
    if (order.removeAll(id) == 0)
        return;
    m_model.listening().setPlayNext(order);
}

void PlayNextTab::addSelected()
{
    // Reads the selection at the moment of the click. Only a missing selection is tested here;
    // queued and stored copies are held back by refreshAdd disabling the button.
    if (const std::optional<RecordItem> selected = m_model.browse().selectedRecord())
        m_model.listening().enqueue(selected->id());
}

} // namespace sleevebox
