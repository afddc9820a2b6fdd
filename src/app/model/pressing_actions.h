#pragma once

#include "core/model/pressing_evidence.h"
#include "core/remote/cancellation.h"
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

    PressingActions(AppModel &model, const Clock &clock);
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

    // Where Discogs requests go (tests: the loopback server); not owned.
    void setTransport(HttpTransport *transport, std::shared_ptr<RequestRateLimiter> limiter);

private:
    HttpTransport &transport();

    AppModel &m_model;
    const Clock &m_clock;
    HttpTransport *m_transport = nullptr;
    std::unique_ptr<HttpTransport> m_ownTransport;
    std::shared_ptr<RequestRateLimiter> m_limiter;
};

} // namespace sleevebox
