/*
 * Every read here follows one path: read(), readOlder() and openPoint() lead to begin(), which
 * sets the busy flag, and the answer returns through onAnswer() to succeed() or fail(), which
 * clear the flag and emit actionFinished(). While the flag is set no second read starts, and
 * reject() and closing are ignored. The reader, the points and the cursor are kept between reads;
 * an account change drops them together. refresh() derives the list, the error line and the
 * controls from the members, so members are changed first and refresh() is called afterwards.
 */
#include "app/sync/cloud_backups_browser.h"

#include "app/model/app_model.h"
#include "app/model/confirmer.h"
#include "app/sync/cloud_recovery_review.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/icon_label.h"
#include "app/widgets/inspector_widgets.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_styles.h"
#include "app/widgets/two_line_delegate.h"
#include "core/base/main_thread.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using InspectorWidgets::divider;

namespace {

// The item role under which refresh() stores a point's head, the same value readPage() compares to
// drop duplicates.
constexpr int pointRole = Qt::UserRole;

// A reader's answer as the driver gives its own: its failure as a refusal.
template <class T> QFuture<PgRecoveryResult<T>> asRefusable(QFuture<PhoneCloudResult<T>> future)
{
    // This continuation runs only for a future with a result. A cancelled or throwing one passes
    // its state on to the returned future, which is why onAnswer() has to handle both.
    return future.then([](const PhoneCloudResult<T> &result) -> PgRecoveryResult<T> {
        if (!result)
            return PgRecoveryRefusal(result.error());
        return *result;
    });
}

// Work that ended without an answer (cancelled, or an exception) fails like a
// refusal of the reader, so the sheet never stays busy.
template <class T, class Handler> void onAnswer(QFuture<PgRecoveryResult<T>> future, QObject *context, Handler handler)
{
    whenFinishedOnMainThread(std::move(future), context, [handler](const QFuture<PgRecoveryResult<T>> &done) {
        try {
            // The future has already finished, so this does not block; it is called because it
            // rethrows a stored exception. The copy is there because `done` is const and
            // waitForFinished() is not.
            QFuture<PgRecoveryResult<T>>(done).waitForFinished();
            if (!done.isCanceled() && done.resultCount() > 0)
                return handler(done.result());
        } catch (...) {
            // Whatever was thrown is reported as PhoneCloudError::invalid; its own text goes no
            // further.
            return handler(PgRecoveryResult<T>(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::invalid))));
        }
        handler(PgRecoveryResult<T>(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudCancelled()))));
    });
}

} // namespace

// Both functions hold the shared pointer by value, so the recovery object lives as long as some
// copy of the reader, such as the one kept in m_reader, does.
CloudBackupsBrowser::Reader CloudBackupsBrowser::Reader::of(std::shared_ptr<PhoneCloudRecovery> recovery)
{
    Reader reader;
    reader.page = [recovery](const std::optional<QByteArray> &cursor) { return asRefusable(recovery->page(cursor)); };
    reader.backup = [recovery](const PhoneCloudRecoveryPoint &point) { return asRefusable(recovery->backup(point)); };
    return reader;
}

