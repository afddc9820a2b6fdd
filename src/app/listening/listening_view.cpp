/*
 * Builds the Listening workspace: a header with undo, a row of checkable tab buttons, and a stack
 * of three pages over one shared model. Each page gets the same callback, which leads back to
 * openSheet, so the pages share one listening sheet and a second cannot open over it. setTab is
 * the single path for changing pages, used for the initial tab and by the tab buttons. The undo
 * button is renewed from the model's change signal.
 */
#include "app/listening/listening_view.h"

#include "app/listening/listening_discovery.h"
#include "app/listening/listening_entry_view.h"
#include "app/listening/listening_log_tab.h"
#include "app/listening/listening_rows.h"
#include "app/listening/play_next_tab.h"
#include "app/listening/rediscover_tab.h"
#include "app/model/app_model.h"
#include "app/model/undo_manager.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

// These strings are untranslated tags: setTab compares them, and they end the buttons' object
// names. The Log tag differs from its visible label, "Listening Log".
const QString ListeningView::playNextTab = u"Play Next"_s;
const QString ListeningView::logTab = u"Log"_s;
const QString ListeningView::rediscoverTab = u"Rediscover"_s;

ListeningView::ListeningView(
    AppModel &model, const QString &initialTab, bool embedded, QRandomGenerator *generator, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_embedded(embedded)
{
    setObjectName(u"listening-view"_s);
    // Made before the pages, because RediscoverTab takes it by reference and connects to it in its
    // constructor.
    m_discovery = new ListeningDiscoveryRequest(model.scheduler(), generator, this);
    // Embedded, the view can grow with its host; on its own it has one fixed size and adds Done
    // and Escape to close it.
    if (embedded)
        setMinimumSize(760, 560);
    else
        setFixedSize(820, 560);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(u"headphones"_s).pixmap(22, 22));
    header->addWidget(icon);
    header->addWidget(SalesUi::named(SalesUi::title(tr("Listening"), 1.5, this), u"listening-title"_s));
    header->addStretch(1);
    m_undo = listeningRowButton(u"arrow.uturn.backward"_s, u"listening-undo"_s, tr("Undo last collection change"), this);
    connect(m_undo, &QToolButton::clicked, this, [this] { m_model.prepareHistoryChange(false); });
    header->addWidget(m_undo);
    if (!embedded) {
        auto *done = SalesUi::named(new QPushButton(tr("Done"), this), u"listening-done"_s, tr("Done"));
        connect(done, &QPushButton::clicked, this, &QWidget::close);
        header->addWidget(done);
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(escape, &QShortcut::activated, this, &QWidget::close);
    }
    stack->addLayout(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    auto *picker = new QWidget(this);
    picker->setObjectName(u"listening-tabs"_s);
    picker->setAccessibleName(tr("Listening view"));
    picker->setFixedWidth(420);
    auto *segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 8, 0, 0);
    segments->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    const QList<std::pair<QString, QString>> tabs {
        { tr("Play Next"), playNextTab }, { tr("Listening Log"), logTab }, { tr("Rediscover"), rediscoverTab } };
    // The label is translated, so the button carries its tag as a property for setTab to match.
    for (const auto &[label, tag] : tabs) {
        auto *segment = SalesUi::named(new QPushButton(label, picker), u"listening-tab-"_s + tag, label);
        segment->setCheckable(true);
        segment->setProperty("tag", tag);
        m_tabs->addButton(segment);
        segments->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, tag] { setTab(tag); });
    }
    stack->addWidget(picker, 0, Qt::AlignHCenter);

    const OpenListeningSheet open
        = [this](const RecordItem &record, const std::optional<ListeningEntry> &entry) { openSheet(record, entry); };
    m_content = new QStackedWidget(this);
    m_playNext = new PlayNextTab(model, open, m_content);
    m_log = new ListeningLogTab(model, open, m_content);
    m_rediscover = new RediscoverTab(model, *m_discovery, open, m_content);
    m_content->addWidget(m_playNext);
    m_content->addWidget(m_log);
    m_content->addWidget(m_rediscover);
    stack->addWidget(m_content, 1);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::historyRevision || member == AppModel::Member::isPreparingRecordChange)
            refreshUndo();
    });
    // Must follow the creation of the buttons and pages, which setTab uses without null checks.
    setTab(initialTab);
    refreshUndo();
}

ListeningView::~ListeningView()
{
    // Deleted here while m_sheet still exists; left to the base class, which deletes children, the
    // sheet would outlive this view's own members. Deleting a cleared pointer does nothing.
    delete m_sheet;
}

void ListeningView::setTab(const QString &tab)
{
    // Kept as given, even when no page has that tag, so tab() can return a text that matches none
    // of the three.
    m_tab = tab;
    // Any other text shows Play Next.
    QWidget *shown = tab == logTab ? static_cast<QWidget *>(m_log)
        : tab == rediscoverTab     ? static_cast<QWidget *>(m_rediscover)
                                   : static_cast<QWidget *>(m_playNext);
    // Taken from the page rather than from the text, so an unknown tag still checks the Play Next
    // button.
    const QString checked = shown == m_log ? logTab : shown == m_rediscover ? rediscoverTab : playNextTab;
    // The group is exclusive by default and refuses to uncheck its checked button; going from Play
    // Next to Log, it is checking Log that clears Play Next.
    for (QAbstractButton *button : m_tabs->buttons())
        button->setChecked(button->property("tag").toString() == checked);
    if (shown == m_log)
        m_log->open();
    m_content->setCurrentWidget(shown);
}

ListeningEntryView *ListeningView::sheet() const
{
    return m_sheet;
}

void ListeningView::refreshUndo()
{
    m_undo->setEnabled(m_model.undoManager().canUndo());
}

void ListeningView::openSheet(const RecordItem &record, const std::optional<ListeningEntry> &entry)
{
    // A request made while a sheet is open is dropped, not queued, so an edit in progress is kept.
    if (m_sheet)
        return;
    m_sheet = new ListeningEntryView(m_model, record, entry, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closed is closed, whenever the deletion follows.
    connect(m_sheet, &QDialog::finished, this, [this] { m_sheet.clear(); });
    // Returns at once with the sheet modal to its window; the outcome arrives through the finished
    // signal.
    m_sheet->open();
}

} // namespace sleevebox
