// Backup files of the text kinds (JSON envelope and older JSON shapes,
// Markdown with its recovery block, CSV sections). A file that reads gives a
// valid backup that writes back in the same kind and reads back equal.
#include "core/backup/collection_backup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

class FixedClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC); }
    std::chrono::milliseconds elapsed() const override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the kind.
    const CollectionBackupFormat formats[]
        = { CollectionBackupFormat::json, CollectionBackupFormat::markdown, CollectionBackupFormat::csv };
    const CollectionBackupFormat format = formats[data[0] % 3];
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    static const FixedClock clock;
    const auto read = CollectionBackup::decode(bytes, fileExtension(format), clock);
    if (!read) {
        if (read.error().message().isEmpty())
            std::abort();
        return 0;
    }
    if (read->validate())
        std::abort();
    const auto written = read->encoded(format);
    if (!written)
        std::abort();
    const auto again = CollectionBackup::decode(*written, fileExtension(format), clock);
    if (!again || !(*again == *read))
        std::abort();
    return 0;
}
