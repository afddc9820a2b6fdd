#include "app/browser/copy_tally.h"

#include "core/model/changed_span.h"

namespace sleevebox {

CopyTally::CopyTally(Classify classify)
    : m_classify(std::move(classify))
{
}

void CopyTally::add(quint8 kinds, qsizetype by)
{
    for (int kind = 0; kinds != 0; ++kind, kinds >>= 1) {
        if (kinds & 1)
            m_counts[size_t(kind)] += by;
    }
}

void CopyTally::follow(const QList<RecordItem> &library)
{
    if (m_library.isSharedWith(library))
        return;
    const QList<RecordItem> &previous = m_library;
    const ChangedSpan span = ChangedSpan::between(previous, library);
    const qsizetype before = previous.size();
    const qsizetype after = library.size();
    // Only the middle is classified again; unchanged copies in it (a same-size
    // change) keep their kinds.
    std::vector<quint8> middle;
    middle.reserve(size_t(after - span.head - span.tail));
    for (qsizetype i = span.head; i < after - span.tail; ++i) {
        if (before == after && previous[i].sharesDataWith(library[i])) {
            middle.push_back(m_kinds[size_t(i)]);
            continue;
        }
        const quint8 kinds = m_classify(library[i]);
        add(kinds, 1);
        middle.push_back(kinds);
    }
    for (qsizetype i = span.head; i < before - span.tail; ++i) {
        if (before == after && previous[i].sharesDataWith(library[i]))
            continue;
        add(m_kinds[size_t(i)], -1);
    }
    const auto first = m_kinds.begin() + span.head;
    m_kinds.erase(first, first + (before - span.head - span.tail));
    m_kinds.insert(m_kinds.begin() + span.head, middle.begin(), middle.end());
    m_library = library;
}

} // namespace sleevebox
