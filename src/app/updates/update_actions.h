#pragma once

#include "updater/self_updater.h"
#include "updater/update_feed.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class HttpTransport;
class SettingsStore;

// The update flow: a quiet check of the signed feed at launch, the prompt
// offered once per version, the manual check of the Help menu, and the
// install, after which the application is asked to quit so the swap can run.
// Main thread only.
class UpdateActions : public QObject {
    Q_OBJECT

public:
    // The version last answered with "Later"; written only by that answer.
    static const QString promptedVersionKey; // "zq8.sleevebox.updatePromptedVersion"

    enum class Answer { updateNow, later };
    // Asks the user about an update; blocks until answered.
    using Prompt = std::function<Answer(const UpdateInfo &update)>;
    // Installs an update; `done` runs later on the main thread.
    using Install
        = std::function<void(const UpdateInfo &update, std::function<void(std::optional<SelfUpdateError>)> done)>;

    // Why the running program cannot update itself where it is installed,
    // or nothing; runs on a worker.
    using LocationCheck = std::function<std::optional<SelfUpdateError>()>;

    struct Options {
        HttpTransport *session = nullptr; // the shared transport when none
        QString currentVersion; // the product's version when empty
        Prompt prompt; // a modal message box when none
        Install install; // the verified install of the running program when none
        LocationCheck checkLocation; // the running program's location when none
    };

    UpdateActions(AppModel &model, SettingsStore &settings, Options options, QObject *parent = nullptr);
    ~UpdateActions() override;

    const std::optional<UpdateInfo> &availableUpdate() const { return m_availableUpdate; }
    bool isCheckingForUpdate() const { return m_isCheckingForUpdate; }
    bool isUpdating() const { return m_isUpdating; }

    // Whether the launch check runs: services on, not a preview build, and
    // ZQ8_DISABLE_AUTO_UPDATE not exactly "1".
    static bool launchCheckAllowed(bool servicesEnabled, bool preview, const QString &disableVariable);

    // Replaces the check of where the program is installed (the model makes
    // its flow with the running program's; a test answers for it).
    void setLocationCheck(LocationCheck check) { m_options.checkLocation = std::move(check); }

    // Removes what a swap that was stopped left behind (on a worker).
    void removeLeftoversInBackground();
    // The quiet check at launch: prompts for a version not answered "Later"
    // before; every failure stays silent.
    void checkForUpdate();
    // Shows the prompt for the available update and installs it when accepted.
    void promptForUpdate();
    // "Check for Updates…": ignored while a check or an install runs; says
    // first when the program cannot update itself where it is installed;
    // always prompts for an update; says what failed or that all is up to date.
    void checkForUpdatesManually();

    // The alert's message for an install that stopped.
    static QString updateInstallMessage(const SelfUpdateError &error);

Q_SIGNALS:
    // Any of the three published members was assigned.
    void changed();
    // The install has started the swap: the application should quit now.
    void quitRequested();

private:
    void runCheck(std::function<void(UpdateCheckResult)> done);
    void checkFeedManually();
    void setAvailableUpdate(const std::optional<UpdateInfo> &update);
    void setChecking(bool checking);
    void setUpdating(bool updating);

    AppModel &m_model;
    SettingsStore &m_settings;
    Options m_options;
    std::optional<UpdateInfo> m_availableUpdate;
    bool m_isCheckingForUpdate = false;
    bool m_isUpdating = false;
};

} // namespace sleevebox
