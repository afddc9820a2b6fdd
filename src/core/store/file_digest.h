#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <array>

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

private:
    struct Context;
    Context *m_context;
    qint64 m_size = 0;
};

} // namespace sleevebox
