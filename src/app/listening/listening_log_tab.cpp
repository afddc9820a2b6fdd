/*
 * Flattens the listening logs of all records into one list sorted by time and shows each entry as
 * a row with edit and delete buttons. open() does the first build; later record changes lead back
 * to refresh(), which replaces m_shown and then has the row list start over. Rows are built lazily
 * from m_shown by index, so the two must be replaced together. Editing goes to the sheet opener
 * and deleting to the model, and neither touches m_shown itself.
 */
#include "app/listening/listening_log_tab.h"

#include "app/listening/listening_actions.h"
#include "app/listening/listening_rows.h"
#include "app/model/app_model.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/symbol_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

ListeningLogTab::ListeningLogTab(AppModel &model, OpenListeningSheet openSheet, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_openSheet(std::move(openSheet))
{
    setObjectName(u"listening-log-tab"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 12, 16, 0);
    m_rows = new ListeningRows(u"listening-log-rows"_s, this);
    m_rows->setEmptyState(u"clock"_s, tr("No Listening Logged"));
    stack->addWidget(m_rows);
    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this, shown](AppModel::Member member) {
        // Before the first open() a change needs no work, because open() reads the records as they
        // are then.
        if (m_opened && member == AppModel::Member::records)
            shown->request();
    });
}

void ListeningLogTab::open()
{
    // Sets the flag and tests its old value in one step: the first call sees false and builds,
    // later ones return.
    if (std::exchange(m_opened, true))
        return;
    refresh();
}

QList<ListeningLogTab::Row> ListeningLogTab::rows(const QList<RecordItem> &records)
{
    QList<Row> result;
    for (const RecordItem &record : records) {
        for (const ListeningEntry &entry : record.listeningLog())
            result.append({ record, entry });
    }
    // With entries at 10:00 and 12:00 on a first copy and at 12:00 on a second, the order is first
    // 12:00, second 12:00, first 10:00. A plain sort could swap the two equal times from one
    // refresh to the next.
    std::stable_sort(
        result.begin(), result.end(), [](const Row &a, const Row &b) { return a.second.playedAt > b.second.playedAt; });
    return result;
}

void ListeningLogTab::refresh()
{
    // Must come before present(), which calls row() at once for the first page and keeps the
    // callback for pages built while scrolling.
    m_shown = rows(m_model.records());
    m_rows->present(m_shown.size(), [this](qsizetype index, QWidget *parent) { return row(index, parent); });
}

QWidget *ListeningLogTab::row(qsizetype index, QWidget *parent)
{
    // These refer into m_shown and are good only while the row is being built. The button handlers
    // below capture the index instead, since a refresh replaces the list.
    const auto &[record, entry] = m_shown.at(index);
    auto *line = new QWidget(parent);
    line->setObjectName(u"listening-log-row-"_s + QString::number(index));
    auto *items = new QHBoxLayout(line);
    items->setContentsMargins(0, 8, 0, 8);
    items->addWidget(new MusicRecordSummary(m_model, record, line), 1);
    auto *details = new QWidget(line);
    // A fixed width lines the details up from row to row, while the summary takes the remaining
    // space.
    details->setFixedWidth(200);
    auto *column = new QVBoxLayout(details);
    column->setContentsMargins(0, 0, 0, 0);
    QLabel *played = SalesUi::named(
        SalesUi::label(InspectorWidgets::dateText(entry.playedAt, true), details), u"listening-log-played"_s);
    played->setAlignment(Qt::AlignRight);
    column->addWidget(played);
    // An unrated entry gets no label at all, so its notes move up under the date.
    if (entry.rating) {
        QLabel *rating = SalesUi::named(
            SalesUi::secondary(QString::number(*entry.rating) + u" / 5"_s, details, false), u"listening-log-rating"_s);
        rating->setAlignment(Qt::AlignRight);
        column->addWidget(rating);
    }
    if (!entry.notes.isEmpty()) {
        // Three lines at most; the whole text as help.
        QStringList lines = entry.notes.split(u'\n');
        // Taken before the list is shortened: five lines become three and an ellipsis, exactly
        // three stay as they are. Only line breaks count here; one long line that wraps is limited
        // by the maximum height below.
        const bool cut = lines.size() > 3;
        lines = lines.mid(0, 3);
        QLabel *notes = SalesUi::named(
            SalesUi::secondary(lines.join(u'\n') + (cut ? u"…"_s : QString()), details), u"listening-log-notes"_s);
        notes->setWordWrap(true);
        notes->setMaximumHeight(notes->fontMetrics().lineSpacing() * 3 + 2);
        notes->setAlignment(Qt::AlignRight | Qt::AlignTop);
        notes->setToolTip(entry.notes);
        column->addWidget(notes);
    }
    items->addWidget(details);
    QToolButton *edit = listeningRowButton(u"pencil"_s, u"listening-log-edit"_s, tr("Edit listening entry"), line);
    // The explicit this-> is needed because the local button pointer hides the method of the same
    // name; the delete button below has the same clash.
    connect(edit, &QToolButton::clicked, this, [this, index] { this->edit(index); });
    items->addWidget(edit);
    QToolButton *remove = listeningRowButton(u"trash"_s, u"listening-log-delete"_s,
        tr("Delete listening entry; available in Undo"), line, tr("Delete listening entry"));
    connect(remove, &QToolButton::clicked, this, [this, index] { this->remove(index); });
    items->addWidget(remove);
    return line;
}

// An index outside the shown list is ignored, so callers may pass one that a refresh has made too
// large.
void ListeningLogTab::edit(qsizetype index)
{
    if (index >= 0 && index < m_shown.size())
        m_openSheet(m_shown.at(index).first, m_shown.at(index).second);
}

// The row is not taken out here; it goes when the model reports changed records and the list is
// rebuilt.
void ListeningLogTab::remove(qsizetype index)
{
    if (index >= 0 && index < m_shown.size())
        m_model.listening().removeListening(m_shown.at(index).second, m_shown.at(index).first.id());
}

} // namespace sleevebox
