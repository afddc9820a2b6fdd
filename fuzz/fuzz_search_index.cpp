// The desktop search index file "search-index.json", as the search provider
// reads it: any bytes give an index or nothing, and an index written again
// reads back the same.
#include "platform/file_search_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto records = SearchIndexFile::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (records) {
        const auto again = SearchIndexFile::decode(SearchIndexFile::encode(*records));
        if (!again || *again != *records)
            std::abort();
        for (const SystemRecord &record : *records)
            (void)SystemRecord::matching(record.title, { record });
    }
    return 0;
}
