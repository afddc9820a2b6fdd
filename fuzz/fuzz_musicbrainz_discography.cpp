// MusicBrainz release browse replies at a few offsets.
#include "core/remote/entity_discography_replies.h"

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    // The same body is parsed as a first page (offset 0) and as later ones (40, 100); results are
    // dropped, so only a crash counts as failure.
    for (const qint64 offset : { 0, 40, 100 })
        (void)EntityDiscographyReplies::musicBrainzPage(body, offset, RemoteEndpoints::defaults());
    return 0;
}
