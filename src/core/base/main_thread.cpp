#include "core/base/main_thread.h"

#include <QCoreApplication>
#include <QUnhandledException>

#include <cstdlib>
#include <latch>
#include <new>
#include <thread>
#include <vector>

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

#if defined(__GLIBC__)
namespace {

constexpr int heapCount = 6;

// glibc grows a thread's heap only as far as each block needs, mostly a page,
// and each step is an mprotect that holds the memory map's lock against every
// other thread's growth and faults: at 50,000 copies a tenth of the start's
// CPU spun on that lock. So each heap but the first is grown once to nearly
// its 64 MiB, by threads that hold two blocks of their own heap at the same
// time and then free them. The pages go back at once but keep their access,
// so this costs no memory and later growth needs no mprotect.
void growHeapsOnce()
{
    constexpr size_t blockBytes = size_t(30) << 20;
    std::latch holding(heapCount - 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < heapCount - 1; ++i) {
        threads.emplace_back([&holding] {
            void *first = std::malloc(blockBytes);
            void *second = std::malloc(blockBytes);
            // A byte each, so the compiler keeps the calls: a page apiece.
            if (first)
                *static_cast<volatile char *>(first) = 0;
            if (second)
                *static_cast<volatile char *>(second) = 0;
            holding.arrive_and_wait();
            std::free(second);
            std::free(first);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace
#endif

void setUpAllocator()
{
    mergeFreedBlocksAtOnce();
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, heapCount);
    // Fixed thresholds: glibc's own would rise with the first large block
    // freed, until each heap kept up to 64 MB free at its top. Blocks up to
    // the highest threshold still come from the heaps.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
    growHeapsOnce();
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace sleevebox
