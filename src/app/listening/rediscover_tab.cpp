/*
 * Lists copies available for listening and can pick one as a suggestion. The settings are gathered
 * into a key; refresh loads a result for a new key through the discovery request, and draw
 * rebuilds the tab from the settings and the result. A result held for another key counts as still
 * loading, so its copies are not shown. Loading and drawing happen only while the tab is visible:
 * hiding it cancels the work and showing it starts again.
 */
#include "app/listening/rediscover_tab.h"

#include "app/browser/browse_state.h"
#include "app/listening/listening_actions.h"
#include "app/listening/listening_history_keys.h"
#include "app/listening/listening_rows.h"
#include "app/model/app_model.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/music_record_summary.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "core/model/music_metadata.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Minutes and two-digit seconds, in the locale's digits ("42:07").
QString durationText(qint64 seconds)
{
    // 2527 seconds give 42 and 7, shown as 42:07. Minutes do not roll over into hours, so 3725
    // seconds read 62:05. The padding uses the locale's own zero, to match the other digits.
    const QLocale locale;
    return locale.toString(seconds / 60) + u':' + locale.toString(seconds % 60).rightJustified(2, locale.zeroDigit().at(0));
}

} // namespace

RediscoverTab::RediscoverTab(
    AppModel &model, ListeningDiscoveryRequest &discovery, OpenListeningSheet openSheet, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_discovery(discovery)
    , m_openSheet(std::move(openSheet))
{
    setObjectName(u"rediscover-tab"_s);
    // Made with the Listening workspace: its history keys are kept from now
    // on, so they are ready when this tab is chosen.
    m_model.listening().historyKeys().want();
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto *options = new QHBoxLayout;
    m_timeLimit = SalesUi::named(new QCheckBox(tr("Time limit"), this), u"listening.timeLimit"_s, tr("Time limit"));
    connect(m_timeLimit, &QCheckBox::toggled, this, &RediscoverTab::setTimeLimit);
    options->addWidget(m_timeLimit);
    m_minutesField = SalesUi::named(new QLineEdit(m_maximumMinutes, this), u"listening.minutes"_s, tr("Maximum minutes"));
    m_minutesField->setPlaceholderText(tr("Minutes"));
    m_minutesField->setFixedWidth(65);
    // textEdited reports typing only, so the setText in draw does not come back here as a new
    // entry.
    connect(m_minutesField, &QLineEdit::textEdited, this, &RediscoverTab::setMinutes);
    options->addWidget(m_minutesField);
    options->addWidget(SalesUi::secondary(tr("min"), this, false));
    options->addStretch(1);
    m_unlogged = SalesUi::named(
        new QCheckBox(tr("Albums not logged yet"), this), u"listening.unlogged"_s, tr("Albums not logged yet"));
    m_unlogged->setToolTip(tr("Checks all owned copies with the same artist and album title or linked edition, "
                              "including copies outside these filters. Listening logs do not prove that a record has "
                              "never been played."));
    connect(m_unlogged, &QCheckBox::toggled, this, &RediscoverTab::setUnloggedAlbumsOnly);
    options->addWidget(m_unlogged);
    stack->addLayout(options);

    auto *scopeRow = new QHBoxLayout;
    m_scope = SalesUi::named(new FullWidthMenu(this), u"listening.scope"_s, tr("Suggestion scope"));
    m_scope->setFixedWidth(240);
    m_scope->setToolTip(tr("Stored, on-loan and already queued copies are excluded in both scopes."));
    scopeRow->addWidget(m_scope);
    scopeRow->addStretch(1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"listening-progress"_s);
    // An empty range makes the bar a busy indicator, as the work reports no share done.
    m_progress->setRange(0, 0);
    m_progress->setFixedWidth(60);
    m_progress->setTextVisible(false);
    scopeRow->addWidget(m_progress);
    m_choose = SalesUi::named(
        new QPushButton(symbolIcon(u"shuffle"_s), tr("Choose for Me"), this), u"listening.choose"_s, tr("Choose for Me"));
    m_choose->setToolTip(tr("Suggest an available copy without starting playback or logging a listen. Extra copies "
                            "do not increase an album's chance."));
    connect(m_choose, &QPushButton::clicked, this, &RediscoverTab::chooseForMe);
    scopeRow->addWidget(m_choose);
    stack->addLayout(scopeRow);

    m_invalid = SalesUi::coloured(u"listening-minutes-error"_s, Qt::red, this);
    m_invalid->setText(tr("Enter a whole number from 1 to 1440 minutes."));
    stack->addWidget(m_invalid);

    m_suggestion = new QFrame(this);
    SalesUi::named(m_suggestion, u"listening.suggestion"_s, tr("Suggested Copy"));
    m_suggestion->setAutoFillBackground(true);
    QPalette tinted = m_suggestion->palette();
    QColor accent = tinted.color(QPalette::Highlight);
    // A faint wash of the highlight colour, so the block stands out while its text keeps its
    // contrast.
    accent.setAlphaF(0.08f);
    tinted.setColor(QPalette::Window, accent);
    m_suggestion->setPalette(tinted);
    auto *block = new QVBoxLayout(m_suggestion);
    block->setContentsMargins(12, 12, 12, 12);
    block->setSpacing(4);
    block->addWidget(SalesUi::title(tr("Suggested Copy"), 1.0, m_suggestion));
    m_suggestionRow = new QVBoxLayout;
    block->addLayout(m_suggestionRow);
    stack->addWidget(m_suggestion);

    auto *countLine = new QHBoxLayout;
    m_count = SalesUi::named(SalesUi::secondary(QString(), this), u"listening-count"_s);
    countLine->addWidget(m_count);
    countLine->addStretch(1);
    m_unknown = SalesUi::named(SalesUi::secondary(QString(), this), u"listening-unknown"_s);
    m_unknown->setToolTip(tr("Excluded by the time limit. Headings are ignored; every remaining track must have a "
                             "positive recorded duration."));
    countLine->addWidget(m_unknown);
    stack->addLayout(countLine);

    m_rows = new ListeningRows(u"rediscover-rows"_s, this);
    m_rows->setEmptyState(u"opticaldisc"_s, tr("No Available Records"));
    stack->addWidget(m_rows, 1);

    // A changed result needs only a redraw; the key is the same, so there is nothing to load.
    connect(&m_discovery, &ListeningDiscoveryRequest::changed, this, &RediscoverTab::draw);
    // The history revision is part of the key, so a new one calls for a load. A record change
    // being prepared only affects which row buttons are enabled, and a redraw is enough.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::historyRevision)
            refresh();
        else if (member == AppModel::Member::isPreparingRecordChange)
            draw();
    });
    // The browser's filters feed the key and the source only in the filtered scope; in the other
    // scope its changes are ignored.
    connect(&m_model.browse(), &BrowseState::changed, this, [this] {
        if (m_useFilters)
            refresh();
    });
    refresh();
}

