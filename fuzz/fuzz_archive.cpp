// Archive files of both versions as the readers meet them on disk. Whatever
// the bytes, a reader gives a backup that passes its validation or an error,
// and a short file never costs a buffer of the sizes it declares.
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/sleevebox-fuzz-archive-")
        + QString::number(::getpid()) + QStringLiteral(".sleeveboxbackup");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const auto two = CollectionArchiveV2::process(path, true);
    if (two && (!*two || (*two)->validate()))
        std::abort();
    const auto one = CollectionArchive::process(path, true);
    if (one && (!*one || (*one)->validate()))
        std::abort();
    // Verifying agrees with restoring.
    if (bool(CollectionArchiveV2::process(path, false)) != bool(two))
        std::abort();
    QFile::remove(path);
    return 0;
}
