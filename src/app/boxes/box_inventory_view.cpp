/*
 * Shows the inventory checks of one box and drives the open one: a barcode is normalised, matched
 * against the records, and then either recorded at once or offered as a list of candidates.
 * refresh() sets the widgets from the app model and a few member fields, so a handler changes a
 * field and then calls it. start(), observe() and finish() each set m_working, hand the change to
 * the storage actions, and clear the flag in a callback. Codes that scanCode() receives while
 * busy() is true are queued; the end of observe() or of a record change preparation sets off their
 * replay. build() has to run before the first refresh(), which uses the widgets it creates.
 */
#include "app/boxes/box_inventory_view.h"

#include "app/boxes/storage_actions.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/symbol_icons.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// A tab's index is an index into this array, and refreshResults() lists its counts in the same
// order. Reorder or extend both together.
constexpr std::array allCategories
    = { BoxInventoryView::ReportCategory::missing, BoxInventoryView::ReportCategory::found,
          BoxInventoryView::ReportCategory::misplaced, BoxInventoryView::ReportCategory::unregistered };

const QString arrowSeparator = u" \u2192 "_s;

QString statusText(BoxInventoryCheck::Status status)
{
    switch (status) {
    case BoxInventoryCheck::Status::inProgress:
        return QObject::tr("In progress");
    case BoxInventoryCheck::Status::completed:
        return QObject::tr("Completed");
    case BoxInventoryCheck::Status::cancelled:
        return QObject::tr("Cancelled");
    }
    return QString();
}

QString checkLabel(const BoxInventoryCheck &check)
{
    // Converted to local time before the date is taken: with a clock two hours ahead of UTC, a
    // check started at 23:30 UTC belongs to the next day.
    const QDateTime started = check.startedAt.toDateTime().toLocalTime();
    const QLocale locale;
    return statusText(check.status) + u" \u00B7 "_s + locale.toString(started.date(), QLocale::ShortFormat) + u" "_s
        + locale.toString(started.time(), QLocale::ShortFormat);
}

// Two lines: "Artist - Title", then "Format · location · Copy 1A2B3C4D".
QString copyText(const InventoryCopy &copy)
{
    // The first eight characters of the id tell apart two copies that agree in everything else
    // shown here.
    return copy.artist + u" - "_s + copy.title + u"\n"_s + toString(copy.format) + u" \u00B7 "_s + copy.location
        + u" \u00B7 Copy "_s + Text::uuidString(copy.id).left(8);
}

QLabel *secondary(QLabel *label)
{
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    label->setFont(small);
    QPalette palette = label->palette();
    // Takes the disabled text colour and sets it for all colour groups, so the label looks muted
    // while it is enabled.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    label->setPalette(palette);
    return label;
}

QPushButton *button(const QString &symbol, const QString &title, const QString &name, QWidget *parent)
{
    auto *result = named(new QPushButton(title, parent), name, title);
    if (!symbol.isEmpty())
        result->setIcon(symbolIcon(symbol));
    // In a dialog, Return can press an auto-default button, and Return is also the key that ends a
    // scan in the barcode field.
    result->setAutoDefault(false);
    return result;
}

} // namespace

QString toString(BoxInventoryView::ReportCategory category)
{
    switch (category) {
    case BoxInventoryView::ReportCategory::missing:
        return QObject::tr("Missing");
    case BoxInventoryView::ReportCategory::found:
        return QObject::tr("Found");
    case BoxInventoryView::ReportCategory::misplaced:
        return QObject::tr("Misplaced");
    case BoxInventoryView::ReportCategory::unregistered:
        return QObject::tr("Unregistered");
    }
    return QString();
}

BoxInventoryView::BoxInventoryView(AppModel &model, const SavedBox &box, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_box(box)
{
    setObjectName(u"box-inventory"_s);
    build();
    // Created before the connection below, because the handler uses it.
    m_shownRefresh = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::storageLayout:
        case AppModel::Member::records:
        case AppModel::Member::savedBoxes:
            m_shownRefresh->request();
            break;
        // This change also alters busy(). Once that is false, codes queued during the preparation
        // can go on; for a save of this view, the callback in observe() does the same.
        case AppModel::Member::isPreparingRecordChange:
            m_shownRefresh->request();
            if (!busy())
                scanWaitingCode();
            break;
        default:
            break;
        }
    });
    refresh();
}

