/*
 * Shows the verification state of the local snapshot and of the portable backup, both as a panel
 * and as a button that opens that panel in a popup. Neither class keeps a copy of the state: each
 * draws from the shared status and draws again whenever it signals a change. The panel throws its
 * rows away and rebuilds them, so a row needs no update code of its own. Showing the panel or
 * opening the popup also asks the status to look at the portable file again.
 */
#include "app/backup/collection_backup_status_view.h"

#include "app/widgets/symbol_icons.h"
#include "core/backup/collection_backup_status.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Makes a wrapping label at nine tenths of the default size, so 10 points become 9. Text is
// selectable on request only, for lines the user may want to copy.
QLabel *line(const QString &text, QWidget *parent, bool selectable = false)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Failures are always selectable, so that their wording can be copied.
QLabel *redLine(const QString &text, QWidget *parent)
{
    QLabel *label = line(text, parent, true);
    label->setStyleSheet(u"color: #c62828;"_s);
    return label;
}

// Converts to local time before formatting, so the user reads the date in their own time zone and
// locale.
QString shortDate(Timestamp at)
{
    return QLocale().toString(at.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

} // namespace

CollectionBackupStatusView::CollectionBackupStatusView(CollectionBackupStatus &status, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
{
    setObjectName(u"collection-backup-status"_s);
    setAccessibleName(u"collection-backup-status"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    connect(&m_status, &CollectionBackupStatus::changed, this, &CollectionBackupStatusView::redraw);
    redraw();
}

void CollectionBackupStatusView::showEvent(QShowEvent *event)
{
    // The portable file may have changed: looked at on a worker, the last
    // known state shown meanwhile.
    m_status.recheckPortableFile();
    // Draws at once from what is known now; if the check finds a difference, the status's signal
    // brings another redraw.
    redraw();
    QWidget::showEvent(event);
}

// Empties the layout, then adds the local row, a divider and the portable row. It may run at any
// time the status changes, so nothing may hold on to a row's widgets between calls.
void CollectionBackupStatusView::redraw()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        // A click on a row's own verify button can lead back here through the status's signal.
        // Deferring the deletion keeps that button alive until its click handler has returned.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        // takeAt() hands over the layout item but not the widget, so the item is deleted
        // separately.
        delete item;
    }
    m_layout->addWidget(row(false));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_layout->addWidget(divider);
    m_layout->addWidget(row(true));
}

// Builds one row for either kind; the flag picks the texts, the receipt, the error and the
// button's action. Receipt and error are independent, so a failed check can appear in red above
// the details of an earlier verification.
QWidget *CollectionBackupStatusView::row(bool portable)
{
    const QString title = portable ? tr("Portable backup") : tr("Local rollback snapshot");
    const auto &receipt = portable ? m_status.portable() : m_status.local();
    const auto &error = portable ? m_status.portableError() : m_status.localError();
    const bool checking = portable ? m_status.checkingPortable() : m_status.checkingLocal();

    auto *box = new QWidget(this);
    box->setObjectName(portable ? u"backup-status-portable"_s : u"backup-status-local"_s);
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *heading = new QLabel(title, box);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    header->addWidget(heading);
    header->addStretch(1);
    if (checking) {
        auto *progress = new QProgressBar(box);
        // An empty range turns the bar into a moving busy indicator, as there is no progress
        // figure to show.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(48, 8);
        header->addWidget(progress);
    }
    auto *verify = new QToolButton(box);
    verify->setObjectName(portable ? u"verify-portable-backup"_s : u"verify-local-snapshot"_s);
    verify->setIcon(symbolIcon(u"checkmark.shield"));
    verify->setAutoRaise(true);
    // Disabled during a check, so a second one cannot be started from this row.
    verify->setEnabled(!checking);
    verify->setToolTip(portable ? tr("Choose a backup file to verify") : tr("Verify the latest snapshot again"));
    verify->setAccessibleName(tr("Verify ") + title);
    // The portable button lets the user choose a file, whereas the local one checks the latest
    // snapshot again without asking.
    if (portable)
        connect(verify, &QToolButton::clicked, &m_status, &CollectionBackupStatus::choosePortable);
    else
        connect(verify, &QToolButton::clicked, &m_status, [this] { m_status.refresh(true); });
    header->addWidget(verify);
    rows->addLayout(header);

    // Comes before the test for a receipt, so a failure is shown even when nothing has ever been
    // verified.
    if (error)
        rows->addWidget(redLine(*error, box));
    if (!receipt) {
        rows->addWidget(line(
            portable ? tr("No portable backup has been verified.") : tr("No local snapshot has been verified."), box));
        return box;
    }
    QLabel *name = line(QFileInfo(receipt->path).fileName(), box, true);
    // Caps a long file name at two lines. With a line spacing of 15 pixels the limit is 15 * 2 + 2
    // = 32; further wrapped lines are cut off.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    rows->addWidget(name);
    if (portable && m_status.portableIsStale())
        rows->addWidget(redLine(tr("This file was changed, moved or deleted after it was verified."), box));
    rows->addWidget(line(tr("Last verified: ") + shortDate(receipt->verifiedAt), box));
    rows->addWidget(line(tr("File saved: ") + shortDate(receipt->fileModifiedAt), box));
    rows->addWidget(line(tr("Owned: ") + QString::number(receipt->records) + tr(" · Wantlist: ")
            + QString::number(receipt->wanted) + tr(" · Sales: ") + QString::number(receipt->sales) + tr(" · Loans: ")
            + QString::number(receipt->loans),
        box));
    if (receipt->requiresSharedArtwork)
        rows->addWidget(
            line(tr("Requires the shared Backups/Artwork folder. Not a separate copy of your library."), box));
    if (receipt->unavailableCovers >= 1)
        rows->addWidget(line(QString::number(receipt->unavailableCovers)
                + tr(" remote covers were not cached. Their links are included."),
            box));
    return box;
}

CollectionBackupStatusButton::CollectionBackupStatusButton(CollectionBackupStatus &status, QWidget *parent)
    : QToolButton(parent)
    , m_status(status)
{
    setObjectName(u"collection-backup-status-button"_s);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setContentsMargins(0, 0, 12, 0);
    QFont font = this->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    setFont(font);
    connect(this, &QToolButton::clicked, this, &CollectionBackupStatusButton::toggle);
    connect(&m_status, &CollectionBackupStatus::changed, this, &CollectionBackupStatusButton::redraw);
    redraw();
}

void CollectionBackupStatusButton::redraw()
{
    setText(m_status.title());
    setAccessibleName(m_status.title());
    setIcon(symbolIcon(m_status.showsWarning() ? u"exclamationmark.shield" : u"externaldrive.badge.checkmark"));
}

// Opens the popup or closes the visible one. Closing also deletes it, which resets the guarded
// pointer, so a later click builds a new popup with a new view.
void CollectionBackupStatusButton::toggle()
{
    if (isPresented()) {
        m_popover->close();
        return;
    }
    m_status.recheckPortableFile();
    redraw();
    if (!m_popover) {
        m_popover = new QFrame(this, Qt::Popup);
        m_popover->setObjectName(u"collection-backup-status-popover"_s);
        m_popover->setFrameShape(QFrame::StyledPanel);
        m_popover->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(m_popover);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(new CollectionBackupStatusView(m_status, m_popover));
        // The width is 420 for the content plus the 16 pixel margins on the left and right.
        m_popover->setFixedWidth(420 + 32);
    }
    // The size has to be settled first, because the position below is worked out from the popup's
    // width and height. A button 200 wide and a popup 452 wide give x = -252, which lines up their
    // right edges; y = -height puts the popup's bottom edge at the button's top.
    m_popover->adjustSize();
    // Above the button: it sits in the status bar at the window's bottom.
    const QPoint topLeft = mapToGlobal(QPoint(width() - m_popover->width(), -m_popover->height()));
    m_popover->move(topLeft);
    m_popover->show();
}

} // namespace sleevebox
