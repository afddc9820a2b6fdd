// An update package (tar.xz) into the unpacker with its limits: any bytes are
// unpacked or refused, and nothing is ever written outside the destination.
#include "updater/package_unpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    QTemporaryDir parent;
    if (!parent.isValid())
        return 0;
    const QString destination = parent.path() + QStringLiteral("/unpacked");
    if (!QDir().mkdir(destination))
        return 0;
    // Small limits keep each run short; the checks are the same.
    const UnpackLimits limits { 200, 4 * 1024 * 1024 };
    PackageUnpacker::unpackBytes(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), destination, limits);
    // Only the destination may have appeared beside it.
    if (QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        != QStringList { QStringLiteral("unpacked") })
        __builtin_trap();
    QDirIterator it(destination, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const bool special = !entry.isSymLink() && !entry.isFile() && !entry.isDir();
        if (special || (entry.isFile() && !entry.isSymLink() && (entry.permissions() & QFileDevice::WriteOther)))
            __builtin_trap();
    }
    return 0;
}
