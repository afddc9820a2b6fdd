// Archives of both versions whose digests are made for the input, so the
// manifest and blob readers see the fuzzer's bytes. The input is a version
// byte, the manifest and then blobs, each after "\0BLOB\0"; "@N@" in the
// manifest stands for the SHA-256 text of blob N. Whatever the bytes, a reader
// gives a backup that passes its validation or an error.
#include "core/backup/archive_input.h"
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"
#include "core/store/file_digest.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include <unistd.h>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool two = data[0] % 2 == 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1);
    static constexpr QByteArrayView separator("\0BLOB\0", 6);
    QList<QByteArrayView> parts;
    for (qsizetype at = 0;;) {
        const qsizetype next = input.indexOf(separator, at);
        parts.append(input.sliced(at, (next < 0 ? input.size() : next) - at));
        if (next < 0)
            break;
        at = next + separator.size();
    }
    QByteArray manifest = parts.takeFirst().toByteArray();
    QList<QByteArray> blobs;
    for (const QByteArrayView blob : parts)
        blobs.append(blob.toByteArray());
    for (qsizetype i = 0; i < std::min<qsizetype>(blobs.size(), 10); ++i)
        manifest.replace(QByteArray("@" + QByteArray::number(i) + "@"), ArchiveFiles::blobHash(blobs.at(i)).toLatin1());

    QByteArray file = two ? CollectionArchiveV2::magic() : CollectionArchive::magic();
    for (int shift = 56; shift >= 0; shift -= 8)
        file += char((quint64(manifest.size()) >> shift) & 0xff);
    const auto digest = FileDigest::of(manifest).sha256;
    file += QByteArray(reinterpret_cast<const char *>(digest.data()), qsizetype(digest.size()));
    file += manifest;
    for (const QByteArray &blob : blobs)
        file += blob;

    static const QString path = QDir::tempPath() + QStringLiteral("/sleevebox-fuzz-digested-")
        + QString::number(::getpid()) + QStringLiteral(".sleeveboxbackup");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(file);
    }
    const auto read = two ? CollectionArchiveV2::process(path, true) : CollectionArchive::process(path, true);
    if (read && (!*read || (*read)->validate()))
        std::abort();
    if (!read && read.error().message().isEmpty())
        std::abort();
    QFile::remove(path);
    return 0;
}
