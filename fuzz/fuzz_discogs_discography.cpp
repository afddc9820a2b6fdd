// Discogs artist, label and master lists, at the page each one reports and at
// another page.
#include "core/remote/entity_discography_replies.h"

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const qint64 page : { 1, 2, 3 })
        (void)EntityDiscographyReplies::discogsPage(
            body, page, QStringLiteral("Artist"), QStringLiteral("Label"), RemoteEndpoints::defaults());
    return 0;
}
