#pragma once

#include "core/base/result.h"
#include "platform/search_index_client.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

// The desktop search index of the collection as one file in the support
// folder, which the search provider reads: written whole at each commit (a
// reader sees the old index or the new one, never half), owner-only.
namespace SearchIndexFile {
inline const QString fileName = QStringLiteral("search-index.json");
// Far above 100,000 copies of short summaries; a larger file is not ours.
inline constexpr qint64 maximumBytes = 64 * 1024 * 1024;

QByteArray encode(const QList<SystemRecord> &records);
// The summaries of an index file's bytes; nothing when the bytes are not one
// (wrong shape or version, a bad or repeated id).
std::optional<QList<SystemRecord>> decode(const QByteArray &bytes);
// Reads the file through the bounded reader; a missing file is an empty
// index; otherwise the reason it could not be read.
Result<QList<SystemRecord>, QString> read(const QString &path);
} // namespace SearchIndexFile

// The index client over that file. Each operation runs on a one-thread pool
// of its own and completes on the main thread. Clear, remove and add change
// the index in memory; a commit writes the file once if they changed it (an
// empty index removes it), so a pass's writes do not grow with its slices.
class FileSearchIndex final : public QObject, public SearchIndexClient {
public:
    explicit FileSearchIndex(QString path, QObject *parent = nullptr);
    ~FileSearchIndex() override;

    const QString &path() const { return m_path; }

    void clear(Done done) override;
    void remove(const QStringList &ids, Done done) override;
    void add(const QList<SystemRecord> &records, Done done) override;
    void commit(Done done) override;

private:
    struct State;
    using Work = std::function<std::optional<QString>(State &state, const QString &path)>;
    void run(Work work, Done done);
    // Answers `done` from the event loop without the pool when the index is
    // known to be empty on disk, with nothing under way; false otherwise.
    bool answerWhileEmpty(Done &done);

    QString m_path;
    // Touched only by the pool's one thread.
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThreadPool> m_pool;
    // Main thread: operations not answered yet, and whether the pool's state
    // after the last answered one was an empty index with nothing to write.
    int m_underWay = 0;
    bool m_emptyOnDisk = false;
};

} // namespace sleevebox