// Defined here and not in the header, because destroying m_ownConfirmer needs the complete
// Confirmer type, which the header only declares.
BoxInventoryView::~BoxInventoryView() = default;

void BoxInventoryView::setConfirmer(Confirmer *confirmer)
{
    m_confirmer = confirmer;
}

// A confirmer that was set wins. Otherwise a message box confirmer is made at the first question
// and kept, so window() is asked then and not during construction, when the view may not yet sit
// in its final window.
Confirmer &BoxInventoryView::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_ownConfirmer)
        m_ownConfirmer = std::make_unique<MessageBoxConfirmer>(window());
    return *m_ownConfirmer;
}

void BoxInventoryView::setBox(const SavedBox &box)
{
    // The selected check id is kept. If it is not among the checks of the new value, shownCheck()
    // falls back to the newest one.
    m_box = box;
    refresh();
}

void BoxInventoryView::build()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_checkMenu = named(new FullWidthMenu(this), u"inventory-check-menu"_s, tr("Inventory check"));
    header->addWidget(m_checkMenu, 1);
    m_start = button(u"barcode.viewfinder"_s, tr("Start Check"), u"inventory-start"_s, this);
    connect(m_start, &QPushButton::clicked, this, &BoxInventoryView::start);
    m_resume = button(QString(), tr("Resume Check"), u"inventory-resume"_s, this);
    // The open check is looked up at the click, so the button needs no update when a different
    // check becomes the open one.
    connect(m_resume, &QPushButton::clicked, this, [this] {
        if (const auto active = activeCheck())
            selectCheck(active->id);
    });
    header->addWidget(m_start);
    header->addWidget(m_resume);
    stack->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_empty = new EmptyStatePanel(m_pages);
    m_empty->setObjectName(u"inventory-empty"_s);
    m_empty->present(u"barcode.viewfinder"_s, tr("No Inventory Checks"));
    m_pages->addWidget(m_empty);

    m_section = new QWidget(m_pages);
    auto *column = new QVBoxLayout(m_section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_address = named(secondary(plainLabel(QString(), m_section)), u"inventory-address"_s, QString());
    m_address->setWordWrap(true);
    // Room for two lines of the already reduced font: a line spacing of 15 gives 32 pixels.
    // refresh() puts the full address in the tooltip as well.
    m_address->setMaximumHeight(m_address->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(m_address);

    m_warning = named(plainLabel(tr("Box contents changed. Cancel this check before starting a new one."), m_section),
        u"inventory-contents-changed"_s, QString());
    m_warning->setWordWrap(true);
    QPalette orange = m_warning->palette();
    orange.setColor(QPalette::WindowText, QColor(0xE0, 0x7B, 0x00));
    m_warning->setPalette(orange);
    column->addWidget(m_warning);

    m_scanRow = new QWidget(m_section);
    auto *scanRow = new QHBoxLayout(m_scanRow);
    scanRow->setContentsMargins(0, 0, 0, 0);
    m_barcode = named(new QLineEdit(m_scanRow), u"inventory-barcode"_s, tr("Scan barcode"));
    m_barcode->setPlaceholderText(tr("Scan barcode"));
    connect(m_barcode, &QLineEdit::returnPressed, this, &BoxInventoryView::scan);
    // Runs for changes made by setText() and clear() too, so those calls can run a whole refresh()
    // before they return. It is what enables the scan button once the field holds text.
    connect(m_barcode, &QLineEdit::textChanged, this, [this] { refresh(); });
    m_scanButton = button(u"return"_s, QString(), u"inventory-check-scanned"_s, m_scanRow);
    m_scanButton->setAccessibleName(tr("Check scanned copy"));
    m_scanButton->setToolTip(tr("Check scanned copy"));
    connect(m_scanButton, &QPushButton::clicked, this, &BoxInventoryView::scan);
    m_identify = button(QString(), tr("Identify Manually"), u"inventory-identify"_s, m_scanRow);
    // Dropping the candidates here, and m_manual on a successful lookup in scan(), keeps the
    // manual panel and the candidate panel from showing together.
    connect(m_identify, &QPushButton::clicked, this, [this] {
        m_manual = !m_manual;
        m_candidates.reset();
        m_error.reset();
        refresh();
    });
    scanRow->addWidget(m_barcode, 1);
    scanRow->addWidget(m_scanButton);
    scanRow->addWidget(m_identify);
    column->addWidget(m_scanRow);

    m_manualPanel = new QWidget(m_section);
    auto *manual = new QVBoxLayout(m_manualPanel);
    manual->setContentsMargins(0, 0, 0, 0);
    m_manualSearch = named(new QLineEdit(m_manualPanel), u"inventory-manual-search"_s, tr("Artist, title or barcode"));
    m_manualSearch->setPlaceholderText(tr("Artist, title or barcode"));
    connect(m_manualSearch, &QLineEdit::textChanged, this, [this] { refreshCandidates(); });
    m_manualList = new QScrollArea(m_manualPanel);
    m_manualList->setObjectName(u"inventory-manual-list"_s);
    manual->addWidget(m_manualSearch);
    manual->addWidget(m_manualList);
    column->addWidget(m_manualPanel);

    m_candidatePanel = new QWidget(m_section);
    auto *candidates = new QVBoxLayout(m_candidatePanel);
    candidates->setContentsMargins(0, 0, 0, 0);
    m_candidateHeading = named(plainLabel(QString(), m_candidatePanel), u"inventory-candidates-heading"_s, QString());
    QFont bold = m_candidateHeading->font();
    bold.setBold(true);
    m_candidateHeading->setFont(bold);
    m_candidateList = new QScrollArea(m_candidatePanel);
    m_candidateList->setObjectName(u"inventory-candidate-list"_s);
    m_unregistered = button(u"plus"_s, tr("Unregistered Copy"), u"inventory-unregistered"_s, m_candidatePanel);
    // Uses the barcode of the last successful lookup and not the field, whose text may have been
    // edited since. No copy id means that the code belongs to no registered copy.
    connect(m_unregistered, &QPushButton::clicked, this, [this] { observe(m_scannedBarcode, std::nullopt); });
    candidates->addWidget(m_candidateHeading);
    candidates->addWidget(m_candidateList);
    candidates->addWidget(m_unregistered, 0, Qt::AlignLeft);
    column->addWidget(m_candidatePanel);

    m_errorLine = named(failureLine(m_section), u"inventory-error"_s, QString());
    column->addWidget(m_errorLine);

    m_results = new QTabBar(m_section);
    m_results->setObjectName(u"inventory-results"_s);
    m_results->setAccessibleName(tr("Results"));
    m_results->setExpanding(false);
    m_results->setDrawBase(false);
    for (qsizetype i = 0; i < qsizetype(allCategories.size()); ++i)
        m_results->addTab(toString(allCategories[i]));
    // Connected only after the tabs are added: the first addTab() makes its tab current and emits
    // currentChanged, and refreshResults() could then reach m_resultList before it exists.
    connect(m_results, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index < int(allCategories.size()))
            m_category = allCategories[index];
        refreshResults();
    });
    column->addWidget(m_results, 0, Qt::AlignLeft);

    m_resultPages = new QStackedWidget(m_section);
    m_resultEmpty = new EmptyStatePanel(m_resultPages);
    m_resultEmpty->setObjectName(u"inventory-results-empty"_s);
    m_resultList = new QListWidget(m_resultPages);
    m_resultList->setObjectName(u"inventory-results-list"_s);
    m_resultList->setSelectionMode(QAbstractItemView::NoSelection);
    m_resultList->setWordWrap(true);
    m_resultPages->addWidget(m_resultEmpty);
    m_resultPages->addWidget(m_resultList);
    column->addWidget(m_resultPages, 1);

    m_bottomRow = new QWidget(m_section);
    auto *bottom = new QHBoxLayout(m_bottomRow);
    bottom->setContentsMargins(0, 0, 0, 0);
    m_cancelCheck = button(QString(), tr("Cancel Check"), u"inventory-cancel"_s, m_bottomRow);
    QPalette red = m_cancelCheck->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    m_cancelCheck->setPalette(red);
    connect(m_cancelCheck, &QPushButton::clicked, this, [this] {
        if (confirmer().confirm({ tr("Cancel this box check?"),
                tr("The observations are retained in the check history. Records are unchanged."), tr("Cancel Check"),
                tr("Keep Checking"), true }))
            finish(true);
    });
    m_countLabel = named(secondary(plainLabel(QString(), m_bottomRow)), u"inventory-count"_s, QString());
    m_finishCheck = button(u"checkmark"_s, tr("Finish Check"), u"inventory-finish"_s, m_bottomRow);
    connect(m_finishCheck, &QPushButton::clicked, this, [this] {
        if (confirmer().confirm({ tr("Finish this box check?"),
                tr("Missing and misplaced copies stay in the collection. No records are moved or deleted."),
                tr("Save Report"), tr("Cancel"), false }))
            finish(false);
    });
    bottom->addWidget(m_cancelCheck);
    bottom->addStretch(1);
    bottom->addWidget(m_countLabel);
    bottom->addWidget(m_finishCheck);
    column->addWidget(m_bottomRow);

    m_pages->addWidget(m_section);
    stack->addWidget(m_pages, 1);
}

