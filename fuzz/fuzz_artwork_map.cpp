// The artwork map's JSON as folder sync and version-1 archives store it. A map
// that decodes writes back to a map equal to it, and checking it against a
// backup never touches a path built from a malformed hash.
#include "core/backup/library_sync_artwork.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto tree = JsonTree::parse(bytes, JsonTree::nodeBudget(bytes.size()));
    if (!tree)
        return 0;
    const auto map = LibrarySyncArtwork::decode(JsonValueReader(&*tree, 0));
    if (!map)
        return 0;
    JsonWriter writer;
    map->encode(writer);
    const QByteArray written = writer.takeBytes();
    const auto again = JsonTree::parse(written);
    if (!again)
        std::abort();
    const auto reread = LibrarySyncArtwork::decode(JsonValueReader(&*again, 0));
    if (!reread || !(*reread == *map))
        std::abort();

    static const CollectionBackup empty(LibraryDocument(), {}, Timestamp(0));
    LibrarySyncArtwork::BlobTable table;
    // No blob is at hand and the folder is missing: the answer is an error, never a read.
    const auto checked = map->validate(empty, QStringLiteral("/nonexistent/sleevebox-fuzz-blobs"), table);
    if (!map->referencedHashes().isEmpty() && !checked)
        std::abort();
    (void)map->restore(empty, std::nullopt, table);
    return 0;
}
