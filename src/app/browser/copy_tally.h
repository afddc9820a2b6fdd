#pragma once

#include "core/model/record_item.h"

#include <QList>

#include <array>
#include <functional>
#include <vector>

namespace sleevebox {

// Counts of the copies of each kind (up to eight kinds, a copy may be of
// several) in one version of the library, following each later version by the
// copies that changed, so a change of one copy never classifies the whole
// library again. Main thread only.
class CopyTally {
public:
    static constexpr int maxKinds = 8;
    // The kinds of a copy as bits: bit k set for kind k.
    using Classify = std::function<quint8(const RecordItem &)>;

    explicit CopyTally(Classify classify);

    // Brings the counts to `library`.
    void follow(const QList<RecordItem> &library);
    qsizetype count(int kind) const { return m_counts[size_t(kind)]; }

private:
    void add(quint8 kinds, qsizetype by);

    Classify m_classify;
    QList<RecordItem> m_library;
    std::vector<quint8> m_kinds; // per copy of m_library
    std::array<qsizetype, maxKinds> m_counts {};
};

} // namespace sleevebox
