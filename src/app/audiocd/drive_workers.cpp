/*
 * Each pool is built on its first call and then never deleted, because QThreadPool's destructor
 * waits for running work and could hang at exit.
 */
#include "app/audiocd/drive_workers.h"

#include <QThreadPool>

namespace sleevebox {

namespace {

QThreadPool *neverDestroyedPool(int threads)
{
    auto *pool = new QThreadPool;
    pool->setMaxThreadCount(threads);
    return pool;
}

} // namespace

QThreadPool &driveReaders()
{
    static QThreadPool *const pool = neverDestroyedPool(4);
    return *pool;
}

QThreadPool &driveCommands()
{
    static QThreadPool *const pool = neverDestroyedPool(1);
    return *pool;
}

} // namespace sleevebox
