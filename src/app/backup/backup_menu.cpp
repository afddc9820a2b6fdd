/*
 * Builds the menu entries for backing up, restoring, verifying and clearing the collection, and
 * keeps them in step with work in progress. The constructor wires each entry to the model's backup
 * actions or their status. Both of those signal their changes to refresh(), which reads the
 * current flags afresh instead of keeping a copy here. Clearing is the one entry that takes a
 * detour, through a permission check and a confirmation, before the action runs.
 */
#include "app/backup/backup_menu.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "app/model/confirmer.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace sleevebox {

BackupMenu::BackupMenu(AppModel &model, QWidget *window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    m_backUp = new QMenu(tr("Back Up Collection"), window);
    m_backUp->setObjectName(u"menu-back-up-collection"_s);
    // Each action captures its own format by value, so the connection stays correct after the loop
    // variable is gone.
    for (const auto format : { CollectionBackupFormat::archive, CollectionBackupFormat::json,
             CollectionBackupFormat::csv, CollectionBackupFormat::markdown }) {
        QAction *action = m_backUp->addAction(backupKindName(format));
        action->setObjectName(u"backUp-"_s + toString(format));
        connect(action, &QAction::triggered, this, [this, format] { m_model.backup().backupCollection(format); });
    }
    m_restore = new QAction(tr("Restore Collection…"), this);
    m_restore->setObjectName(u"restoreCollectionAction"_s);
    connect(m_restore, &QAction::triggered, this, [this] { m_model.backup().restoreCollection(); });
    m_cancelCheck = new QAction(tr("Cancel Backup Check"), this);
    m_cancelCheck->setObjectName(u"cancelBackupCheckAction"_s);
    connect(m_cancelCheck, &QAction::triggered, this, [this] { m_model.backup().cancelCollectionRestore(); });
    m_verify = new QAction(tr("Verify Backup…"), this);
    m_verify->setObjectName(u"verifyBackupAction"_s);
    connect(m_verify, &QAction::triggered, this, [this] { m_model.backup().status().choosePortable(); });
    m_clear = new QAction(tr("Clear Collection…"), this);
    m_clear->setObjectName(u"clearCollectionAction"_s);
    connect(m_clear, &QAction::triggered, this, &BackupMenu::clearCollection);

    // Two sources are watched because the busy flags belong to the backup actions, while the
    // portable check belongs to the status. The direct call below sets the first state, since no
    // signal has arrived yet.
    connect(&m_model.backup(), &BackupActions::changed, this, &BackupMenu::refresh);
    connect(&m_model.backup().status(), &CollectionBackupStatus::changed, this, &BackupMenu::refresh);
    refresh();
}

void BackupMenu::addTo(QMenu *menu)
{
    menu->addMenu(m_backUp);
    menu->addAction(m_restore);
    menu->addAction(m_cancelCheck);
    menu->addAction(m_verify);
    menu->addAction(m_clear);
}

void BackupMenu::refresh()
{
    BackupActions &backup = m_model.backup();
    // A back-up and a restore preparation lock out each other as well as themselves. Verifying
    // depends on its own check alone, so it can stay enabled during a back-up.
    const bool busy = backup.isBackingUp() || backup.isPreparingRestore();
    m_backUp->setEnabled(!busy);
    m_restore->setText(backup.isPreparingRestore() ? tr("Checking backup...") : tr("Restore Collection…"));
    m_restore->setEnabled(!busy);
    m_cancelCheck->setVisible(backup.isPreparingRestore());
    m_verify->setEnabled(!backup.status().checkingPortable());
}

// Permission comes first, so that the user is not asked to confirm something that would then be
// refused. refresh() never disables the clear entry, which makes this the point where an empty
// collection or copies on loan stop it.
void BackupMenu::clearCollection()
{
    if (!m_model.backup().mayClearCollection())
        return;
    Confirmer::Request request;
    request.text = tr("Clear the collection?");
    request.informativeText = tr("Every owned record is removed. The wantlist, sales, loans and boxes stay. You can "
                                 "undo this with Edit > Undo.");
    request.confirmLabel = tr("Clear Collection");
    request.cancelLabel = tr("Cancel");
    request.destructive = true;
    // Declared outside the choice below so that the reference to it stays valid until confirm()
    // has answered.
    MessageBoxConfirmer fallback(m_window);
    Confirmer &confirmer = m_confirmer ? *m_confirmer : fallback;
    if (confirmer.confirm(request))
        m_model.backup().clearCollection();
}

} // namespace sleevebox
