#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace sleevebox {

class AppModel;

// Answers every request to end the process: it lets the process end only when
// no work is held in memory unsaved, and otherwise explains why in a modal
// alert and keeps the application running. Knows the model only once a main
// window has been shown, and never keeps it alive.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    enum class Reply { terminateNow, cancel };
    // Shows the warning modally; tests replace it.
    using Present = std::function<void(QMessageBox &)>;

    explicit QuitGuard(QObject *parent = nullptr);

    void setModel(AppModel *model) { m_model = model; }
    AppModel *model() const { return m_model; }
    void setPresenter(Present present) { m_present = std::move(present); }

    // Runs the whole decision afresh; shows the warning when it cancels.
    Reply applicationShouldTerminate();
    // The same decision without the warning.
    bool holdsUnsavedWork() const;
    // Shows the warning and cancels: work the decision cannot see (a field's
    // draft it refused to write) is pending.
    Reply warnAndCancel();

    static std::unique_ptr<QMessageBox> makeWarning();
    // The warning when the only unsaved work is a Discogs import preview whose
    // save failed: its file keeps the last good preview and the library is
    // untouched, so quitting anyway is offered, saying what would be lost.
    static std::unique_ptr<QMessageBox> makePreviewLossWarning(const QString &saveError);

private:
    // The preview's failed save, when that is the only work held unsaved.
    std::optional<QString> onlyFailedPreviewSave() const;

    QPointer<AppModel> m_model;
    Present m_present;
};

} // namespace sleevebox
