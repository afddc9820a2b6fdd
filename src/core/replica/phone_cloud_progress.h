#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// Where a sync pass stands: its stage and, for stages that move many blobs,
// how many of how many items are done. Normalised when made.
class PhoneCloudProgress {
public:
    enum class Stage {
        checkingAccount,
        checkingChanges,
        preparing,
        downloading,
        applying,
        uploading,
        savingRecovery,
        confirming,
    };

    // completed is raised to 0; a total is raised to 0 and then caps completed.
    explicit PhoneCloudProgress(Stage stage, qint64 completed = 0, std::optional<qint64> total = std::nullopt);

    Stage stage() const { return m_stage; }
    qint64 completed() const { return m_completed; }
    const std::optional<qint64> &total() const { return m_total; }

    static QString title(Stage stage);
    // completed / total; nothing without a total or for a total of 0.
    std::optional<double> fraction() const;
    // "1,234 of 5,000 items" in the current locale; nothing without a total.
    std::optional<QString> detail() const;

    friend bool operator==(const PhoneCloudProgress &, const PhoneCloudProgress &) = default;

private:
    Stage m_stage;
    qint64 m_completed;
    std::optional<qint64> m_total;
};

} // namespace sleevebox
