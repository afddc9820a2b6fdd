#pragma once

#include "core/model/record_item.h"

#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace sleevebox {

// Counts of the copies of each kind (up to eight kinds, a copy may be of
// several) in one version of the library, following each later version by the
// copies that changed, so a change of one copy never classifies the whole
// library again. A change of more than `bulkChange` copies (a restore, a sync)
// is counted afresh on a worker: until its counts land, the tally keeps those
// of the library it counted last. Main thread only; `classify` runs on workers
// too.
class CopyTally {
public:
    static constexpr int maxKinds = 8;
    static constexpr qsizetype defaultBulkChange = 1000;
    // The kinds of a copy as bits: bit k set for kind k.
    using Classify = std::function<quint8(const RecordItem &)>;

    explicit CopyTally(Classify classify, qsizetype bulkChange = defaultBulkChange);
    ~CopyTally();

    // Brings the counts to `library`; true when they are of it. False while a
    // worker counts a bulk change: `landed` then runs on the main thread once
    // its counts are in (not when a later library replaced it, nor once
    // `context` is gone). The first count is always made here.
    bool follow(const QList<RecordItem> &library, QObject *context = nullptr, std::function<void()> landed = {});
    qsizetype count(int kind) const { return m_counts[size_t(kind)]; }
    // The copies of the library counted.
    qsizetype total() const { return m_library.size(); }

private:
    struct Counted {
        std::vector<quint8> kinds;
        std::array<qsizetype, maxKinds> counts {};
    };
    static void add(std::array<qsizetype, maxKinds> &counts, quint8 kinds, qsizetype by);
    static Counted countAll(const Classify &classify, const QList<RecordItem> &library);

    Classify m_classify;
    qsizetype m_bulkChange;
    bool m_counted = false;
    QList<RecordItem> m_library;
    std::vector<quint8> m_kinds; // per copy of m_library
    std::array<qsizetype, maxKinds> m_counts {};
    // The library a worker counts, with a ticket that a later one replaces.
    QList<RecordItem> m_counting;
    bool m_isCounting = false;
    std::shared_ptr<quint64> m_ticket = std::make_shared<quint64>(0);
};

} // namespace sleevebox
