#pragma once

#include "core/model/record_item.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace sleevebox {

// Where a later version of the library differs from an earlier one: the copies
// past the longest head and tail that share their data with the earlier
// version's (a pointer comparison, no copy is read). Read through const lists:
// a write access would copy a list shared with the model.
struct ChangedSpan {
    qsizetype head = 0;
    qsizetype tail = 0;

    static ChangedSpan between(const QList<RecordItem> &previous, const QList<RecordItem> &library);

    // While one lives on a thread, the lists that follow one change (every
    // saved box's) scan the two versions once. The versions are held till then,
    // so their storage is neither reused nor written in place (a write to a
    // shared list copies it); a version its owner dropped meanwhile goes when
    // the last share ends, on the thread that would have dropped it.
    class Shared {
    public:
        Shared();
        ~Shared();
        Shared(const Shared &) = delete;
        Shared &operator=(const Shared &) = delete;
    };
};

namespace changed_span_detail {

struct Scanned {
    QList<RecordItem> previous;
    QList<RecordItem> library;
    ChangedSpan span;
};

struct Memo {
    int shares = 0;
    std::optional<Scanned> last;
};

inline Memo &memo()
{
    thread_local Memo here;
    return here;
}

} // namespace changed_span_detail

inline ChangedSpan ChangedSpan::between(const QList<RecordItem> &previous, const QList<RecordItem> &library)
{
    changed_span_detail::Memo &memo = changed_span_detail::memo();
    const auto same = [](const QList<RecordItem> &a, const QList<RecordItem> &b) {
        return a.size() == b.size() && a.constData() == b.constData();
    };
    if (memo.last && same(memo.last->previous, previous) && same(memo.last->library, library))
        return memo.last->span;
    ChangedSpan span;
    const qsizetype before = previous.size();
    const qsizetype after = library.size();
    const qsizetype common = std::min(before, after);
    while (span.head < common && previous[span.head].sharesDataWith(library[span.head]))
        ++span.head;
    while (span.tail < common - span.head
        && previous[before - 1 - span.tail].sharesDataWith(library[after - 1 - span.tail]))
        ++span.tail;
    if (memo.shares > 0)
        memo.last = changed_span_detail::Scanned { previous, library, span };
    return span;
}

inline ChangedSpan::Shared::Shared() { ++changed_span_detail::memo().shares; }

inline ChangedSpan::Shared::~Shared()
{
    changed_span_detail::Memo &memo = changed_span_detail::memo();
    if (--memo.shares == 0)
        memo.last.reset();
}

} // namespace sleevebox