QList<BoxInventoryCheck> BoxInventoryView::checks() const
{
    QList<BoxInventoryCheck> result;
    for (const BoxInventoryCheck &check : m_model.storageLayout().checks) {
        if (check.boxID == m_box.id)
            result.append(check);
    }
    // The operands are swapped to sort the newest first. Checks with equal start times keep their
    // order from the storage layout, so the menu does not shuffle between refreshes.
    std::stable_sort(result.begin(), result.end(),
        [](const BoxInventoryCheck &a, const BoxInventoryCheck &b) { return b.startedAt < a.startedAt; });
    return result;
}

// Returns the selected check if the box still has it, otherwise the newest, and nothing if there
// are none. The result is a copy, so a caller can go on using it while the model changes.
std::optional<BoxInventoryCheck> BoxInventoryView::shownCheck() const
{
    const QList<BoxInventoryCheck> all = checks();
    if (m_selectedCheckID) {
        for (const BoxInventoryCheck &check : all) {
            if (check.id == *m_selectedCheckID)
                return check;
        }
    }
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

// Because checks() is sorted, this is the newest check in progress. It need not be the shown one,
// as the user may be looking at an older report.
std::optional<BoxInventoryCheck> BoxInventoryView::activeCheck() const
{
    for (const BoxInventoryCheck &check : checks()) {
        if (check.status == BoxInventoryCheck::Status::inProgress)
            return check;
    }
    return std::nullopt;
}

bool BoxInventoryView::isCurrent() const
{
    const auto check = shownCheck();
    if (!check)
        return false;
    // The stored box is looked up by id, since m_box is a copy that changes only through setBox().
    // A box that is no longer stored goes into the comparison as an empty optional.
    std::optional<SavedBox> box;
    for (const SavedBox &stored : m_model.savedBoxes()) {
        if (stored.id == m_box.id) {
            box = stored;
            break;
        }
    }
    return check->matchesCurrentContents(box, m_model.records());
}

bool BoxInventoryView::busy() const
{
    return m_working || m_model.isPreparingRecordChange();
}

// busy() is not tested here, so the answer can stay true during a save, and scanCode() then queues
// the code. Visibility is tested here and not in scan().
bool BoxInventoryView::takesScans() const
{
    const auto check = shownCheck();
    return check && check->status == BoxInventoryCheck::Status::inProgress && isCurrent() && isVisible();
}

// The busy test comes first, so a queued code is judged by takesScans() only at its replay, and is
// dropped if the page no longer takes scans by then. With 50 codes waiting, a further one is
// discarded.
void BoxInventoryView::scanCode(const QString &code)
{
    if (busy()) {
        // Bounded: a stuck save must not gather codes without end.
        if (m_waitingCodes.size() < 50)
            m_waitingCodes.append(code);
        return;
    }
    if (!takesScans())
        return;
    // Going through the field gives typed and scanned codes one path, because scan() reads its
    // input from there.
    m_barcode->setText(code);
    scan();
}

void BoxInventoryView::scanWaitingCode()
{
    if (m_waitingCodes.isEmpty())
        return;
    // Queued, so the code is scanned after the running callback has returned. With this as the
    // context object, Qt drops the call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again, because between posting and running an action may have started or
            // another posted call may have emptied the queue.
            if (m_waitingCodes.isEmpty() || busy())
                return;
            scanCode(m_waitingCodes.takeFirst());
            // Goes on only if the code started no save; otherwise the callback in observe()
            // continues. With A, B and C waiting, A starts a save and the chain stops. Its
            // callback posts B; if B cannot be normalised, nothing is saved and C is posted right
            // away.
            if (!busy())
                scanWaitingCode();
        },
        Qt::QueuedConnection);
}

