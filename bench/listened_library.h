#pragma once

// The listening benchmarks' library: realistic copies, a third of them logged
// once and one in a hundred queued.

#include "realistic_library.h"

#include "core/model/listening_entry.h"

namespace sleevebox::bench {

inline QList<RecordItem> listenedLibrary(int copies)
{
    QList<RecordItem> records = libraryOf(copies);
    for (qsizetype i = 0; i < records.size(); ++i) {
        RecordItem &record = records[i];
        if (i % 3 == 0)
            record.setListeningLog({ ListeningEntry(numberedUuid(9, int(i)), Timestamp(700000000.0 + double(i)), {}) });
        if (i % 100 == 0)
            record.setPlayNextOrder(i);
    }
    return records;
}

} // namespace sleevebox::bench
