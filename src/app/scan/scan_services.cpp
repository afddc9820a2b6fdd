/*
 * Fills the gaps in a set of scan services: a copy takes the shared transport and rate limiters
 * where none was given, and the receiver stays unchanged.
 */
#include "app/scan/scan_services.h"

#include "core/remote/network_http_transport.h"
#include "core/remote/request_rate_limiter.h"

namespace sleevebox {

ScanServices ScanServices::withSharedDefaults() const
{
    ScanServices result = *this;
    if (!result.transport)
        result.transport = &NetworkHttpTransport::shared();
    if (!result.musicBrainzLimiter)
        result.musicBrainzLimiter = RequestRateLimiter::musicBrainz();
    if (!result.discogsLimiter)
        result.discogsLimiter = RequestRateLimiter::discogs();
    return result;
}

} // namespace sleevebox
