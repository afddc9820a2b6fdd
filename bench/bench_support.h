#pragma once

// What the benchmarks share: wall-time measuring, the plain file operations
// every ratio is measured against, and a library folder holding a realistic
// library on disk.

#include "bench_goals.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include "core/library/library_document.h"
#include "core/store/library_store.h"
#include "core/values/json_tree.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace sleevebox::bench {

using WallClock = std::chrono::steady_clock;

template <typename Operation> double timed(Operation &&operation)
{
    const auto start = WallClock::now();
    operation();
    return std::chrono::duration<double>(WallClock::now() - start).count();
}

// "VmRSS" or "VmHWM" of this process in KiB.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Sets this process's peak resident memory back to what it holds now.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Peak resident memory of `operation` above what the process held before, in
// MiB. Freed heap pages are handed back first, so the peak is the operation's.
template <typename Operation> double peakMiBOf(Operation &&operation)
{
    malloc_trim(0);
    const qint64 before = statusKiB("VmRSS");
    resetPeak();
    operation();
    return double(statusKiB("VmHWM") - before) / 1024.0;
}

// What any program does to put bytes on disk: one file, written and synced.
inline double plainWriteSeconds(const QString &path, const QByteArray &bytes)
{
    return timed([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
            throw std::runtime_error("plain write failed");
        ::close(fd);
    });
}

// What any program does to read JSON: the file into memory and tokenised.
inline double plainReadAndTokeniseSeconds(const QString &path)
{
    return timed([&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("plain read failed");
        const auto tree = JsonTree::parse(file.readAll());
        if (!tree)
            throw std::runtime_error("tokenise failed");
        benchmark::DoNotOptimize(tree->type(0));
    });
}

// A temporary folder with "collection.json" holding a realistic library of
// `copies` copies, written by the store.
struct LibraryFolder {
    QTemporaryDir dir;
    QString file;
    LibraryDocument document;
    QByteArray bytes;

    // `collectorsParts`: batches, wantlist, sales and loans too (addCollectorsParts);
    // `spread`: places and currencies as measured outside (spreadAsMeasuredOutside).
    explicit LibraryFolder(int copies, bool collectorsParts = false, bool spread = false)
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        file = dir.filePath(QStringLiteral("collection.json"));
        document = realisticLibrary(copies);
        if (collectorsParts)
            addCollectorsParts(document);
        if (spread)
            spreadAsMeasuredOutside(document);
        LibraryStore store(file);
        if (auto failed = store.save(document, false))
            throw std::runtime_error(failed->message().toStdString());
        QFile read(file);
        if (!read.open(QIODevice::ReadOnly))
            throw std::runtime_error("could not read the library back");
        bytes = read.readAll();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
};

} // namespace sleevebox::bench
