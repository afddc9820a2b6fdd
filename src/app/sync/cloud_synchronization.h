#pragma once

#include "app/sync/cloud_sync_driver.h"
#include "cloud/phone_cloud_sync_status.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_review_seam.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class AppModel;
class CloudLibraryAdapter;
class CloudSyncMigration;
class WakeNotifier;

// Cloud sync of the library: whether it is selected ("CloudSyncMode.json" in
// the support folder), when the driver is made, started, asked for a pass
// (1 s after the last local change was accepted, and never before its save
// ended, while running; on activation, after a wake, on request), paused and
// disconnected. Every refusal and failure ends
// in `status` with phase attention. Main thread only.
class CloudSynchronization : public QObject {
    Q_OBJECT
public:
    enum class Member { status, review, reserved, busy, migrationBackup };
    Q_ENUM(Member)

    enum class Error { folderConnected, disconnected, saveFailed };
    static QString errorText(Error error);

    static const QString containerIdentifier; // "app.zq8.Sleevebox"
    static const QString modeFileName; // "CloudSyncMode.json"
    // What the mode file holds: the container identifier as one JSON string.
    static QByteArray modeFileContent();
    static const QString replicaFolderName; // "CloudReplica"
    static constexpr std::chrono::milliseconds localChangeDelay { 1000 };

    // `folder` is the support folder. `drivers` makes the driver on first
    // need; `wake` asks for a pass after a resume from sleep (logind's when none).
    CloudSynchronization(AppModel &model, const QString &folder, CloudSyncDriverFactory drivers,
        WakeNotifier *wake = nullptr, QObject *parent = nullptr);
    ~CloudSynchronization() override;

    const PhoneCloudSyncStatus &status() const { return m_status; }
    const std::optional<PhoneCloudReplica::ConflictReview> &review() const { return m_review; }
    bool reserved() const { return m_reserved; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &migrationBackup() const { return m_migrationBackup; }
    const QString &folder() const { return m_folder; }
    bool permitsWrites() const { return m_permitsWrites; }

    // Starts without approval when the mode file exists; at launch.
    void resume();
    void refresh(bool userInitiated);
    void pause(bool disconnect);
    // With `migratingFolder`, first switches a folder-synced library over.
    void connect(bool migratingFolder);
    // `done` learns whether the driver applied the choices.
    void resolve(const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices,
        std::function<void(bool)> done);
    // The driver, made when needed; `recoveryOnly` skips the mode check.
    Result<CloudSyncDriver *, QString> makeDriver(bool recoveryOnly);
    // The application became active (or stopped being so).
    void applicationActivated(bool active);

Q_SIGNALS:
    void changed(sleevebox::CloudSynchronization::Member member);

private:
    // Nothing when cloud sync may be used now, else why not.
    std::optional<QString> validateMode() const;
    bool folderSyncHolds() const;
    void start(bool approve);
    void driverChanged(
        const PhoneCloudSyncStatus &status, const std::optional<PhoneCloudReplica::ConflictReview> &review);
    void failure(const QString &message);
    // A change of the library was accepted (true) or its save ended (false).
    void changeUnderWay(bool preparing);
    // A pass now, or once the change being saved ended.
    void passAfterSave();
    void localChanged();
    void finishConnect();
    void setStatus(const PhoneCloudSyncStatus &status);
    void setReview(const std::optional<PhoneCloudReplica::ConflictReview> &review);
    void setReserved(bool reserved);
    void setBusy(bool busy);

    QPointer<AppModel> m_model;
    QString m_folder;
    CloudSyncDriverFactory m_drivers;
    PhoneCloudSyncStatus m_status;
    std::optional<PhoneCloudReplica::ConflictReview> m_review;
    bool m_reserved = false;
    bool m_busy = false;
    std::optional<QString> m_migrationBackup;
    bool m_permitsWrites = false;
    std::optional<quint64> m_debounce;
    // The change being saved started the wait already.
    bool m_changeAccepted = false;
    // The wait ended while a change was being saved: a pass follows its end.
    bool m_passOwed = false;
    // The library goes after the driver that calls it.
    std::unique_ptr<CloudLibraryAdapter> m_library;
    std::unique_ptr<CloudSyncDriver> m_driver;
    std::unique_ptr<CloudSyncMigration> m_migration;
    std::unique_ptr<WakeNotifier> m_ownWake;
};

} // namespace sleevebox
