#pragma once

#include "app/sync/cloud_recovery_preview.h"
#include "app/sync/cloud_recovery_review.h"
#include "cloud/pg_cloud_sync.h"
#include "core/replica/phone_cloud_recovery_point.h"

#include <QDialog>
#include <QFuture>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace sleevebox {

class AppModel;
class Confirmer;
class EmptyStatePanel;

// The sheet that lists the cloud server's recovery points, newest first and
// page by page, and opens one in the recovery point review. It only reads:
// the first read is confirmed, and an authorised reader serves every later
// read of the sheet until the account changes. Window-modal; ignores Escape
// and closing while it reads.
class CloudBackupsBrowser : public QDialog {
    Q_OBJECT

public:
    // What an authorised reader offers: a page after a cursor (none: the
    // newest), and one point read as a complete backup.
    struct Reader {
        std::function<QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>>(const std::optional<QByteArray> &cursor)> page;
        std::function<QFuture<PgRecoveryResult<CollectionBackup>>(const PhoneCloudRecoveryPoint &point)> backup;

        // Over a recovery reader that the driver authorised.
        static Reader of(std::shared_ptr<PhoneCloudRecovery> recovery);
    };
    // Authorises a reader for the account signed in now.
    using Authorize = std::function<QFuture<PgRecoveryResult<Reader>>()>;
    // Presents the review of an opened point (the recovery review over the
    // browser when not set).
    using ShowReview = std::function<void(const CloudRecoveryPreview &preview)>;

    // `confirmer` asks before the first read and before restores (message
    // boxes over the sheet when none).
    CloudBackupsBrowser(
        AppModel &model, Authorize authorize, QWidget *parent = nullptr, Confirmer *confirmer = nullptr);
    ~CloudBackupsBrowser() override;

    // The user text of a refusal.
    static QString refusalText(const PgRecoveryRefusal &refusal);

    const QList<PhoneCloudRecoveryPoint> &points() const { return m_points; }
    const std::optional<QByteArray> &cursor() const { return m_cursor; }
    bool hasReader() const { return m_reader.has_value(); }
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<CloudRecoveryPreview> &preview() const { return m_preview; }
    // The review open now, if any.
    CloudRecoveryReview *review() const { return m_review; }

    // The read button: "Refresh" with a reader, else the confirmed first read.
    void read();
    // "Older Backups".
    void readOlder();
    // A row: reads the point and opens its review.
    void openPoint(const PhoneCloudRecoveryPoint &point);

    void setShowReview(ShowReview show) { m_showReview = std::move(show); }
    void reject() override;

Q_SIGNALS:
    // An action ended (`busy` is false again).
    void actionFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void load(bool more, bool authorize);
    void readPage(bool more);
    void showPreview(const CloudRecoveryPreview &preview);
    void begin();
    void succeed();
    void fail(const PgRecoveryRefusal &refusal);
    void fail(const QString &message);
    void refresh();

    AppModel &m_model;
    Authorize m_authorize;
    std::unique_ptr<Confirmer> m_ownConfirmer;
    Confirmer *m_confirmer;
    ShowReview m_showReview;

    std::optional<Reader> m_reader;
    QList<PhoneCloudRecoveryPoint> m_points;
    std::optional<QByteArray> m_cursor;
    bool m_loaded = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<CloudRecoveryPreview> m_preview;
    QPointer<CloudRecoveryReview> m_review;

    QPushButton *m_done = nullptr;
    QLabel *m_errorLine = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListWidget *m_list = nullptr;
    EmptyStatePanel *m_placard = nullptr;
    QPushButton *m_readButton = nullptr;
    QPushButton *m_older = nullptr;
    QProgressBar *m_progress = nullptr;
};

} // namespace sleevebox
