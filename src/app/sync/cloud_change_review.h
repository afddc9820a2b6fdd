#pragma once

#include "core/replica/phone_cloud_replica.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QDialog>
#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

// The sheet of a pending cloud conflict review: one block per conflict with
// this computer's, the cloud's and the previously synced version, and a
// "Keep" pick for each; "Apply Choices" hands every pick to the sync
// controller at once. Holds no sync state: the controller's review, message
// and busy flag are set from outside whenever it publishes them.
// Window-modal; disabled while an apply runs or the controller is busy.
class CloudChangeReview : public QDialog {
    Q_OBJECT

public:
    using Review = PhoneCloudReplica::ConflictReview;
    // Answers true once the controller accepted and applied the choices.
    using Apply = std::function<QFuture<bool>(const Review &review, const PhoneCloudChoices &choices)>;
    // Asks the controller for a user-initiated pass.
    using Refresh = std::function<void()>;

    CloudChangeReview(Apply apply, Refresh refresh, QWidget *parent = nullptr);
    ~CloudChangeReview() override;

    // The controller's pending review; a review of another identity (or none)
    // drops every pick. The same review again builds nothing.
    void setReview(const std::optional<Review> &review);
    void setStatusMessage(const std::optional<QString> &message);
    void setControllerBusy(bool busy);

    const std::optional<Review> &review() const { return m_review; }
    QList<PhoneCloudConflict> conflicts() const;
    const PhoneCloudChoices &choices() const { return m_choices; }
    // A pick for one conflict; nothing removes it ("Choose...").
    void choose(const QString &conflictID, std::optional<PhoneCloudChoice> choice);
    bool isSaving() const { return m_saving; }
    // Every conflict of a pending review has a pick and nothing runs.
    bool canApply() const;

    // "Apply Choices" and "Refresh".
    void applyChoices();
    void refreshReview();

    void reject() override;

Q_SIGNALS:
    // An apply ended, whatever its answer.
    void applyFinished(bool applied);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void rebuild();
    void refreshControls();
    QWidget *conflictBlock(const PhoneCloudConflict &conflict, QWidget *parent);
    QWidget *sideBlock(const QString &title, const QString &text, const std::optional<RecordItem> &record,
        const QString &field, QWidget *parent);
    bool disabled() const { return m_saving || m_controllerBusy; }

    Apply m_apply;
    Refresh m_refresh;
    std::optional<Review> m_review;
    std::optional<QString> m_message;
    QLabel *m_messageLabel = nullptr;
    bool m_controllerBusy = false;
    PhoneCloudChoices m_choices;
    bool m_saving = false;

    QPushButton *m_done = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QComboBox *> m_pickers;
    QPushButton *m_refreshButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_applyButton = nullptr;
};

} // namespace sleevebox
