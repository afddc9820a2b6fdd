/*
 * Empties the cache and lists its file names, each call taking the same non-recursive lock, so
 * calling one while already holding it would deadlock.
 */
#include "core/sync/library_sync_read_cache.h"

#include <algorithm>

namespace sleevebox {

LibrarySyncReadCache::LibrarySyncReadCache(qint64 maximumRetainedBytes, const Clock &clock)
    : m_maximumRetainedBytes(std::clamp<qint64>(maximumRetainedBytes, 0, maximumBudget))
    , m_clock(clock)
{ }

void LibrarySyncReadCache::reset()
{
    const QMutexLocker locker(&m_lock);
    m_folder.reset();
    m_entries.clear();
    m_verdicts.clear();
    m_pending.clear();
}

QStringList LibrarySyncReadCache::retainedFiles() const
{
    const QMutexLocker locker(&m_lock);
    // QHash gives its keys in no fixed order; sorting makes the list depend on the names alone.
    QStringList names = m_entries.keys();
    names.sort();
    return names;
}

QStringList LibrarySyncReadCache::failedFiles() const
{
    const QMutexLocker locker(&m_lock);
    QStringList names = m_verdicts.keys();
    names.sort();
    return names;
}

} // namespace sleevebox
