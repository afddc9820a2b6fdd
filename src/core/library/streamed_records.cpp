#include "core/library/streamed_records.h"

#include "core/base/main_thread.h"
#include "core/library/library_document.h"
#include "core/values/json_reader.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace sleevebox {

StreamedRecords::StreamedRecords(const QList<RecordItem> &known, std::function<void(QByteArrayView)> consumed)
    : m_known(known)
    , m_consumed(std::move(consumed))
    , m_workers(std::max(1, QThread::idealThreadCount()))
{
    m_knownAt.reserve(m_known.size());
    for (qsizetype i = 0; i < m_known.size(); ++i)
        m_knownAt.insert(m_known[i].id(), i);
}

StreamedRecords::~StreamedRecords()
{
    m_pending.elements.clear();
    finish();
}

void StreamedRecords::element(QByteArrayView key, quint32 list, quint32 position, QByteArrayView bytes)
{
    if (key != "records")
        return;
    // A block cut short (an element that is no object or array is never
    // given) is left whole to the ordinary decoding.
    if (!m_pending.elements.empty()
        && (m_pending.list != list || qsizetype(position) != m_pending.start + qsizetype(m_pending.elements.size())))
        m_pending = Pending();
    if (m_pending.elements.empty()) {
        if (position % blockSize != 0)
            return;
        m_pending.list = list;
        m_pending.start = position;
    }
    m_pending.elements.push_back(bytes);
    if (qsizetype(m_pending.elements.size()) == blockSize)
        dispatch();
}

// Blocks wait in a queue that workers of the global pool take them from. The
// reading thread decodes blocks itself while the queue is long, so the bytes
// read ahead stay few and it never waits on a pool it may itself belong to.
void StreamedRecords::dispatch()
{
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(m_pending));
    m_pending = Pending();
    if (m_running < m_workers) {
        ++m_running;
        m_started.push_back(std::unique_ptr<QRunnable>(QRunnable::create([this] { work(); })));
        m_started.back()->setAutoDelete(false);
        QThreadPool::globalInstance()->start(m_started.back().get());
    }
    decodeQueued(lock, m_workers);
}

void StreamedRecords::decodeQueued(std::unique_lock<std::mutex> &lock, qsizetype leaving)
{
    while (qsizetype(m_queue.size()) > leaving) {
        Pending block = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        decode(block);
        lock.lock();
    }
}

void StreamedRecords::work()
{
    std::unique_lock lock(m_mutex);
    decodeQueued(lock, 0);
    --m_running;
    m_done.notify_all();
}

void StreamedRecords::decode(const Pending &block)
{
    JsonStringPool strings;
    JsonReadOptions options = LibraryDocument::storageDecoderOptions();
    options.strings = &strings;
    // Images are read by the ordinary decoding, whose hooks know where they live.
    options.readBinary = [](const JsonValueReader &value) -> QByteArray { value.corrupt(u"Left for later."_s); };
    QList<RecordItem> records;
    records.reserve(qsizetype(block.elements.size()));
    try {
        for (const QByteArrayView bytes : block.elements) {
            const auto tree = JsonTree::parseElement(bytes);
            if (!tree)
                return;
            RecordItem record = JsonValueReader(&*tree, 0, &options).as<RecordItem>();
            const auto at = m_knownAt.constFind(record.id());
            records.append(at != m_knownAt.cend() && m_known.at(*at) == record ? m_known.at(*at) : std::move(record));
        }
    } catch (const CodingError &) {
        return;
    }
    const QByteArrayView first = block.elements.front();
    const QByteArrayView last = block.elements.back();
    const QByteArrayView bytes(first.data(), last.data() + last.size() - first.data());
    const bool whole = qsizetype(block.elements.size()) == blockSize;
    {
        const std::lock_guard lock(m_mutex);
        m_decoded.emplace(std::pair(block.list, block.start), Decoded { std::move(records), whole ? QByteArrayView() : bytes });
    }
    // A whole block is the one decodeRecords() takes at its start, so its
    // bytes are never read again; the last of a list goes when it is taken.
    if (whole && m_consumed)
        m_consumed(bytes);
}

void StreamedRecords::finish()
{
    // The last block of a list, its bytes kept until it is taken.
    if (!m_pending.elements.empty())
        dispatch();
    std::unique_lock lock(m_mutex);
    decodeQueued(lock, 0);
    // Workers the pool has not started yet never will: nothing is left for them,
    // and the pool may be busy with threads that wait on this one.
    for (const auto &worker : m_started) {
        if (QThreadPool::globalInstance()->tryTake(worker.get()))
            --m_running;
    }
    m_done.wait(lock, [this] { return m_running == 0; });
    // The workers' freed string tables go back to the system.
    releaseFreedMemory();
}

std::optional<QList<RecordItem>> StreamedRecords::take(quint32 list, qsizetype start, qsizetype count)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_decoded.find(std::pair(list, start));
    if (found == m_decoded.end() || found->second.records.size() != count)
        return std::nullopt;
    QList<RecordItem> records = std::move(found->second.records);
    if (m_consumed && !found->second.keptBytes.isEmpty())
        m_consumed(found->second.keptBytes);
    m_decoded.erase(found);
    return records;
}

} // namespace sleevebox
