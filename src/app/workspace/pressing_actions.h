#pragma once

#include "core/model/pressing_evidence.h"
#include "core/remote/cancellation.h"
#include "app/scan/scan_services.h"
#include "core/remote/remote_error.h"

#include <QObject>

#include <functional>
#include <memory>

namespace sleevebox {

class AppModel;
class Clock;
class HttpTransport;
class RecordItem;
class RequestRateLimiter;

// The pressing guide's two app-model actions: saving edited evidence into its
// copy as one undoable change, and fetching a Discogs release's matrix and
// runout identifiers as a comparison edition.
class PressingActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;

    // Discogs requests go where the scan session's go: the same transport,
    // addresses and rate limit.
    PressingActions(AppModel &model, const Clock &clock, const ScanServices &services);
    ~PressingActions() override;

    // `original` is the copy as the guide loaded it. Refused with an alert when
    // the stored copy's evidence or pressing digest changed since then, or the
    // evidence breaks a limit; silently (false) when the copy is gone. `done`
    // learns whether the change was committed and is always called, possibly
    // before this returns.
    void savePressing(const PressingEvidence &evidence, const RecordItem &original, Done done);

    // One Discogs release request; the token is sent only while services are
    // enabled and one is stored. The library is not touched.
    void loadPressingReference(qint64 releaseID, const Cancellation &cancel, RemoteCallback<PressingReference> done);

private:
    AppModel &m_model;
    const Clock &m_clock;
    ScanServices m_services;
};

} // namespace sleevebox
