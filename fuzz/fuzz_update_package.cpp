// An update package (tar.xz) into the unpacker with its limits: any bytes are
// unpacked or refused, and nothing is ever written outside the destination.
#include "updater/package_unpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>

namespace {

// Inputs starting with "t" are plain tar bytes compressed here, so mutations
// reach the tar reader past the checksums of xz.
QByteArray packageOf(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!input.startsWith('t'))
        return input;
    QByteArray output(input.size() + 65536, '\0');
    size_t used = 0;
    struct archive *writer = archive_write_new();
    archive_write_add_filter_xz(writer);
    archive_write_set_format_raw(writer);
    archive_write_open_memory(writer, output.data(), size_t(output.size()), &used);
    struct archive_entry *entry = archive_entry_new();
    archive_entry_set_filetype(entry, 0100000);
    archive_write_header(writer, entry);
    archive_write_data(writer, input.constData() + 1, size_t(input.size() - 1));
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return output.left(qsizetype(used));
}

} // namespace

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
    PackageUnpacker::unpackBytes(packageOf(data, size), destination, limits);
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