// Only stores the text; the caller has to call refresh() to show or hide the error line.
void BoxInventoryView::setError(const std::optional<QString> &error)
{
    m_error = error;
}

void BoxInventoryView::selectCheck(const std::optional<QUuid> &id)
{
    if (id == m_selectedCheckID)
        return;
    // Set before the field is cleared, because clear() can run refresh() at once through
    // textChanged. The refresh() at the end settles the page when all fields have their new
    // values.
    m_selectedCheckID = id;
    m_candidates.reset();
    m_barcode->clear();
    m_manual = false;
    m_error.reset();
    refresh();
}

void BoxInventoryView::start()
{
    if (busy())
        return;
    // Set before the action is called, so that the callback's reset comes last even if it runs
    // before the call returns. The refresh() after it disables the controls for the time of the
    // save.
    m_working = true;
    refresh();
    // The callback may come after the view is gone; the guarded pointer is null then.
    QPointer<BoxInventoryView> self(this);
    m_model.storageActions().startBoxInventory(m_box, [self](std::optional<QUuid> id, const ChangeOutcome &outcome) {
        if (!self)
            return;
        self->m_working = false;
        if (id) {
            self->selectCheck(id);
            // The section was disabled during the action, and a disabled widget takes no focus.
            // selectCheck() returns early for an id that is already selected, so this call makes
            // sure the field is enabled before setFocus().
            self->refresh();
            self->m_barcode->setFocus(Qt::OtherFocusReason);
        } else {
            self->setError(outcome.failureText());
        }
        self->refresh();
    });
}

