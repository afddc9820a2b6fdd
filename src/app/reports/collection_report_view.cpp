/*
 * Builds the report sheet once in the constructor, then redraws its changing parts from a few
 * members through refreshWith(). save() gathers the report, asks for a path and starts a
 * generation, whose progress signal leads to showProgress() and whose finished signal leads to
 * finish(). m_task doubles as the running flag, so it is set before the generation starts and
 * cleared before the sheet is redrawn or closed. Accepting and rejecting both pass through done(),
 * which keeps the sheet open when the generation refuses to cancel.
 */
#include "app/reports/collection_report_view.h"

#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "app/model/app_model.h"
#include "app/reports/report_actions.h"
#include "app/widgets/collection_scope_field.h"
#include "app/widgets/currency_rate_status.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

constexpr int contentWidth = 520;

QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setFixedWidth(contentWidth);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The final refresh() touches widgets made throughout this body, so they must exist before it
// runs. For the same reason the scope is set before scopeChanged is connected: a refresh at that
// point would reach m_conversion while it is still null.
CollectionReportView::CollectionReportView(AppModel &model, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(u"collection-report"_s);
    setWindowTitle(tr("Collection Report"));
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    // The sheet is as high as what it shows, also as blocks appear and go.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolIcon(u"doc.richtext").pixmap(22, 22));
    header->addWidget(symbol);
    QLabel *title = named(plainLabel(tr("Collection Report"), this), u"collection-report-title"_s,
        tr("Collection Report"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.35);
    font.setBold(true);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch(1);
    m_close = named(new QToolButton(this), u"collection-report-close"_s, tr("Close"));
    m_close->setIcon(symbolIcon(u"xmark"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(tr("Close"));
    connect(m_close, &QToolButton::clicked, this, &CollectionReportView::reject);
    header->addWidget(m_close);
    column->addLayout(header);

    m_choices = new QWidget(this);
    m_choices->setFixedWidth(contentWidth);
    auto *choices = new QVBoxLayout(m_choices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(12);
    m_scopeField = new CollectionScopeField(model, m_choices);
    m_scopeField->setScope(CollectionReportScope::filtered);
    connect(m_scopeField, &CollectionScopeField::scopeChanged, this, &CollectionReportView::refresh);
    choices->addWidget(m_scopeField);
    m_conversion = named(new QCheckBox(m_choices), u"collection-report-conversion"_s, QString());
    connect(m_conversion, &QCheckBox::toggled, this, [this](bool on) {
        m_includeConversion = on;
        refresh();
    });
    choices->addWidget(m_conversion);
    m_rateStatus = new CurrencyRateStatus(model.currencyConversion(), m_choices);
    m_rateStatus->setObjectName(u"collection-report-rates"_s);
    choices->addWidget(m_rateStatus);
    column->addWidget(m_choices);

    column->addWidget(note(tr("Original currencies stay separate. Missing amounts are marked, not counted as zero. "
                              "Every included copy counts, even when duplicate covers are hidden."),
        this));
    column->addWidget(note(tr("Not a professional appraisal. Conditions, purchase prices and values are recorded "
                              "collection data, not verified insurance or sale values."),
        this));

    m_progress = named(new QProgressBar(this), u"collection-report-progress"_s, tr("Preparing collection report"));
    m_progress->setTextVisible(true);
    column->addWidget(m_progress);
    // A new value measures the bar's text and a new text repaints the bar:
    // set with every copy, far more often than a screen shows.
    m_progressFrame = new QTimer(this);
    m_progressFrame->setSingleShot(true);
    m_progressFrame->setInterval(16);
    // Clearing the flag before drawing lets a later progress signal set it again. If nothing
    // arrived during the interval the timer stays stopped, and the next copy is drawn at once.
    connect(m_progressFrame, &QTimer::timeout, this, [this] {
        if (std::exchange(m_progressBehind, false) && isRunning())
            showProgress();
    });

    m_errorLine = named(failureLine(this), u"collection-report-error"_s, tr("Report error"));
    m_errorLine->setFixedWidth(contentWidth);
    column->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout;
    m_cancel = named(new QPushButton(tr("Cancel"), this), u"collection-report-cancel"_s, tr("Cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &CollectionReportView::reject);
    m_save = named(new QPushButton(tr("Save PDF..."), this), u"collection-report-save"_s, tr("Save PDF..."));
    m_save->setIcon(symbolIcon(u"square.and.arrow.down"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &CollectionReportView::save);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The toggle names the display currency, which may change while the sheet is open.
    connect(&model.currencyConversion(), &CurrencyConversion::changed, this, &CollectionReportView::refresh);
    connect(&model.browse(), &BrowseState::changed, this, &CollectionReportView::refresh);
    connect(&model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

// The generation is a child of the sheet, so QObject would otherwise delete it after the members
// that its signal handlers use are gone.
CollectionReportView::~CollectionReportView()
{
    cancelTask();
}

CollectionReportView *CollectionReportView::present(AppModel &model, QWidget *parent)
{
    auto *sheet = new CollectionReportView(model, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

CollectionReportScope CollectionReportView::scope() const
{
    return m_scopeField->scope();
}

void CollectionReportView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; resetting then would throw away the user's choice. Other shows start from the
    // app's conversion setting.
    if (!event->spontaneous()) {
        // setChecked() would emit toggled and run refresh() a second time, so the member is set by
        // hand and the one call below does the work.
        const QSignalBlocker blocker(m_conversion);
        m_includeConversion = m_model.currencyConversion().enabled();
        m_conversion->setChecked(m_includeConversion);
        refresh();
    }
}

void CollectionReportView::refresh()
{
    refreshWith(std::nullopt);
}

void CollectionReportView::refreshWith(std::optional<qsizetype> copies)
{
    const bool running = isRunning();
    m_choices->setEnabled(!running);
    m_conversion->setText(tr("Include approximate totals in ") + m_model.currencyConversion().currency());
    m_conversion->setAccessibleName(m_conversion->text());
    m_rateStatus->setVisible(m_includeConversion);
    m_progress->setVisible(running);
    // QProgressBar treats a range of 0 to 0 as a busy indicator, so the maximum is at least 1: a
    // total of 0 gives 0 to 1, a total of 250 gives 0 to 250.
    m_progress->setRange(0, int(std::max<qsizetype>(m_total, 1)));
    m_progress->setValue(int(m_completed));
    m_progress->setFormat(progressText());
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());
    // The count is skipped while a generation runs and when the caller passes one. With copies at
    // 120 and no task, the button is enabled without asking the model; a count of 0 leaves it
    // disabled.
    m_save->setEnabled(!running && (copies ? *copies : m_model.browse().reportCount(scope())) > 0);
}

QString CollectionReportView::progressText() const
{
    return tr("Preparing %1 of %2 copies").arg(m_completed).arg(m_total);
}

// The first call after a quiet spell draws at once, and calls within the next 16 ms merely set the
// flag. If copies 5, 6 and 7 finish inside one interval, 5 is drawn first, then the timeout draws
// 7 because m_completed holds the latest number; 6 is skipped.
void CollectionReportView::showProgress()
{
    if (m_progressFrame->isActive()) {
        m_progressBehind = true;
        return;
    }
    m_progress->setValue(int(m_completed));
    m_progress->setFormat(progressText());
    m_progressFrame->start();
}

void CollectionReportView::save()
{
    if (isRunning())
        return;
    // An empty scope returns before the save panel opens. Leaving here or by cancelling the panel
    // keeps an earlier error line, as m_error is reset further down.
    CollectionReport report = m_model.reports().makeReport(scope(), m_includeConversion);
    if (report.records.isEmpty())
        return;
    const std::optional<QString> path = m_model.reports().chooseDestination();
    if (!path)
        return;
    // Taken now because the report is moved into the generation below.
    const qsizetype count = report.records.size();
    m_completed = 0;
    m_total = count;
    m_error.reset();
    CollectionReportGeneration *task = m_model.reports().generation(std::move(report), *path, this);
    m_task = task;
    connect(task, &CollectionReportGeneration::progress, this, [this](qsizetype completed) {
        m_completed = completed;
        showProgress();
    });
    connect(task, &CollectionReportGeneration::finished, this,
        [this, task, path = *path, count](CollectionReportGeneration::Outcome outcome, const QString &error) {
            // The task is still emitting when this runs, so it is released with deleteLater() and
            // not deleted on the spot.
            task->deleteLater();
            finish(outcome, error, path, count);
        });
    refresh();
    task->start();
}

void CollectionReportView::finish(
    CollectionReportGeneration::Outcome outcome, const QString &error, const QString &path, qsizetype count)
{
    // Cleared first so that refresh() unlocks the sheet and accept() passes done() without trying
    // to cancel a generation that has ended.
    m_task = nullptr;
    switch (outcome) {
    case CollectionReportGeneration::Outcome::saved:
        // The sheet closes in this turn: the copies just written stand for a
        // count that would walk the whole collection again.
        refreshWith(count);
        m_model.reports().reportSaved(path, count);
        Q_EMIT saveFinished();
        accept();
        return;
    // The sheet stays open with its choices unlocked, so the user can save again; save() clears
    // this text once a path is chosen.
    case CollectionReportGeneration::Outcome::failed: m_error = tr("PDF could not be saved. ") + error; break;
    case CollectionReportGeneration::Outcome::cancelled: break;
    }
    refresh();
    Q_EMIT saveFinished();
}

void CollectionReportView::cancelTask()
{
    if (m_task) {
        m_task->cancel();
        // Without its owner waiting for it, the generation ends now: its
        // temporary file goes with it, unless it is already being renamed.
        delete m_task.data();
        m_task = nullptr;
    }
}

void CollectionReportView::done(int result)
{
    // A save already replacing the file ends saved in a moment, and closes the sheet then.
    if (m_task && !m_task->cancel())
        return;
    // Deleting the task before the dialog closes means no outcome can reach finish() afterwards.
    cancelTask();
    QDialog::done(result);
}

} // namespace sleevebox
