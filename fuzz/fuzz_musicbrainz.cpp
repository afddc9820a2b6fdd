// Replies of the MusicBrainz web service: release searches (also the disc-id
// lookup's shape) and release documents.
#include "core/remote/musicbrainz_release_parser.h"
#include "core/remote/musicbrainz_search_parser.h"
#include "core/remote/remote_endpoints.h"
#include "core/values/json_reader.h"

#include <cstddef>
#include <cstdint>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)MusicBrainzSearchParser::candidates(body, QStringLiteral("5012345678900"), RemoteEndpoints::defaults());

    // The release reader refuses a document of another release; ask for the one it holds.
    const auto id = decodeJsonWith(body, [](const JsonValueReader &root) { return root.toObject().required<QString>("id"); });
    (void)MusicBrainzReleaseParser::musicMetadata(body, id ? id.value() : QString(), Timestamp(700000000));
    return 0;
}
