#pragma once

#include "core/store/file_digest.h"
#include "core/store/file_error.h"
#include "core/store/releasable_buffer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {

// Reads outside files only when they are plain files whose size is known and
// within a limit, checked before any byte is read, so a huge file, a pipe or a
// device can never make the program hang or exhaust its memory.
class BoundedFile {
public:
    enum class Links {
        Refuse, // a symbolic link at the path fails as NotRegularFile
        Follow, // a link to a plain file is read like the file
    };

    // NotFound when nothing is there; NotRegularFile for links (unless followed),
    // folders, pipes and devices; TooLarge when the file holds more than
    // maximumBytes, also when it grew while being read.
    static FileResult<QByteArray> read(const QString &path, qint64 maximumBytes, Links links = Links::Refuse);

    // read() into memory whose parts can be given back once used.
    static FileResult<ReleasableBuffer> readReleasable(
        const QString &path, qint64 maximumBytes, Links links = Links::Refuse);

    // Whether the file holds exactly the bytes of `expected` (nothing there, for
    // no digest), read in chunks, so checking a large file costs no buffer of
    // its size. Errors as read() gives them, except that a missing file is an answer.
    // Each chunk read is also handed to `copy`, so the bytes can go on
    // elsewhere without a buffer of the file's size.
    // Without `copy`, the file's blocks are read and digested on several threads.
    static FileResult<bool> holds(const QString &path, const std::optional<BlockDigest> &expected, qint64 maximumBytes,
        Links links = Links::Refuse, const std::function<void(QByteArrayView)> &copy = {});

    // Called once the file is open and its size taken, before any byte is
    // read: tests grow or cut the file there.
    using OpenedHook = void (*)(const QString &path);
    static void setOpenedHook(OpenedHook hook);
};

} // namespace sleevebox