ListeningDiscoveryKey RediscoverTab::key() const
{
    ListeningDiscoveryKey key;
    key.revision = m_model.historyRevision();
    // An entry of 45 becomes 2700 seconds. One that minutes() rejects becomes 0, and draw shows
    // the error line beside it.
    if (m_limitDuration)
        key.maximumSeconds = ListeningDiscovery::minutes(m_maximumMinutes).value_or(0) * 60;
    key.unloggedAlbumsOnly = m_unloggedAlbumsOnly;
    // Left out in the other scope, so that changing filters there does not make the key differ and
    // the result look out of date.
    if (m_useFilters)
        key.filters = m_model.browse().currentCollectionQuery();
    return key;
}

bool RediscoverTab::isLoading() const
{
    // Worked out from the two keys rather than kept as a flag: as soon as a setting or the history
    // revision changes, the result held answers an older question.
    return m_discovery.key() != key();
}

QList<RecordItem> RediscoverTab::candidates() const
{
    // Empty while loading, which also empties the list and disables Choose for Me in draw.
    return isLoading() ? QList<RecordItem>() : m_discovery.result().records;
}

void RediscoverTab::setTimeLimit(bool on)
{
    // Stored before refreshing, as in the other setters, because refresh builds its key from these
    // fields.
    m_limitDuration = on;
    refresh();
}

void RediscoverTab::setMinutes(const QString &text)
{
    m_maximumMinutes = text;
    refresh();
}

void RediscoverTab::setUnloggedAlbumsOnly(bool on)
{
    m_unloggedAlbumsOnly = on;
    refresh();
}

void RediscoverTab::setUseFilters(bool on)
{
    m_useFilters = on;
    refresh();
}

void RediscoverTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first load starts here too, since refresh loads nothing for a tab that is not visible.
    refresh();
}

void RediscoverTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the tab abandons its work; showing it again loads anew.
    m_ranKey.reset();
    // Nothing is drawn while hidden (nor while the view is being taken down).
    const QSignalBlocker quiet(&m_discovery);
    m_discovery.cancel();
}

void RediscoverTab::refresh()
{
    const ListeningDiscoveryKey current = key();
    // m_ranKey is the key last sent to load. Refreshing again with the same settings therefore
    // starts no second load, while an empty one, as after hiding, differs from every key and
    // forces a load.
    if (isVisible() && m_ranKey != current) {
        m_ranKey = current;
        // Only the source is narrowed by the filters. The history passed beside it is the whole
        // collection, so the check for unlogged albums can also see copies outside them.
        const QList<RecordItem> source = m_useFilters ? m_model.browse().filteredRecords() : m_model.records();
        // The job holds its own copies of the lists, the loans and the key, so it needs neither
        // the tab nor the model while it runs. Holding the shared history keys keeps them alive
        // for the plain pointer given to compute.
        m_discovery.load(current,
            [source, history = m_model.records(), excluded = m_model.listening().lentRecordIDs(), current,
                historyKeys = m_model.listening().historyKeys().shared()](
                const ListeningCollection::CancelCheck &isCancelled) {
                return ListeningDiscovery::compute(source, history, excluded, current, isCancelled, historyKeys.get());
            });
    }
    // Drawn even when no load was started, so the controls and the loading state follow the
    // settings at once.
    draw();
}