void BoxInventoryView::scan()
{
    const auto check = shownCheck();
    if (busy() || !check || check->status != BoxInventoryCheck::Status::inProgress || !isCurrent())
        return;
    // A failed normalisation is carried over into the type of the candidate search, so one branch
    // below reports both errors. Past that branch, digits is known to hold a value.
    const auto digits = BoxInventoryCheck::normalizedScan(m_barcode->text());
    auto matches = digits ? BoxInventoryCheck::candidates(digits.value(), m_model.records())
                          : Result<QList<RecordItem>, StorageLayoutError>(digits.error());
    if (!matches) {
        m_error = errorMessage(matches.error());
        m_candidates.reset();
        refresh();
        return;
    }
    m_error.reset();
    m_manual = false;
    m_scannedBarcode = digits.value();
    // Exactly one match that is not yet checked is recorded without a click. No match, several
    // matches, or a copy already checked go to the candidate panel.
    if (matches->size() == 1 && !check->hasObserved(matches->first().id())) {
        refresh();
        observe(m_scannedBarcode, matches->first().id());
        return;
    }
    QList<QUuid> ids;
    for (const RecordItem &record : std::as_const(*matches))
        ids.append(record.id());
    // Ids are kept, not records, so refreshCandidates() shows current data and leaves out deleted
    // records. An empty list differs from no list: it still opens the panel, with the offer to
    // record an unregistered copy.
    m_candidates = ids;
    refresh();
}

