#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sleevebox {

class AppModel;
class LibrarySynchronization;

// The switch of a folder-synced library to cloud sync: a verified archive
// backup of the library and a copy of "LibrarySync.json" in a new
// "SyncMigration/<UUID>" folder, both compared again before "CloudSyncMode.json"
// is written and folder sync is disconnected. A failure after folder sync was
// stopped hands the library back to it. Main thread only; one run at a time.
class CloudSyncMigration : public QObject {
    Q_OBJECT

public:
    static const QString folderName; // "SyncMigration"
    static const QString stateCopyName; // "LibrarySync.json"
    static const QString backupFileName; // "Before-Cloud.sleeveboxbackup"
    static const QString verifiedText; // "Pre-migration backup verified. Previous folder history is preserved."
    static const QString preparingText; // "Preparing cloud migration"

    // `folder` is the support folder, holding the library and the mode file.
    CloudSyncMigration(AppModel &model, LibrarySynchronization &folderSync, QString folder, QObject *parent = nullptr);
    ~CloudSyncMigration() override;

    // Runs the switch. `reserved` tells whether cloud mode is already selected
    // (which refuses at once). `selected` is called with the verified backup's
    // path right after the mode file is written and before folder sync is
    // disconnected, so the controller marks itself reserved first. `done`
    // receives nothing on success, or the failing step's user text.
    void run(bool reserved, std::function<void(const QString &backupPath)> selected,
        std::function<void(const std::optional<QString> &failure)> done);

    // At start-up: when the mode file exists and the newest migration folder
    // holds a current receipt of its verified backup and a state copy equal to
    // the support folder's "LibrarySync.json", the switch was cut off between
    // writing the mode file and disconnecting: remove the state file. True
    // when it finished a switch.
    static bool finishInterruptedSwitch(const QString &folder);

    // Tests stop the process once step `step` (8 to 17) of a run has ended.
    using StepHook = void (*)(int step);
    static void setStepHook(StepHook hook);
    // Runs between the backup's write and its read-back (tests replace the file).
    using WrittenHook = void (*)(const QString &backupPath);
    static void setWrittenHook(WrittenHook hook);

private:
    struct Attempt;
    using AttemptPtr = std::shared_ptr<Attempt>;

    void writeBackup(const AttemptPtr &attempt);
    void compareLibrary(const AttemptPtr &attempt);
    void select(const AttemptPtr &attempt);
    // Hands the library back to folder sync and reports `failure`.
    void fail(const AttemptPtr &attempt, const QString &failure);
    void finish(const AttemptPtr &attempt, const std::optional<QString> &failure);

    QPointer<AppModel> m_model;
    QPointer<LibrarySynchronization> m_folderSync;
    QString m_folder;
    bool m_running = false;
    std::stop_source m_stop;
    QThreadPool m_pool;
};

} // namespace sleevebox
