/*
 * Keeps a count per kind over the library, where the classifier gives each copy a byte with one
 * bit per kind. follow() compares a new library with the last one counted, then either adjusts the
 * counts in place or hands a full recount to a worker that reports back to the main thread.
 * m_library, m_kinds and m_counts describe the same list and change together, with one m_kinds
 * entry per copy in list order. Raising the number in m_ticket makes a result still under way
 * count for nothing.
 */
#include "app/browser/copy_tally.h"

#include "core/base/main_thread.h"
#include "core/model/changed_span.h"

#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

CopyTally::CopyTally(Classify classify, qsizetype bulkChange)
    : m_classify(std::move(classify))
    , m_bulkChange(bulkChange)
{
}

CopyTally::~CopyTally()
{
    // A count still running lands nowhere.
    ++*m_ticket;
}

void CopyTally::add(std::array<qsizetype, maxKinds> &counts, quint8 kinds, qsizetype by)
{
    // Bit n stands for counts[n]: kinds of 5 (binary 101) changes counts 0 and 2, and the loop
    // ends when no bits are left.
    for (int kind = 0; kinds != 0; ++kind, kinds >>= 1) {
        if (kinds & 1)
            counts[size_t(kind)] += by;
    }
}

// Also runs on the worker, so it touches nothing but its arguments, and the classifier must be
// callable off the main thread.
CopyTally::Counted CopyTally::countAll(const Classify &classify, const QList<RecordItem> &library)
{
    Counted counted;
    counted.kinds.reserve(size_t(library.size()));
    for (const RecordItem &record : library) {
        const quint8 kinds = classify(record);
        add(counted.counts, kinds, 1);
        counted.kinds.push_back(kinds);
    }
    return counted;
}

// Returns true when the counts match the library on return, false while a worker is counting it;
// landed runs only in the second case, once the result is in.
bool CopyTally::follow(const QList<RecordItem> &library, QObject *context, std::function<void()> landed)
{
    // Two empty lists can also share data, so m_counted is needed to tell the first call apart.
    if (m_library.isSharedWith(library) && m_counted) {
        if (m_isCounting) {
            // Back to the library counted: what the worker counts is stale.
            ++*m_ticket;
            m_isCounting = false;
            m_counting = {};
        }
        return true;
    }
    // This library is already with the worker; the landed given in the call that started it is the
    // one that runs.
    if (m_isCounting && m_counting.isSharedWith(library))
        return false;
    // This refers to m_library, which must keep its old value until the loops below are done.
    const QList<RecordItem> &previous = m_library;
    const ChangedSpan span = ChangedSpan::between(previous, library);
    const qsizetype before = previous.size();
    const qsizetype after = library.size();
    // Pointers alone tell how many copies changed; no copy is read.
    qsizetype changed = std::max(before, after) - std::min(before, after);
    // At equal size the copies line up by index, and the check stops once the limit is passed.
    // Otherwise the whole middle counts: one copy inserted into 1000 with head 400 and tail 600
    // gives 1001 - 400 - 600 = 1.
    if (before == after) {
        for (qsizetype i = span.head; i < after - span.tail && changed <= m_bulkChange; ++i)
            changed += previous[i].sharesDataWith(library[i]) ? 0 : 1;
    } else {
        changed = std::max(before, after) - span.head - span.tail;
    }
    // A first count runs at once, since there are no earlier counts to show meanwhile.
    if (m_counted && context && changed > m_bulkChange) {
        // Classifying tens of thousands of copies takes many frames: a worker
        // counts them, and the counts shown meanwhile are the last library's.
        const quint64 ticket = ++*m_ticket;
        m_isCounting = true;
        m_counting = library;
        QFuture<std::shared_ptr<Counted>> counting = QtConcurrent::run([classify = m_classify, library] {
            return std::make_shared<Counted>(countAll(classify, library));
        });
        deliverToMainThread(
            counting, context,
            [this, live = std::weak_ptr<quint64>(m_ticket), ticket, landed](const std::shared_ptr<Counted> &counted) {
                // The lock fails once the tally is destroyed, so it is tested before any member is
                // touched.
                const std::shared_ptr<quint64> current = live.lock();
                if (!current || *current != ticket)
                    return;
                m_isCounting = false;
                m_library = std::exchange(m_counting, {});
                m_kinds = std::move(counted->kinds);
                m_counts = counted->counts;
                if (landed)
                    landed();
            },
            // The last counts keep serving; the next change counts again.
            [this, live = std::weak_ptr<quint64>(m_ticket), ticket](const QString &) {
                const std::shared_ptr<quint64> current = live.lock();
                if (current && *current == ticket) {
                    m_isCounting = false;
                    m_counting = {};
                }
            });
        return false;
    }
    // The change is small enough to count here, so the worker's result for another library is
    // dropped.
    if (m_isCounting) {
        ++*m_ticket;
        m_isCounting = false;
        m_counting = {};
    }
    m_counted = true;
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
        add(m_counts, kinds, 1);
        middle.push_back(kinds);
    }
    // This uses the same test as the loop above, so a copy whose kinds were kept is not
    // subtracted. m_kinds still holds the old entries here.
    for (qsizetype i = span.head; i < before - span.tail; ++i) {
        if (before == after && previous[i].sharesDataWith(library[i]))
            continue;
        add(m_counts, m_kinds[size_t(i)], -1);
    }
    const auto first = m_kinds.begin() + span.head;
    m_kinds.erase(first, first + (before - span.head - span.tail));
    // begin() is taken again because erase() invalidates first.
    m_kinds.insert(m_kinds.begin() + span.head, middle.begin(), middle.end());
    m_library = library;
    return true;
}

} // namespace sleevebox