// Records one observation in the shown check. Manual identification passes an empty barcode with a
// copy id, and an unregistered copy passes a barcode without an id.
void BoxInventoryView::observe(const QString &barcode, const std::optional<QUuid> &copyID)
{
    const auto check = shownCheck();
    if (busy() || !check)
        return;
    m_working = true;
    refresh();
    QPointer<BoxInventoryView> self(this);
    m_model.storageActions().observeBoxInventory(*check, barcode, copyID, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        self->m_working = false;
        if (outcome.saved) {
            // Input is cleared only after a successful save; after a failure the barcode and the
            // candidates stay, so the user can try again.
            self->m_barcode->clear();
            self->m_candidates.reset();
            self->m_manual = false;
            self->m_error.reset();
            self->refresh();
            self->m_barcode->setFocus(Qt::OtherFocusReason);
        } else {
            self->m_error = outcome.failureMessage(tr("The copy was not saved. Try again."));
        }
        self->refresh();
        // Runs after success and failure alike, and only once m_working is false, as scanCode()
        // would otherwise put the code back in the queue.
        self->scanWaitingCode();
    });
}

// The selection is not touched, so the same check stays on the page. Once its stored status is no
// longer in progress, refresh() hides the scan row and the bottom row.
void BoxInventoryView::finish(bool cancelled)
{
    const auto check = shownCheck();
    if (busy() || !check)
        return;
    m_working = true;
    refresh();
    QPointer<BoxInventoryView> self(this);
    m_model.storageActions().finishBoxInventory(*check, cancelled, [self](const ChangeOutcome &outcome) {
        if (!self)
            return;
        self->m_working = false;
        if (!outcome.saved)
            self->setError(outcome.failureText());
        self->refresh();
    });
}

void BoxInventoryView::refresh()
{
    const QList<BoxInventoryCheck> all = checks();
    const auto check = shownCheck();
    const auto active = activeCheck();
    const bool current = isCurrent();
    const bool open = check && check->status == BoxInventoryCheck::Status::inProgress;

    QList<MenuChoice> choices;
    for (const BoxInventoryCheck &each : all) {
        const QUuid id = each.id;
        choices.append({ checkLabel(each), check && check->id == id, [this, id] { selectCheck(id); } });
    }
    m_checkMenu->update(tr("Inventory check"), check ? checkLabel(*check) : tr("No checks"), choices);
    m_checkMenu->setEnabled(!all.isEmpty() && !busy());
    // Start shows only while no check is open, and Resume only while the open check is not the
    // shown one. Looking at a completed report during an open check shows Resume alone; looking at
    // the open check shows neither.
    m_start->setVisible(!active);
    m_resume->setVisible(active && check && check->id != active->id);
    m_start->setEnabled(!busy());
    m_resume->setEnabled(!busy());

    m_pages->setCurrentWidget(check ? m_section : static_cast<QWidget *>(m_empty));
    m_section->setEnabled(!busy());
    if (!check)
        return;

    const QString address = check->address.join(arrowSeparator);
    m_address->setText(address);
    m_address->setToolTip(address);
    // When the box contents have changed, the warning appears, and scanning and finishing are
    // disabled. Cancel stays enabled as the way out of such a check.
    m_warning->setVisible(open && !current);
    m_scanRow->setVisible(open);
    m_scanRow->setEnabled(current);
    m_scanButton->setEnabled(!m_barcode->text().isEmpty());
    m_manualPanel->setVisible(open && m_manual && current);
    m_candidatePanel->setVisible(open && m_candidates.has_value() && current);
    m_errorLine->setVisible(m_error.has_value());
    m_errorLine->setText(m_error.value_or(QString()));
    m_bottomRow->setVisible(open);
    const qsizetype count = check->observations.size();
    m_countLabel->setText(QString::number(count) + (count == 1 ? tr(" copy checked") : tr(" copies checked")));
    m_finishCheck->setEnabled(current);
    // Must come after the panels got their visibility above, because the manual search asks
    // whether its panel is shown.
    refreshCandidates();
    refreshResults();
}

