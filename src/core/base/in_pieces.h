#pragma once

#include <QtConcurrent/QtConcurrentMap>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace sleevebox {

// Calls `work(begin, end)` for consecutive pieces of [0, count) of at most
// `pieceSize`. More than one piece runs on the shared pool, the calling
// thread taking its share, so a busy pool never leaves it waiting idle; a
// single piece runs here. The pieces must not touch each other's data.
template <typename Work> void inPieces(qsizetype count, qsizetype pieceSize, Work work)
{
    if (count <= pieceSize) {
        if (count > 0)
            work(qsizetype(0), count);
        return;
    }
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < count; start += pieceSize)
        starts.push_back(start);
    QtConcurrent::blockingMap(
        starts, [&](qsizetype start) { work(start, std::min(start + pieceSize, count)); });
}

} // namespace sleevebox
