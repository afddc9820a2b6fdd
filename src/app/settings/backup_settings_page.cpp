/*
 * Offers backup and restore of the collection and shows which of the two is under way. The buttons
 * only pass requests on to the model's BackupActions object. Its changed signal brings control
 * back to refresh, which sets buttons and progress rows from the current state, so the page keeps
 * no busy flag of its own.
 */
#include "app/settings/backup_settings_page.h"

#include "app/backup/backup_actions.h"
#include "app/backup/collection_backup_status_view.h"
#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "app/widgets/plain_label.h"
#include "app/widgets/symbol_icons.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// An indeterminate progress indicator with its label.
QWidget *backupProgressRow(const QString &id, const QString &text, QWidget *parent, QHBoxLayout **layout = nullptr)
{
    auto *row = named(new QWidget(parent), id, text);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QProgressBar(row);
    // Equal limits of zero make Qt draw a moving busy bar instead of a percentage.
    bar->setRange(0, 0);
    bar->setFixedWidth(120);
    line->addWidget(bar);
    line->addWidget(plainLabel(text, row));
    line->addStretch(1);
    // Lets the caller add more widgets to the row. They come after the stretch and so sit at the
    // right edge.
    if (layout)
        *layout = line;
    // Hidden from the start; refresh shows the row when its work runs.
    row->hide();
    return row;
}

} // namespace

BackupSettingsPage::BackupSettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"settings-backups"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Backups"), this);
    section->addWidget(new CollectionBackupStatusView(m_model.backup().status(), this));

    auto *controls = new QHBoxLayout;
    m_backup = named(new QToolButton(this), u"backupCollection"_s, tr("Backup Collection"));
    m_backup->setText(tr("Backup Collection"));
    m_backup->setIcon(symbolIcon(u"archivebox"));
    m_backup->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu directly, since the button has no action apart from the four kinds.
    m_backup->setPopupMode(QToolButton::InstantPopup);
    // The button is made the parent because setMenu does not take ownership.
    auto *kinds = new QMenu(m_backup);
    for (const auto format : { CollectionBackupFormat::archive, CollectionBackupFormat::json,
             CollectionBackupFormat::csv, CollectionBackupFormat::markdown }) {
        QAction *action = kinds->addAction(backupKindName(format));
        action->setObjectName(u"settingsBackUp-"_s + toString(format));
        // The format is captured by value, so each action keeps its own kind after the loop has
        // moved on.
        connect(action, &QAction::triggered, this, [this, format] { m_model.backup().backupCollection(format); });
    }
    m_backup->setMenu(kinds);
    m_restore = named(new QToolButton(this), u"restoreCollection"_s, tr("Restore Collection"));
    m_restore->setText(tr("Restore Collection"));
    m_restore->setIcon(symbolIcon(u"arrow.counterclockwise"));
    m_restore->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_restore, &QToolButton::clicked, this, [this] { m_model.backup().restoreCollection(); });
    controls->addWidget(m_backup);
    controls->addWidget(m_restore);
    controls->addStretch(1);
    section->addLayout(controls);

    m_saving = backupProgressRow(u"savingBackup"_s, tr("Saving complete backup..."), this);
    section->addWidget(m_saving);
    QHBoxLayout *checkingLine = nullptr;
    // The call fills checkingLine, which is then used to put the cancel button into the same row.
    m_checking = backupProgressRow(u"checkingBackup"_s, tr("Checking backup..."), this, &checkingLine);
    m_cancelCheck = named(new QToolButton(m_checking), u"cancelBackupCheck"_s, tr("Cancel backup check"));
    m_cancelCheck->setIcon(symbolIcon(u"xmark"));
    m_cancelCheck->setToolTip(tr("Cancel backup check"));
    m_cancelCheck->setAutoRaise(true);
    checkingLine->addWidget(m_cancelCheck);
    connect(m_cancelCheck, &QToolButton::clicked, this, [this] { m_model.backup().cancelCollectionRestore(); });
    section->addWidget(m_checking);
    page->addStretch(1);

    connect(&m_model.backup(), &BackupActions::changed, this, &BackupSettingsPage::refresh);
    // Work may already be running when the page is made, and no signal would announce it.
    refresh();
}

// Backing up and checking a restore exclude each other: either one disables both buttons. During a
// check the saving row is hidden and the checking row is visible, and its cancel button stays
// usable because it is not among the disabled ones.
void BackupSettingsPage::refresh()
{
    const BackupActions &backup = m_model.backup();
    const bool busy = backup.isBackingUp() || backup.isPreparingRestore();
    m_backup->setEnabled(!busy);
    m_restore->setEnabled(!busy);
    m_saving->setVisible(backup.isBackingUp());
    m_checking->setVisible(backup.isPreparingRestore());
}

} // namespace sleevebox
