#pragma once

#include "cloud/phone_cloud_sync_status.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace sleevebox {

class AppModel;
class CloudBackupsBrowser;
class CloudChangeReview;
class CloudSynchronization;
class Confirmer;
class FileRevealer;
class SyncProgressView;

// The "Cloud Sync" pane: what the cloud sync controller publishes (status,
// dates, message, progress) and the actions that fit its state, each one call
// on the controller. Connecting is confirmed first (as a switch from folder
// sync when "LibrarySync.json" is in the support folder). Opens the change
// review and the cloud backups browser. Keeps no sync state of its own.
class CloudSyncSettingsPage : public QWidget {
    Q_OBJECT

public:
    CloudSyncSettingsPage(
        AppModel &model, CloudSynchronization &sync, FileRevealer &revealer, QWidget *parent = nullptr);

    // Asks before connecting (message boxes when none is set). Not owned.
    void setConfirmer(Confirmer *confirmer) { m_confirmer = confirmer; }

    // The open sheets, if any.
    CloudChangeReview *changeReview() const;
    CloudBackupsBrowser *backupsBrowser() const;

    // "Connect Cloud Sync" and "Resume Cloud Sync".
    void connectSync();
    void openChangeReview();
    void openBackupsBrowser();

private:
    // What the pane shows, so that a publication that changes none of it
    // changes nothing on screen.
    struct Shown {
        PhoneCloudSyncStatus status;
        bool busy = false;
        bool reserved = false;
        std::optional<QUuid> review;
        bool migrationBackup = false;
        friend bool operator==(const Shown &, const Shown &) = default;
    };

    void refresh();
    void feedReview();
    Confirmer &confirmer(std::unique_ptr<Confirmer> &fallback);

    AppModel &m_model;
    CloudSynchronization &m_sync;
    FileRevealer &m_revealer;
    Confirmer *m_confirmer = nullptr;
    QPointer<CloudChangeReview> m_review;
    QPointer<CloudBackupsBrowser> m_browser;
    std::optional<Shown> m_shown;

    QLabel *m_status = nullptr;
    QWidget *m_lastSyncedRow = nullptr;
    QLabel *m_lastSynced = nullptr;
    QWidget *m_nextRetryRow = nullptr;
    QLabel *m_nextRetry = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_actions = nullptr;
    QPushButton *m_syncNow = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_reviewButton = nullptr;
    SyncProgressView *m_progress = nullptr;
    QWidget *m_preparing = nullptr;
    QPushButton *m_showBackup = nullptr;
};

} // namespace sleevebox
