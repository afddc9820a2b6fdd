/*
 * Runs the update flow, from asking the feed, through offering what it found, to installing it.
 * The launch check and the manual check both go through runCheck and end in promptForUpdate, but
 * only the manual one looks at the install location first and reports failures.
 * m_isCheckingForUpdate and m_isUpdating keep a second manual check or install from starting, so
 * each path that ends without a quit has to clear the flag it set. The network, prompt, install
 * and location check come from Options, which the constructor completes with the real ones.
 */
#include "app/updates/update_actions.h"

#include "app/model/app_model.h"
#include "app/updates/update_prompt.h"
#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/remote/cancellation.h"
#include "core/remote/network_http_transport.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString UpdateActions::promptedVersionKey = u"zq8.sleevebox.updatePromptedVersion"_s;

UpdateActions::UpdateActions(AppModel &model, SettingsStore &settings, Options options, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_options(std::move(options))
{
    if (!m_options.session)
        m_options.session = &NetworkHttpTransport::shared();
    if (m_options.currentVersion.isEmpty())
        m_options.currentVersion = Product::version();
    if (!m_options.prompt)
        m_options.prompt = askAboutUpdate;
    if (!m_options.install) {
        // The session and the signing key are read when an install starts, not now, so a later
        // change of the settings counts.
        m_options.install = [this](const UpdateInfo &update, std::function<void(std::optional<SelfUpdateError>)> done) {
            SelfUpdater::install(update, SelfUpdateInstallation::running(UpdateFeed::signingKey(m_settings)),
                *m_options.session, this, std::move(done));
        };
    }
    if (!m_options.checkLocation) {
        // The installation is worked out here and captured by value, because the check runs on a
        // worker and must not touch the settings from there.
        m_options.checkLocation = [installation = SelfUpdateInstallation::running(UpdateFeed::signingKey(m_settings))] {
            return SelfUpdater::checkLocation(installation);
        };
    }
}

UpdateActions::~UpdateActions() = default;

bool UpdateActions::launchCheckAllowed(bool servicesEnabled, bool preview, const QString &disableVariable)
{
    // Only the exact text "1" turns the check off; an unset variable, "0" or "true" leaves it on.
    return servicesEnabled && !preview && disableVariable != u"1";
}

void UpdateActions::removeLeftoversInBackground()
{
    // The capture is evaluated on the calling thread before the job is queued, so the worker uses
    // neither the settings nor this object, which may be gone by then.
    QThreadPool::globalInstance()->start([installation = SelfUpdateInstallation::running(UpdateFeed::signingKey(
                                              m_settings))] { SelfUpdater::removeLeftovers(installation); });
}

void UpdateActions::runCheck(std::function<void(UpdateCheckResult)> done)
{
    // The answer can come after this object is destroyed; done is then dropped. That is what lets
    // the callers' lambdas capture a bare this.
    QPointer<UpdateActions> self(this);
    UpdateFeed::check(*m_options.session, UpdateFeed::address(m_settings), UpdateFeed::signingKey(m_settings),
        m_options.currentVersion, Cancellation(), [self, done = std::move(done)](UpdateCheckResult result) {
            if (self)
                done(std::move(result));
        });
}

void UpdateActions::checkForUpdate()
{
    runCheck([this](UpdateCheckResult result) {
        // A failed launch check says nothing and counts as no update.
        setAvailableUpdate(result ? *result : std::nullopt);
        if (!m_availableUpdate)
            return;
        // Only a stored string counts as an answer, so a missing key leads to the prompt. With
        // "1.2" stored, version 1.3 is offered, while 1.2 stays quiet but is still published as
        // available.
        const QVariant answered = m_settings.value(promptedVersionKey);
        if (answered.typeId() != QMetaType::QString || answered.toString() != m_availableUpdate->version)
            promptForUpdate();
    });
}

void UpdateActions::promptForUpdate()
{
    if (!m_availableUpdate || m_isUpdating)
        return;
    // A copy, because the prompt blocks in its own event loop, where a check that finishes may
    // replace m_availableUpdate.
    const UpdateInfo update = *m_availableUpdate;
    if (m_options.prompt(update) != Answer::updateNow) {
        m_settings.setValue(promptedVersionKey, update.version);
        return;
    }
    // Set before the install begins, so that a prompt or manual check asked for meanwhile is
    // turned away.
    setUpdating(true);
    QPointer<UpdateActions> self(this);
    m_options.install(update, [self](std::optional<SelfUpdateError> refused) {
        if (!self)
            return;
        if (!refused) {
            // Stays "updating" until the process ends; the quit may still be
            // held back by unsaved work, and the swap waits for it.
            Q_EMIT self->quitRequested();
            return;
        }
        self->setUpdating(false);
        self->m_model.setAlert(
            AlertMessage::make(tr("The update could not be installed"), updateInstallMessage(*refused)));
    });
}

void UpdateActions::checkForUpdatesManually()
{
    if (m_isUpdating || m_isCheckingForUpdate)
        return;
    // Stays set across both steps, the location check on a worker and then the feed check, so a
    // second request is ignored throughout.
    setChecking(true);
    // A copy that cannot update itself (built from source, a system
    // package's, a shared prefix) says so now rather than after an offer.
    deliverToMainThread(
        QtConcurrent::run(m_options.checkLocation), this,
        [this](std::optional<SelfUpdateError> refused) {
            // The flag is left on here on purpose; checkFeedManually clears it when the feed has
            // answered.
            if (!refused) {
                checkFeedManually();
                return;
            }
            setChecking(false);
            m_model.setAlert(AlertMessage::make(tr("Sleevebox cannot update itself"), updateInstallMessage(*refused)));
        },
        [this](const QString &message) {
            // Without this, the guard at the top would ignore every later manual check.
            setChecking(false);
            m_model.setAlert(AlertMessage::make(tr("Sleevebox could not check for updates"), message));
        });
}

void UpdateActions::checkFeedManually()
{
    runCheck([this](UpdateCheckResult result) {
        // Cleared before any alert or prompt, so the flag is not left on while the user reads one.
        setChecking(false);
        // A failed check also withdraws an update found earlier.
        setAvailableUpdate(result ? *result : std::nullopt);
        if (!result) {
            m_model.setAlert(AlertMessage::make(tr("Sleevebox could not check for updates"), result.error().message()));
            return;
        }
        if (!m_availableUpdate) {
            m_model.setAlert(AlertMessage::make(
                tr("You're up to date"), tr("Sleevebox %1 is the latest version.").arg(m_options.currentVersion)));
            return;
        }
        promptForUpdate();
    });
}

QString UpdateActions::updateInstallMessage(const SelfUpdateError &error)
{
    // An error of kind other carries its text in detail; the kinds not named here use the error's
    // own description.
    switch (error.kind) {
    case SelfUpdateError::Kind::notFound:
        return tr("The downloaded package did not contain Sleevebox.");
    case SelfUpdateError::Kind::other:
        return error.detail;
    default:
        return error.description();
    }
}

void UpdateActions::setAvailableUpdate(const std::optional<UpdateInfo> &update)
{
    // Assigned before the signal, so a slot that reads the state back sees the new value. The two
    // setters below keep the same order.
    m_availableUpdate = update;
    Q_EMIT changed();
}

void UpdateActions::setChecking(bool checking)
{
    m_isCheckingForUpdate = checking;
    Q_EMIT changed();
}

void UpdateActions::setUpdating(bool updating)
{
    m_isUpdating = updating;
    Q_EMIT changed();
}

} // namespace sleevebox
