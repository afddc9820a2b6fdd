#pragma once

#include "core/store/atomic_file.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <atomic>

namespace sleevebox::test {

// Holds the write of one file at a stage until released, and notes the thread
// that reached it. A stage reached on the main thread is not held: the test
// could never release it.
class HeldCommit {
public:
    HeldCommit(const QString &path, AtomicFile::Stage stage)
    {
        s_path = path;
        s_stage = stage;
        s_thread = nullptr;
        s_reached.acquire(s_reached.available());
        s_released.acquire(s_released.available());
        AtomicFile::setStageHook(&hook);
    }
    ~HeldCommit()
    {
        release();
        AtomicFile::setStageHook(nullptr);
    }
    HeldCommit(const HeldCommit &) = delete;
    HeldCommit &operator=(const HeldCommit &) = delete;

    // True once a worker waits at the stage.
    static bool held() { return s_reached.available() > 0; }
    static bool reachedOnMainThread() { return s_thread == QCoreApplication::instance()->thread(); }
    static void release() { s_released.release(); }

private:
    static void hook(AtomicFile::Stage stage, const QString &path)
    {
        if (stage != s_stage || path != s_path)
            return;
        s_thread = QThread::currentThread();
        if (reachedOnMainThread())
            return;
        s_reached.release();
        s_released.acquire();
    }
    static inline QString s_path;
    static inline AtomicFile::Stage s_stage = AtomicFile::Stage::Written;
    static inline std::atomic<QThread *> s_thread = nullptr;
    static inline QSemaphore s_reached { 0 };
    static inline QSemaphore s_released { 0 };
};

} // namespace sleevebox::test