// A message box confirmer is made and owned only when the caller passes none. m_confirmer is
// initialised from m_ownConfirmer, so the two must stay declared in that order. A confirmer passed
// in is not owned and must outlive the sheet.
CloudBackupsBrowser::CloudBackupsBrowser(AppModel &model, Authorize authorize, QWidget *parent, Confirmer *confirmer)
    : QDialog(parent)
    , m_model(model)
    , m_authorize(std::move(authorize))
    , m_ownConfirmer(confirmer ? nullptr : std::make_unique<MessageBoxConfirmer>(this))
    , m_confirmer(confirmer ? confirmer : m_ownConfirmer.get())
{
    setObjectName(u"cloudBackupsBrowser"_s);
    setWindowTitle(tr("Cloud Backups"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 500);
    // The default presenter. It captures the constructor's argument, not m_confirmer, so the
    // review receives null when the caller gave no confirmer.
    m_showReview = [this, confirmer](const CloudRecoveryPreview &preview) {
        auto *review = new CloudRecoveryReview(m_model, preview, this, confirmer);
        // The review deletes itself when closed, and m_review, a QPointer, turns null with it. The
        // preview is a plain value and needs the handler below to be cleared.
        review->setAttribute(Qt::WA_DeleteOnClose);
        connect(review, &QDialog::finished, this, [this] { m_preview.reset(); });
        m_review = review;
        review->open();
    };

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    QLabel *title = plainLabel(tr("Cloud Backups"), this);
    title->setFont(headlineFont(title->font()));
    header->addWidget(withSymbol(u"clock.arrow.circlepath"_s, title, this));
    header->addStretch(1);
    m_done = named(new QPushButton(tr("Done"), this), u"backupsDone"_s, tr("Done"));
    // Push buttons in a QDialog are auto-default unless told otherwise; it is off for the buttons
    // here so that Return does not press one of them.
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &CloudBackupsBrowser::reject);
    header->addWidget(m_done);
    stack->addLayout(header);
    stack->addWidget(divider(this));

    m_errorLine = named(failureLine(this), u"backupsError"_s, QString());
    m_errorLine->setContentsMargins(16, 8, 16, 8);
    stack->addWidget(m_errorLine);

    m_stack = new QStackedWidget(this);
    m_list = named(new QListWidget(m_stack), u"recoveryPoints"_s, tr("Cloud backups"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    TwoLineDelegate::Style rowStyle;
    rowStyle.monospaceDetail = true;
    rowStyle.verticalInset = 4;
    rowStyle.trailing = symbolIcon(u"chevron.right");
    m_list->setItemDelegate(new TwoLineDelegate(rowStyle, m_list));
    // refresh() fills the list in the order of m_points, so row 2 is m_points.at(2).
    // QListWidget::row() gives -1 for an item it does not hold, which the range check turns away.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_points.size())
            openPoint(m_points.at(row));
    });
    m_stack->addWidget(m_list);
    m_placard = named(new EmptyStatePanel(m_stack), u"backupsPlacard"_s, QString());
    m_stack->addWidget(m_placard);
    stack->addWidget(m_stack, 1);
    stack->addWidget(divider(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    m_readButton = named(new QPushButton(symbolIcon(u"arrow.clockwise"), tr("Read Cloud Backups"), this),
        u"readBackups"_s, tr("Read Cloud Backups"));
    m_readButton->setAutoDefault(false);
    connect(m_readButton, &QPushButton::clicked, this, &CloudBackupsBrowser::read);
    footer->addWidget(m_readButton);
    m_older = named(new QPushButton(tr("Older Backups"), this), u"olderBackups"_s, tr("Older Backups"));
    m_older->setAutoDefault(false);
    connect(m_older, &QPushButton::clicked, this, &CloudBackupsBrowser::readOlder);
    footer->addWidget(m_older);
    footer->addStretch(1);
    m_progress = named(smallBusyIndicator(this), u"backupsProgress"_s, tr("Reading"));
    footer->addWidget(m_progress);
    stack->addLayout(footer);

    refresh();
}

CloudBackupsBrowser::~CloudBackupsBrowser() = default;

// The retry wait is tried first; std::get would throw for anything but a PhoneCloudFailure, so
// another kind of refusal would need its own branch here.
QString CloudBackupsBrowser::refusalText(const PgRecoveryRefusal &refusal)
{
    if (const auto *wait = std::get_if<PhoneCloudRetryWait>(&refusal))
        return wait->message();
    return std::get<PhoneCloudFailure>(refusal).message();
}

void CloudBackupsBrowser::read()
{
    if (m_busy)
        return;
    // A reader kept from an earlier read needs no question and no authorising. The list starts
    // over from the newest page.
    if (m_reader)
        return load(false, false);
    Confirmer::Request request;
    request.text = tr("Read backups from your cloud account?");
    request.informativeText
        = tr("This only reads backups. It does not enable sync, upload this collection or disconnect folder sync.");
    request.confirmLabel = tr("Read Cloud Backups");
    request.cancelLabel = tr("Cancel");
    // The busy flag is checked again because another read may have started while the question was
    // open.
    if (m_confirmer->confirm(request) && !m_busy)
        load(false, true);
}

void CloudBackupsBrowser::readOlder()
{
    if (!m_busy && m_cursor)
        load(true, false);
}

void CloudBackupsBrowser::load(bool more, bool authorize)
{
    // Comes before authorising, so that the sheet is already locked while the reader is being
    // obtained.
    begin();
    if (!authorize)
        return readPage(more);
    onAnswer<Reader>(m_authorize(), this, [this, more](const PgRecoveryResult<Reader> &reader) {
        if (!reader)
            return fail(reader.error());
        // Kept before the page is read: if that page fails for a reason other than an account
        // change, the next read() neither asks nor authorises again.
        m_reader = *reader;
        readPage(more);
    });
}

void CloudBackupsBrowser::readPage(bool more)
{
    if (!m_reader)
        return fail(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled)));
    onAnswer<PhoneCloudRecoveryPage>(m_reader->page(more ? m_cursor : std::nullopt), this,
        [this, more](const PgRecoveryResult<PhoneCloudRecoveryPage> &page) {
            if (!page)
                return fail(page.error());
            // Pages may overlap: a point already listed is never listed twice.
            QList<PhoneCloudRecoveryPoint> merged = more ? m_points : QList<PhoneCloudRecoveryPoint>();
            QSet<QString> heads;
            for (const PhoneCloudRecoveryPoint &point : std::as_const(merged))
                heads.insert(point.head());
            // Heads are added along the way, so repeats inside the page are dropped too: with A, B
            // listed, a page of B, C, C gives A, B, C.
            for (const PhoneCloudRecoveryPoint &point : page->points()) {
                if (!heads.contains(point.head())) {
                    heads.insert(point.head());
                    merged.append(point);
                }
            }
            // The list and cursor change only once a page has arrived, so an ordinary failure
            // leaves the old ones in place. A page without a cursor is the last one and hides
            // "Older Backups".
            m_points = merged;
            m_cursor = page->cursor();
            m_loaded = true;
            succeed();
        });
}

