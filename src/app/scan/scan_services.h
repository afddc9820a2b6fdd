#pragma once

#include "core/judgement/bulk_value_entry.h"
#include "core/lookup/lookup_candidate.h"
#include "core/remote/remote_endpoints.h"
#include "core/remote/remote_error.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class HttpTransport;
class RequestRateLimiter;

// A lookup put in place of the release services (tests, demos): a barcode to
// suggestions, answered once through the callback.
using BarcodeLookup = std::function<void(const QString &barcode, RemoteCallback<QList<LookupCandidate>> done)>;
// A marketplace lookup put in place of Discogs.
using ValueLookup = std::function<void(const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done)>;

// What the scan session talks to. Unset members take the application's shared
// ones: the network transport, the addresses from the settings and the
// process-wide rate limiters.
struct ScanServices {
    HttpTransport *transport = nullptr;
    std::optional<RemoteEndpoints> endpoints;
    std::shared_ptr<RequestRateLimiter> musicBrainzLimiter;
    std::shared_ptr<RequestRateLimiter> discogsLimiter;
    BarcodeLookup barcodeLookup;
    ValueLookup valueLookup;

    // These services with the process-wide transport and rate limiters in
    // place of the unset ones (the addresses stay as they are).
    ScanServices withSharedDefaults() const;
};

} // namespace sleevebox
