// A backup file read from disk as the restore reads it: the first byte picks
// the extension, which picks the reader (text kinds, archives, snapshots, or
// none). Whatever the bytes, the read gives a valid backup or an error with
// a message. A Markdown or CSV backup reads as its bytes decode.
#include "backup_fuzz_support.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const extensions[]
        = { "json", "md", "markdown", "csv", "sleeveboxbackup", "sleeveboxsnapshot", "JSON", "txt" };
    const QString extension = QString::fromLatin1(extensions[data[0] % 8]);
    const QString path = QDir::tempPath() + QStringLiteral("/sleevebox-fuzz-read-") + QString::number(::getpid())
        + QStringLiteral(".") + extension;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data) + 1, qint64(size) - 1);
    }
    // Pieces of a few bytes, so every part of a text backup lies on a
    // piece's edge; the piece by piece check must answer as the whole bytes do.
    static const bool smallPieces = (CollectionBackup::setPieceWindow(64), true);
    (void)smallPieces;
    const auto read = CollectionBackup::read(path, fuzz::fixedClock());
    QFile::remove(path);
    if (read ? bool(read->validate()) : read.error().message().isEmpty())
        std::abort();
    // (A JSON file may be a library copy, whose images a read looks for beside it.)
    if (const int kind = data[0] % 8; kind >= 1 && kind <= 3) {
        const auto whole = CollectionBackup::decode(
            QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size) - 1), extension, fuzz::fixedClock());
        if (bool(read) != bool(whole) || (read && !(*read == *whole)))
            std::abort();
    }
    return 0;
}
