#pragma once

#include "app/model/app_model.h"
#include "app/scan/scan_services.h"
#include "core/capture/release_search_session.h"
#include "core/judgement/health_patch.h"
#include "core/remote/cancellation.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QList>
#include <QObject>
#include <QString>

namespace sleevebox {

class Clock;
class RecordItem;

// The app model's two actions behind the health review: the release lookups
// for one copy under review, and writing the chosen fields of the reviewed
// previews as one undoable change, "Fix Collection Health". Main thread only.
class HealthActions : public QObject {
    Q_OBJECT

public:
    static constexpr int lookupLimit = 50;

    HealthActions(AppModel &model, const Clock &clock, const ScanServices &services);
    ~HealthActions() override;

    // The copy's first barcode variant at MusicBrainz and, with services on
    // and a stored token, at Discogs (in EUR); a failed service is a warning.
    // Without barcode digits, a release search on artist, title and catalogue
    // number. An injected lookup replaces both. Fails only when cancelled, or
    // with the injected lookup's or the release search's failure. Answers once,
    // never before this returns.
    void healthLookup(const RecordItem &record, const Cancellation &cancel, RemoteCallback<ReleaseSearchAnswer> done);

    // All or nothing: the patches with a chosen field, each applied to the copy
    // as it is now. A copy changed or removed since its preview refuses the
    // whole set with "Preview is out of date"; a running change refuses it with
    // "Change was not saved". `done` is always called with this change's own
    // outcome (no failure when nothing was chosen).
    void applyHealthPatches(const QList<HealthPatch> &patches, AppModel::Completion done);

    // "Updated 1 record." / "Updated 3 records."
    static QString appliedStatus(qsizetype count);

private:
    struct BarcodeRun;
    void askDiscogs(const std::shared_ptr<BarcodeRun> &run);
    void finish(const std::shared_ptr<BarcodeRun> &run);

    AppModel &m_model;
    const Clock &m_clock;
    ScanServices m_services;
    RemoteEndpoints m_endpoints;
};

} // namespace sleevebox
