#pragma once

#include "core/model/record_item.h"
#include "core/values/json_tree.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QRunnable>
#include <QThreadPool>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sleevebox {

// The records of a library file decoded while the rest of its bytes are still
// being read (JsonTree::Pieces::element): each block of records is decoded on
// a worker as soon as its bytes are checked, and its bytes are then handed to
// `consumed`, so the file is never whole in memory beside its records.
// A block that fails or holds an image is left to the ordinary decoding with
// its bytes kept, so failures and images read exactly as they always do.
// LibraryDocument::decode() takes the blocks decoded here.
class StreamedRecords {
public:
    // Records as decodeRecords() cuts them into blocks.
    static constexpr qsizetype blockSize = 256;

    // `known`: records that equal decoded ones become (so they share data).
    StreamedRecords(const QList<RecordItem> &known, std::function<void(QByteArrayView)> consumed);
    // Waits for the blocks under way.
    ~StreamedRecords();
    StreamedRecords(const StreamedRecords &) = delete;
    StreamedRecords &operator=(const StreamedRecords &) = delete;

    // For JsonTree::Pieces::element: only elements of lists named "records"
    // (the library's, at its root or in a backup's document).
    void element(QByteArrayView key, quint32 list, quint32 position, QByteArrayView bytes);
    // Waits until every block given is decoded or left.
    void finish();
    // The decoded block of `list` that starts at `start` and holds `count`
    // records, taken out; nothing when it was left or never given.
    std::optional<QList<RecordItem>> take(quint32 list, qsizetype start, qsizetype count);

private:
    struct Pending {
        quint32 list = 0;
        qsizetype start = 0;
        std::vector<QByteArrayView> elements;
    };
    void dispatch();
    void work();
    // Decodes queued blocks on this thread until `leaving` are left; `lock` holds m_mutex.
    void decodeQueued(std::unique_lock<std::mutex> &lock, qsizetype leaving);
    void decode(const Pending &block);

    QList<RecordItem> m_known;
    QHash<QUuid, qsizetype> m_knownAt;
    std::function<void(QByteArrayView)> m_consumed;
    const int m_workers;
    Pending m_pending;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Pending> m_queue;
    // Every worker asked for, kept until this is gone so none is freed twice.
    std::vector<std::unique_ptr<QRunnable>> m_started;
    int m_running = 0;
    struct Decoded {
        QList<RecordItem> records;
        // Bytes handed to `consumed` only once taken.
        QByteArrayView keptBytes;
    };
    // Decoded blocks by list and start.
    std::map<std::pair<quint32, qsizetype>, Decoded> m_decoded;
};

} // namespace sleevebox
