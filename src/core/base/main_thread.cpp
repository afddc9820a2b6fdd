#include "core/base/main_thread.h"

#include <QCoreApplication>
#include <QUnhandledException>

#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sleevebox {

QString backgroundFailureMessage(std::exception_ptr failure)
{
    bool outOfMemory = false;
    // QtConcurrent wraps anything but a QException in a QUnhandledException.
    for (int depth = 0; failure && depth < 2; ++depth) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
            failure = nullptr;
        } catch (const QUnhandledException &wrapped) {
            failure = wrapped.exception();
        } catch (...) {
            failure = nullptr;
        }
    }
    if (outOfMemory)
        return QCoreApplication::translate(
            "sleevebox", "There was not enough memory to finish this. Close other programs and try again.");
    return QCoreApplication::translate("sleevebox", "This could not be finished because of an unexpected error.");
}

void mergeFreedBlocksAtOnce()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

void setUpAllocator()
{
    mergeFreedBlocksAtOnce();
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 6);
    // Fixed thresholds: glibc's own would rise with the first large block
    // freed, until each heap kept up to 64 MB free at its top. Blocks up to
    // the highest threshold still come from the heaps.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace sleevebox