void RediscoverTab::draw()
{
    // Showing the tab draws it afresh.
    if (!isVisible())
        return;
    const bool loading = isLoading();
    const QList<RecordItem> all = candidates();
    // While loading, the count held belongs to an earlier key, so it is taken as 0 and its line
    // stays hidden.
    const qint64 unknown = loading ? 0 : m_discovery.result().unknownDurationCount;

    // setChecked emits toggled only when the state changes. After a click the box already agrees
    // with the field; after a setter called from code it emits once, the setter stores the same
    // value, and the next draw changes nothing.
    m_timeLimit->setChecked(m_limitDuration);
    m_minutesField->setEnabled(m_limitDuration);
    // Written only when it differs, because setText moves the cursor to the end and would disturb
    // someone typing in the middle.
    if (m_minutesField->text() != m_maximumMinutes)
        m_minutesField->setText(m_maximumMinutes);
    m_unlogged->setChecked(m_unloggedAlbumsOnly);
    MenuField<bool>(m_scope).update(tr("Suggestion scope"),
        m_useFilters ? tr("Current collection filters") : tr("All active copies"), m_useFilters,
        { { tr("All active copies"), false }, { tr("Current collection filters"), true } },
        [this](const bool &value) { setUseFilters(value); });
    m_progress->setVisible(loading || m_discovery.isChoosing());
    m_choose->setEnabled(!all.isEmpty() && !m_discovery.isChoosing());
    m_invalid->setVisible(m_limitDuration && !ListeningDiscovery::minutes(m_maximumMinutes));

    std::optional<RecordItem> suggested;
    // The chosen id is kept even when its copy is not among the candidates. The suggestion thus
    // disappears during a load and returns if the new result still contains it.
    if (m_suggestedID) {
        const auto found = std::find_if(
            all.cbegin(), all.cend(), [this](const RecordItem &record) { return record.id() == *m_suggestedID; });
        if (found != all.cend())
            suggested = *found;
    }
    // takeAt hands over the layout item but leaves its widget alive, so both have to be deleted.
    while (QLayoutItem *item = m_suggestionRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (suggested)
        m_suggestionRow->addWidget(row(*suggested, m_suggestion));
    m_suggestion->setVisible(suggested.has_value());

    m_count->setText(loading ? tr("Finding available copies")
                             : SalesUi::counted(all.size(), tr("available copy"), tr("available copies")));
    m_unknown->setText(tr("%1 without complete track times").arg(unknown));
    m_unknown->setVisible(unknown > 0);

    // Kept as a member because rows are built as the user scrolls, long after this method has
    // returned, and the callback looks them up by index.
    m_listed.clear();
    for (const RecordItem &record : all) {
        // The suggested copy already stands in its own block above, so it is not repeated in the
        // list.
        if (suggested && record.id() == suggested->id())
            continue;
        if (m_listed.size() == shownRows)
            break;
        m_listed.append(record);
    }
    // While loading, an empty list means only that the answer is not known yet, so the empty state
    // is held back.
    m_rows->present(
        m_listed.size(), [this](qsizetype index, QWidget *parent) { return row(m_listed.at(index), parent); }, !loading);
    // Counts the suggestion as shown. With the limit of 100 named in the footer and one
    // suggestion, 101 candidates give 100 + 1 and no footer; 102 leave one out and the footer
    // appears.
    const bool cut = m_listed.size() + (suggested ? 1 : 0) < all.size();
    m_rows->setFooter(!cut ? QString()
                           : suggested ? tr("Showing the first 100 other copies")
                                       : tr("Showing the first 100 copies"));
}

QWidget *RediscoverTab::row(const RecordItem &record, QWidget *parent)
{
    // Read when the row is built; the redraw on isPreparingRecordChange renews it. It disables the
    // buttons that queue or log, while opening the copy in the collection stays possible.
    const bool busy = m_model.isPreparingRecordChange();
    auto *line = new QWidget(parent);
    line->setObjectName(u"rediscover-row"_s);
    line->setProperty("recordID", record.id());
    auto *items = new QHBoxLayout(line);
    items->setContentsMargins(0, 12, 0, 12);
    items->setSpacing(12);
    items->addWidget(new MusicRecordSummary(m_model, record, line), 1);
    auto *facts = new QWidget(line);
    facts->setFixedWidth(105);
    auto *column = new QVBoxLayout(facts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The duration counts only when the music data belongs to this record; otherwise the row says
    // the time is unknown rather than showing another edition's total.
    const std::optional<qint64> seconds
        = record.music().belongs(record) ? record.music().listeningDurationSeconds() : std::nullopt;
    QLabel *time = SalesUi::named(
        SalesUi::secondary(seconds ? durationText(*seconds) : tr("Time unknown"), facts), u"rediscover-time"_s);
    if (seconds) {
        time->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        time->setToolTip(tr("Total of recorded track times for this copy's edition, including all discs. Not "
                            "measured playback time."));
    }
    time->setAlignment(Qt::AlignRight);
    column->addWidget(time);
    std::optional<Timestamp> last;
    // Goes through the whole log for the latest time, so the entries may be in any order. An empty
    // log leaves no date, and the row says the copy is not logged.
    for (const ListeningEntry &entry : record.listeningLog())
        last = last ? std::max(*last, entry.playedAt) : entry.playedAt;
    QLabel *lastLine = SalesUi::named(
        SalesUi::secondary(last ? InspectorWidgets::dateText(*last, false) : tr("Copy not logged"), facts),
        u"rediscover-last"_s);
    lastLine->setAlignment(Qt::AlignRight);
    column->addWidget(lastLine);
    items->addWidget(facts);

    const QUuid id = record.id();
    QToolButton *open = listeningRowButton(u"arrow.up.forward.square"_s, u"rediscover-open"_s,
        tr("Open in Collection"), line, tr("Open %1 in Collection").arg(record.title()));
    connect(open, &QToolButton::clicked, this, [this, id] { m_model.browse().openRecordInCollection(id); });
    items->addWidget(open);
    QToolButton *add = listeningRowButton(u"text.badge.plus"_s, u"rediscover-enqueue"_s, tr("Add to Play Next"),
        line, tr("Add %1 to Play Next").arg(record.title()));
    add->setEnabled(!busy);
    connect(add, &QToolButton::clicked, this, [this, id] { m_model.listening().enqueue(id); });
    items->addWidget(add);
    QToolButton *log = listeningRowButton(
        u"checkmark"_s, u"rediscover-log"_s, tr("Log a listen"), line, tr("Log listening to %1").arg(record.title()));
    log->setEnabled(!busy);
    // The sheet takes a whole record, so the handler holds a copy of it, where the two buttons
    // above need only the id.
    connect(log, &QToolButton::clicked, this, [this, record] { m_openSheet(record, std::nullopt); });
    items->addWidget(log);
    return line;
}

void RediscoverTab::chooseForMe()
{
    // The answer may come after the tab is gone, so the callback holds a guarded pointer that
    // turns null with it. When nothing was picked, the earlier suggestion stays.
    m_discovery.choose(m_suggestedID, key(), [self = QPointer<RediscoverTab>(this)](std::optional<QUuid> picked) {
        if (!self || !picked)
            return;
        self->m_suggestedID = picked;
        // The pick is not part of the key, so a redraw is enough; draw looks the id up among the
        // current candidates before showing it.
        self->draw();
    });
}

} // namespace sleevebox
