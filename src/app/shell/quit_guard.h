#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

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

private:
    QPointer<AppModel> m_model;
    Present m_present;
};

} // namespace sleevebox