void CloudBackupsBrowser::openPoint(const PhoneCloudRecoveryPoint &point)
{
    if (m_busy)
        return;
    // Precedes the reader check so that a missing reader ends through fail() like other failures,
    // with the flag cleared and the signal sent.
    begin();
    if (!m_reader)
        return fail(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled)));
    onAnswer<CollectionBackup>(m_reader->backup(point), this, [this](const PgRecoveryResult<CollectionBackup> &backup) {
        if (!backup)
            return fail(backup.error());
        // The library document is asked for once the backup has arrived, not at the click, so it
        // reflects changes made during the read.
        CloudRecoveryPreview preview { QUuid::createUuid(), *backup, m_model.libraryDocument() };
        // Unlocks the sheet before the review opens over it. actionFinished() is therefore emitted
        // before m_preview is set.
        succeed();
        showPreview(preview);
    });
}

void CloudBackupsBrowser::showPreview(const CloudRecoveryPreview &preview)
{
    m_preview = preview;
    if (m_showReview)
        m_showReview(preview);
}

void CloudBackupsBrowser::begin()
{
    // Each begin() must be matched by one succeed() or fail(), or the sheet stays locked.
    m_busy = true;
    m_error.reset();
    refresh();
}

void CloudBackupsBrowser::succeed()
{
    m_busy = false;
    refresh();
    Q_EMIT actionFinished();
}

void CloudBackupsBrowser::fail(const PgRecoveryRefusal &refusal)
{
    // Null for a retry wait, which therefore keeps the reader and the list.
    const auto *failure = std::get_if<PhoneCloudFailure>(&refusal);
    // Another account's points, reader and place in the list are gone.
    if (failure && failure->is(PhoneCloudError::accountChanged)) {
        m_reader.reset();
        m_points.clear();
        m_cursor.reset();
        m_loaded = false;
    }
    fail(refusalText(refusal));
}

void CloudBackupsBrowser::fail(const QString &message)
{
    m_error = message;
    m_busy = false;
    refresh();
    Q_EMIT actionFinished();
}

void CloudBackupsBrowser::refresh()
{
    m_errorLine->setText(m_error.value_or(QString()));
    m_errorLine->setVisible(m_error.has_value());

    m_list->clear();
    for (const PhoneCloudRecoveryPoint &point : std::as_const(m_points)) {
        auto *item = new QListWidgetItem(InspectorWidgets::dateText(point.createdAt(), true), m_list);
        item->setData(pointRole, point.head());
        item->setData(TwoLineDelegate::detailRole, point.head().left(12));
        // Enabled only: a row takes clicks but cannot be selected, dragged or edited.
        item->setFlags(Qt::ItemIsEnabled);
    }
    // During a first read the empty list is shown instead of the placard, so "No Cloud Backups
    // Found" cannot appear before an answer is in.
    const bool placard = m_points.isEmpty() && !m_busy;
    if (placard)
        m_placard->present(u"archivebox"_s, m_loaded ? tr("No Cloud Backups Found") : tr("Cloud Backups"));
    m_stack->setCurrentWidget(placard ? static_cast<QWidget *>(m_placard) : m_list);

    const QString readTitle = m_loaded ? tr("Refresh") : tr("Read Cloud Backups");
    m_readButton->setText(readTitle);
    m_readButton->setAccessibleName(readTitle);
    m_older->setVisible(m_cursor.has_value());
    m_progress->setVisible(m_busy);
    for (QWidget *control : { static_cast<QWidget *>(m_done), static_cast<QWidget *>(m_list),
             static_cast<QWidget *>(m_readButton), static_cast<QWidget *>(m_older) })
        control->setEnabled(!m_busy);
}

void CloudBackupsBrowser::reject()
{
    // Escape and the "Done" button both end up here.
    if (!m_busy)
        QDialog::reject();
}

void CloudBackupsBrowser::closeEvent(QCloseEvent *event)
{
    if (m_busy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace sleevebox
