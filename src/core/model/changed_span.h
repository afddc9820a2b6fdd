#pragma once

#include "core/model/record_item.h"

#include <QList>

#include <algorithm>

namespace sleevebox {

// Where a later version of the library differs from an earlier one: the copies
// past the longest head and tail that share their data with the earlier
// version's (a pointer comparison, no copy is read). Read through const lists:
// a write access would copy a list shared with the model.
struct ChangedSpan {
    qsizetype head = 0;
    qsizetype tail = 0;

    static ChangedSpan between(const QList<RecordItem> &previous, const QList<RecordItem> &library)
    {
        ChangedSpan span;
        const qsizetype before = previous.size();
        const qsizetype after = library.size();
        const qsizetype common = std::min(before, after);
        while (span.head < common && previous[span.head].sharesDataWith(library[span.head]))
            ++span.head;
        while (span.tail < common - span.head
            && previous[before - 1 - span.tail].sharesDataWith(library[after - 1 - span.tail]))
            ++span.tail;
        return span;
    }
};

} // namespace sleevebox
