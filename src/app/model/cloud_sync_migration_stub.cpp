// TEMPORARY stand-in for the switch to cloud sync, so this branch links; it is
// dropped when the real switch arrives.
#include "app/model/cloud_sync_migration.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString CloudSyncMigration::folderName = u"SyncMigration"_s;
const QString CloudSyncMigration::stateCopyName = u"LibrarySync.json"_s;
const QString CloudSyncMigration::backupFileName = u"Before-Cloud.sleeveboxbackup"_s;
const QString CloudSyncMigration::verifiedText
    = u"Pre-migration backup verified. Previous folder history is preserved."_s;
const QString CloudSyncMigration::preparingText = u"Preparing cloud migration"_s;

// The model and the folder sync are passed by reference and not owned; only the folder path is
// taken over.
CloudSyncMigration::CloudSyncMigration(
    AppModel &model, LibrarySynchronization &folderSync, QString folder, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_folderSync(&folderSync)
    , m_folder(std::move(folder))
{ }

CloudSyncMigration::~CloudSyncMigration() = default;

// Ignores the flag and the progress callback and changes nothing. `done` must be callable: it runs
// before this returns, with a message that the switch is unavailable.
void CloudSyncMigration::run(
    bool, std::function<void(const QString &)>, std::function<void(const std::optional<QString> &)> done)
{
    done(u"The switch to cloud sync is not available in this build."_s);
}

// Answers false for any folder without looking into it, so a caller carries on as if no switch was
// finished.
bool CloudSyncMigration::finishInterruptedSwitch(const QString &)
{
    return false;
}

} // namespace sleevebox
