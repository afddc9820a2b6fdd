#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <functional>

namespace sleevebox {

// What the store keeps of a library file's bytes instead of the bytes: their
// count and their SHA-256. Two files with the same digest are taken to hold the
// same bytes, so a check against a digest refuses what a byte compare refuses.
struct FileDigest {
    qint64 size = 0;
    std::array<uchar, 32> sha256 {};

    static FileDigest of(QByteArrayView bytes);

    friend bool operator==(const FileDigest &, const FileDigest &) = default;
};

// Digests bytes given piece by piece (a file read in chunks).
class FileDigester {
public:
    FileDigester();
    ~FileDigester();
    FileDigester(const FileDigester &) = delete;
    FileDigester &operator=(const FileDigester &) = delete;

    void add(QByteArrayView bytes);
    FileDigest result();
    // Begins again with no bytes, for the next result().
    void restart();

private:
    struct Context;
    Context *m_context;
    qint64 m_size = 0;
};

// What the library store keeps of its file's bytes instead of the bytes: their
// count and the SHA-256 of the SHA-256s of their blocks, so that a large file
// is digested on several cores at once. Equal digests are taken to mean equal
// bytes, as with FileDigest.
struct BlockDigest {
    static constexpr qsizetype blockBytes = qsizetype(1) << 20;

    qint64 size = 0;
    std::array<uchar, 32> root {};

    // The blocks are digested side by side.
    static BlockDigest of(QByteArrayView bytes);
    // From the digests of all the blocks, in order (32 bytes each).
    static BlockDigest of(qint64 size, QByteArrayView blockDigests);
    // Writes the 32-byte digest of one block to `into`.
    static void digestBlock(QByteArrayView block, char *into);
    // Calls `work` once for each block index, on several threads at once.
    static void forEachBlock(qint64 blocks, const std::function<void(qint64)> &work);

    friend bool operator==(const BlockDigest &, const BlockDigest &) = default;
};

// Digests bytes given piece by piece, in order, on the calling thread.
class BlockDigester {
public:
    void add(QByteArrayView bytes);
    BlockDigest result();

private:
    void finishBlock();

    FileDigester m_block;
    qsizetype m_inBlock = 0;
    qint64 m_size = 0;
    QByteArray m_blockDigests;
};

} // namespace sleevebox