void BoxInventoryView::fillCandidateList(QScrollArea *area, const QList<RecordItem> &records, const QString &scanned)
{
    const auto check = shownCheck();
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const RecordItem &record : records) {
        auto *row = new QWidget(content);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QLabel *label = plainLabel(copyText(InventoryCopy::of(record)), row);
        label->setObjectName(u"inventory-candidate-label"_s);
        const bool checked = check && check->hasObserved(record.id());
        QPushButton *confirm = button(QString(), checked ? tr("Already Checked") : tr("Confirm Copy"),
            u"inventory-confirm-"_s + Text::uuidString(record.id()), row);
        confirm->setEnabled(!checked);
        const QUuid id = record.id();
        // The id and the barcode are captured by value: the record is a reference into a list that
        // will be gone when the click comes.
        connect(confirm, &QPushButton::clicked, this, [this, scanned, id] { observe(scanned, id); });
        line->addWidget(label, 1);
        line->addWidget(confirm);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    // The old rows may hold the button whose click led here.
    if (QWidget *old = area->takeWidget())
        old->deleteLater();
    // setWidget() deletes at once whatever widget the area still holds, which is why the old one
    // is taken out first.
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setVisible(!records.isEmpty());
    // Allows 60 pixels a row up to 160: two records give 120, while five would need 300 and scroll
    // within 160.
    area->setFixedHeight(int(std::min<qsizetype>(records.size() * 60, 160)));
}

void BoxInventoryView::refreshCandidates()
{
    // Manual matches: every physical copy whose artist, title or barcode holds the text as typed.
    const QString search = m_manualSearch->text();
    QList<RecordItem> manual;
    // isVisibleTo() also answers correctly while the view itself is hidden, when isVisible() would
    // be false. The empty text is excluded because every string contains it, which would list the
    // whole collection.
    if (m_manualPanel->isVisibleTo(this) && !search.isEmpty()) {
        const QLocale locale;
        const QString needle = locale.toLower(search);
        for (const RecordItem &record : m_model.records()) {
            // A digital record has no physical copy that could be in the box.
            if (record.format() == MediaFormat::digital)
                continue;
            if (locale.toLower(record.artist()).contains(needle) || locale.toLower(record.title()).contains(needle)
                || locale.toLower(record.barcodeOriginal()).contains(needle))
                manual.append(record);
        }
    }
    fillCandidateList(m_manualList, manual, QString());

    QList<RecordItem> offered;
    if (m_candidates) {
        for (const RecordItem &record : m_model.records()) {
            if (m_candidates->contains(record.id()))
                offered.append(record);
        }
    }
    m_candidateHeading->setText(m_candidates && m_candidates->isEmpty() ? tr("No owned copy matches this barcode")
                                                                        : tr("Choose the physical copy"));
    fillCandidateList(m_candidateList, offered, m_scannedBarcode);
}

void BoxInventoryView::refreshResults()
{
    const auto check = shownCheck();
    if (!check)
        return;
    const QList<qsizetype> counts
        = { check->missing().size(), check->found().size(), check->misplaced().size(), check->unregistered().size() };
    for (int i = 0; i < int(allCategories.size()); ++i)
        m_results->setTabText(i, toString(allCategories[i]) + u" ("_s + QString::number(counts[i]) + u")"_s);
    const int index = int(std::find(allCategories.begin(), allCategories.end(), m_category) - allCategories.begin());
    if (m_results->currentIndex() != index) {
        // Without the blocker, setCurrentIndex() would emit currentChanged and call this method
        // again from within itself.
        const QSignalBlocker quiet(m_results);
        m_results->setCurrentIndex(index);
    }
    m_resultList->clear();
    if (counts[index] == 0) {
        m_resultEmpty->present(u"checklist"_s, tr("No ") + toString(m_category) + tr(" Copies"));
        m_resultPages->setCurrentWidget(m_resultEmpty);
        return;
    }
    switch (m_category) {
    case ReportCategory::missing:
        for (const InventoryCopy &copy : check->missing())
            m_resultList->addItem(copyText(copy));
        break;
    case ReportCategory::found:
    case ReportCategory::misplaced:
        // Both categories rely on each of their observations having a copy, as it is dereferenced
        // without a test. Unregistered ones are listed by barcode and time instead.
        for (const BoxObservation &observation :
            m_category == ReportCategory::found ? check->found() : check->misplaced())
            m_resultList->addItem(copyText(*observation.copy));
        break;
    case ReportCategory::unregistered:
        for (const BoxObservation &observation : check->unregistered()) {
            const QString time
                = QLocale().toString(observation.date.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
            // Passing the list as parent already appends the item, so no addItem() follows.
            auto *item = new QListWidgetItem(observation.barcode + u"    "_s + time, m_resultList);
            item->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        }
        break;
    }
    m_resultPages->setCurrentWidget(m_resultList);
}

} // namespace sleevebox
