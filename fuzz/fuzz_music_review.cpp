// The bulk music review file and its journal: any bytes decode to a job or fail;
// a job that passes its rules after the journal's records writes back to bytes
// that decode to the same job. The input is the file, optionally followed by a
// line "--journal--" and the journal.
#include "core/reviews/bulk_music_job.h"
#include "core/reviews/review_journal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    if (size > size_t(BulkMusicJob::byteLimit))
        return 0; // the store refuses larger files before reading them
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray marker("\n--journal--\n");
    const qsizetype split = input.indexOf(marker);
    const QByteArray file = split < 0 ? input : input.left(split);
    BulkMusicPreviews previews;
    auto job = BulkMusicJob::decoded(file, &previews);
    if (!job)
        return 0;
    if (split >= 0) {
        const auto records = ReviewJournal::parse(input.mid(split + marker.size()), job->id, job->revision);
        if (!records || !job->replay(*records, previews))
            return 0;
    }
    if (job->validate())
        return 0;
    // Each entry as a journal record reads back the same.
    BulkMusicPreviews written;
    BulkMusicPreviews read;
    for (const BulkMusicEntry &entry : job->entries) {
        const auto back = BulkMusicJob::entryFromRecord(BulkMusicJob::entryRecord(entry, written), read);
        if (!back || !(back.value() == entry))
            std::abort();
    }
    const auto bytes = job->encoded();
    if (!bytes)
        return 0; // a value JSON cannot hold
    const auto again = BulkMusicJob::decoded(bytes.value());
    if (!again || !(again.value() == job.value()) || again->validate())
        std::abort();
    return 0;
}
