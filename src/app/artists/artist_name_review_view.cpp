/*
 * Lets the user tick copies, type one name for them and save it, or remove the names saved
 * earlier. Edits change a few members (the ticked ids, the confirmation, the last failure), and
 * refresh() then derives the labels and enabled states from them. The table's rows come from
 * request(), which filters the originals on a worker thread and takes the result back on the
 * dialog's thread. apply() and restore() hand the change to the model's actions and set m_saving,
 * which holds the dialog open until finish() gets the outcome.
 */
#include "app/artists/artist_name_review_view.h"

#include "app/artists/artist_name_actions.h"
#include "app/artists/artist_name_review_model.h"
#include "app/model/app_model.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/text_fields.h"
#include "core/library/artist_name_review.h"
#include "core/values/coding_error.h"
#include "core/values/text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Equal ends of the range turn the bar into a moving busy sign without a percentage. It starts
// hidden, and the callers show it while their work runs.
QProgressBar *smallBusy(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 10);
    bar->hide();
    return bar;
}

} // namespace

ArtistNameReviewView::ArtistNameReviewView(AppModel &model, const QList<RecordItem> &originals,
    const QSet<QUuid> &seedIDs, const QString &proposedName, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_originals(originals)
    , m_seedIDs(seedIDs)
    , m_selected(seedIDs)
{
    setObjectName(u"artist-name-review"_s);
    setWindowTitle(tr("Review Artist Names"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(700, 520);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    // Holds everything above the button row, so refresh() can lock the fields and the table with
    // one call while a change is under way.
    m_content = new QWidget(this);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    outer->addWidget(m_content, 1);

    auto *header = new QHBoxLayout;
    QLabel *title = plainLabel(tr("Review Artist Names"), m_content);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(withSymbol(u"person.text.rectangle"_s, title, m_content));
    header->addStretch(1);
    m_count = plainLabel(QString(), m_content);
    m_count->setObjectName(u"artist-name-selected-count"_s);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_count);
    stack->addLayout(header);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(plainLabel(tr("Preferred name"), m_content));
    m_name = named(new QLineEdit(proposedName, m_content), u"preferred-artist-name"_s, tr("Preferred name"));
    m_name->setPlaceholderText(tr("Preferred artist name"));
    nameRow->addWidget(m_name, 1);
    stack->addLayout(nameRow);

    auto *searchRow = new QHBoxLayout;
    m_search = new CollectionSearchField(tr("Search copies"), m_content);
    m_search->setObjectName(u"artist-name-search"_s);
    m_search->setAccessibleName(tr("Search copies"));
    m_search->setFixedHeight(26);
    searchRow->addWidget(m_search, 1);
    m_allArtists = named(new QCheckBox(tr("All artists"), m_content), u"artist-name-all-artists"_s, tr("All artists"));
    searchRow->addWidget(m_allArtists);
    stack->addLayout(searchRow);

    auto *tableArea = new QWidget(m_content);
    auto *tableGrid = new QGridLayout(tableArea);
    tableGrid->setContentsMargins(0, 0, 0, 0);
    // A tick in the table comes back through this function to setTicked(), the same path a direct
    // caller takes.
    m_rows = new ArtistNameReviewModel([this](const QUuid &id, bool ticked) { setTicked(id, ticked); }, this);
    m_table = named(new QTableView(tableArea), u"artist-name-review-copies"_s);
    m_table->setModel(m_rows);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(ArtistNameReviewModel::includeColumn, 28);
    m_table->setColumnWidth(ArtistNameReviewModel::artistColumn, 170);
    m_table->setColumnWidth(ArtistNameReviewModel::titleColumn, 170);
    m_table->setColumnWidth(ArtistNameReviewModel::locationColumn, 110);
    tableGrid->addWidget(m_table, 0, 0);
    m_tableProgress = smallBusy(tableArea);
    m_tableProgress->setObjectName(u"artist-name-review-preparing"_s);
    tableGrid->addWidget(m_tableProgress, 0, 0, Qt::AlignCenter);
    stack->addWidget(tableArea, 1);

    auto *preview = new QHBoxLayout;
    QLabel *after = plainLabel(tr("After"), m_content);
    after->setForegroundRole(QPalette::PlaceholderText);
    preview->addWidget(after);
    m_previewName = plainLabel(QString(), m_content);
    QFont bold = m_previewName->font();
    bold.setBold(true);
    m_previewName->setFont(bold);
    m_previewName->setWordWrap(true);
    preview->addWidget(m_previewName, 1);
    m_previewCount = plainLabel(QString(), m_content);
    m_previewCount->setForegroundRole(QPalette::PlaceholderText);
    preview->addWidget(m_previewCount);
    stack->addLayout(preview);

    m_reuse = named(new QCheckBox(tr("Reuse for future copies with the same linked artist IDs"), m_content),
        u"artist-name-reuse"_s, tr("Reuse for future copies with the same linked artist IDs"));
    // Set before the signals are connected, so refresh() does not run while widgets it uses are
    // still null.
    m_reuse->setChecked(true);
    m_reuse->setToolTip(tr("Name-only matches never inherit a preference. Conflicting saved preferences require review."));
    stack->addWidget(m_reuse);
    m_confirm = named(new QCheckBox(tr("I confirm the selected copies belong to the same artist"), m_content),
        u"artist-name-confirm-identity"_s, tr("I confirm the selected copies belong to the same artist"));
    stack->addWidget(m_confirm);
    m_failureLine = failureLine(m_content);
    m_failureLine->setObjectName(u"artist-name-failure"_s);
    stack->addWidget(m_failureLine);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    outer->addWidget(line);
    auto *buttons = new QHBoxLayout;
    m_cancel = named(new QPushButton(tr("Cancel"), this), u"artist-name-cancel"_s, tr("Cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise. Cancel and Restore give
    // that up, so Enter goes to the Apply button.
    m_cancel->setAutoDefault(false);
    m_restore = named(new QPushButton(tr("Restore Credited Names"), this), u"restore-credited-names"_s,
        tr("Restore Credited Names"));
    m_restore->setAutoDefault(false);
    m_savingProgress = smallBusy(this);
    m_apply = named(new QPushButton(this), u"apply-artist-name-review"_s, QString());
    m_apply->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    buttons->addWidget(m_savingProgress);
    buttons->addWidget(m_apply);
    outer->addLayout(buttons);

    // textEdited reports typing and not setText(). The confirmation was given for the earlier
    // name, so an edit withdraws it, along with the message of a failed save.
    connect(m_name, &QLineEdit::textEdited, this, [this] {
        m_confirmed = false;
        m_failure.reset();
        refresh();
    });
    // The search and the artist filter change which rows are listed, not which copies are ticked,
    // so the confirmation stands.
    connect(m_search, &CollectionSearchField::edited, this, [this] { request(); });
    connect(m_allArtists, &QCheckBox::toggled, this, [this] { request(); });
    connect(m_reuse, &QCheckBox::toggled, this, [this] { refresh(); });
    connect(m_confirm, &QCheckBox::toggled, this, [this](bool on) {
        m_confirmed = on;
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &ArtistNameReviewView::reject);
    connect(m_restore, &QPushButton::clicked, this, &ArtistNameReviewView::restore);
    connect(m_apply, &QPushButton::clicked, this, &ArtistNameReviewView::apply);
    // Another record change in preparation also locks this dialog, so the controls follow that
    // flag of the model.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });

    // The model must know the seeds before rows arrive. refresh() then gives the Apply button its
    // first label, and request() starts the first filter run.
    m_rows->setSelected(m_selected);
    refresh();
    request();
}

ArtistNameReviewView::~ArtistNameReviewView()
{
    // The worker uses its own copies of the lists and the token, not the dialog, so it is told to
    // stop and not waited for.
    if (m_running)
        m_running->request_stop();
}

// Walks the originals and not the set, because a QSet has no dependable order. A ticked id that is
// not among the originals adds nothing to the result.
QList<RecordItem> ArtistNameReviewView::chosen() const
{
    QList<RecordItem> result;
    for (const RecordItem &record : m_originals) {
        if (m_selected.contains(record.id()))
            result.append(record);
    }
    return result;
}

void ArtistNameReviewView::setTicked(const QUuid &id, bool ticked)
{
    if (ticked)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    // The user vouched for the earlier selection, so any call here withdraws the confirmation,
    // even one that leaves the set the same.
    m_confirmed = false;
    m_rows->setSelected(m_selected);
    refresh();
    // The selection is part of the filter request, so a tick also needs a new run.
    request();
}

void ArtistNameReviewView::request()
{
    // Only the newest request's rows are shown; an older run is stopped.
    if (m_running)
        m_running->request_stop();
    // A stop source can't be reset once stopped, so each run gets its own.
    m_running = std::make_shared<std::stop_source>();
    const quint64 generation = ++m_generation;
    // Read here because widgets belong to the GUI thread; the worker sees this copy.
    const ArtistNameCandidates::Request captured { m_search->text(), m_allArtists->isChecked(), m_selected };
    m_preparing = true;
    m_tableProgress->show();
    QtConcurrent::run(QThreadPool::globalInstance(),
        [originals = m_originals, seeds = m_seedIDs, captured, token = m_running->get_token()] {
            return ArtistNameCandidates::filtered(originals, seeds, captured, token);
        })
        .then(this, [this, generation, captured, running = m_running](const QList<RecordItem> &rows) {
            // Stopping is a request, so an older run can still deliver. If typing "a" starts run 5
            // and "ab" starts run 6, run 5 arrives with generation 5 against m_generation 6 and is
            // dropped.
            if (generation != m_generation || running->stop_requested())
                return;
            // The rows must also answer what the controls say now, so the request is rebuilt and
            // compared with the one the run was given.
            const ArtistNameCandidates::Request now { m_search->text(), m_allArtists->isChecked(), m_selected };
            if (!(now == captured))
                return;
            m_visible = rows;
            m_preparing = false;
            m_tableProgress->hide();
            m_rows->setRows(rows);
            m_rows->setSelected(m_selected);
        });
}

// Builds the review from the current ticks, name and reuse box. A failure of either caught kind
// becomes text in error and an empty result; on success error is left untouched. refresh() and
// apply() both come through here, so the button's state and the saved change follow the same
// checks.
std::optional<ArtistNameReview> ArtistNameReviewView::review(QString *error) const
{
    try {
        return ArtistNameReview::make(chosen(), m_name->text(), m_reuse->isChecked());
    } catch (const ArtistNameReviewError &failure) {
        *error = failure.description();
    } catch (const CodingError &failure) {
        *error = failure.underlyingDescription().isEmpty() ? failure.debugDescription() : failure.underlyingDescription();
    }
    return std::nullopt;
}

QString ArtistNameReviewView::failureText() const
{
    // isHidden() tells whether the line itself was hidden. isVisible() would also be false while
    // the dialog is not yet on screen.
    return m_failureLine->isHidden() ? QString() : m_failureLine->text();
}

// Call this after changing any member it reads; it starts no work and can be repeated freely.
void ArtistNameReviewView::refresh()
{
    const qsizetype selectedCount = m_selected.size();
    m_count->setText(tr("%1 selected").arg(selectedCount));
    const QList<RecordItem> chosenCopies = chosen();
    m_previewName->setText(Text::trimmed(m_name->text()));
    m_previewCount->setText(QString::number(chosenCopies.size()) + u' '
        + (chosenCopies.size() == 1 ? tr("copy") : tr("copies")));
    {
        // setChecked() would otherwise emit toggled, whose handler writes m_confirmed and calls
        // refresh() again from inside itself.
        const QSignalBlocker blocker(m_confirm);
        m_confirm->setChecked(m_confirmed);
    }
    QString error;
    const bool valid = review(&error).has_value();
    // The message of a failed save goes before a validation error. It stays until the name is
    // edited or the next save ends.
    const QString failure = m_failure ? *m_failure : error;
    m_failureLine->setText(failure);
    m_failureLine->setVisible(!failure.isEmpty());

    // One ticked copy gives "Apply to 1 Copy", three give "Apply to 3 Copies".
    const QString label = tr("Apply to %1 %2").arg(selectedCount).arg(selectedCount == 1 ? tr("Copy") : tr("Copies"));
    m_apply->setText(label);
    m_apply->setAccessibleName(label);
    const bool busy = m_saving || m_model.isPreparingRecordChange();
    m_content->setEnabled(!busy);
    m_cancel->setEnabled(!busy);
    // False for an empty selection, so Restore needs at least one chosen copy with a saved
    // preference.
    const bool anyPreference = std::any_of(chosenCopies.cbegin(), chosenCopies.cend(),
        [](const RecordItem &record) { return record.artistNamePreference().has_value(); });
    m_restore->setEnabled(!busy && anyPreference);
    m_apply->setEnabled(!busy && m_confirmed && valid);
    m_savingProgress->setVisible(m_saving);
}

void ArtistNameReviewView::apply()
{
    QString error;
    const std::optional<ArtistNameReview> built = review(&error);
    // The conditions are checked again here, so the call does not depend on the button's state
    // being current. m_saving keeps a second save from starting before the first has ended.
    if (!built || !m_confirmed || m_saving)
        return;
    // Set before the action starts: if the outcome came back during the call, finish() would still
    // have the last word on m_saving.
    m_saving = true;
    refresh();
    // The outcome can come after the dialog is gone; the QPointer is null by then and the callback
    // does nothing.
    QPointer<ArtistNameReviewView> self(this);
    m_model.artistNames().applyArtistNameReview(*built, [self](const ChangeOutcome &outcome) {
        if (self)
            self->finish(outcome);
    });
}

// Needs neither a valid name nor the confirmation. It passes on every chosen copy, including those
// without a preference.
void ArtistNameReviewView::restore()
{
    if (m_saving)
        return;
    m_saving = true;
    refresh();
    QPointer<ArtistNameReviewView> self(this);
    m_model.artistNames().clearArtistNamePreferences(chosen(), [self](const ChangeOutcome &outcome) {
        if (self)
            self->finish(outcome);
    });
}

void ArtistNameReviewView::finish(const ChangeOutcome &outcome)
{
    // Cleared first, so that the refresh() below unlocks the controls after a failed save and the
    // user can try again.
    m_saving = false;
    if (outcome.saved) {
        accept();
        return;
    }
    // This change's own failure, shown here instead of the app's alert.
    m_failure = outcome.failure ? std::optional<QString>(outcome.failure->message) : std::nullopt;
    if (outcome.failure)
        m_model.clearAlert(*outcome.failure);
    refresh();
}

// QDialog sends Escape and the window's close button here as well as Cancel, so this one test
// keeps the dialog open during a save.
void ArtistNameReviewView::reject()
{
    if (m_saving)
        return;
    QDialog::reject();
}

} // namespace sleevebox
