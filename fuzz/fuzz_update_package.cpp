// An update package (tar.xz) into the unpacker with its limits: any bytes are
// unpacked or refused, nothing is ever written outside the destination, every
// link that was written really points inside the package's folder (followed
// as the kernel would, through other links), and an accepted package's record
// names exactly what it wrote.
#include "updater/package_unpacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>
#include <unistd.h>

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

QList<QByteArray> componentsOf(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts;
}

// Whether following the link at `link` as the kernel does (links on its way
// included, at most 40) stays inside `top` at every step. A missing place
// ends what the kernel could follow; the rest is taken by its text.
bool pointsInside(const QByteArray &link, const QList<QByteArray> &top)
{
    const auto inside = [&top](const QList<QByteArray> &place) {
        return place.size() >= top.size() && place.first(top.size()) == top;
    };
    QList<QByteArray> place = componentsOf(link);
    QList<QByteArray> pending { place.takeLast() };
    int follows = 0;
    bool missing = false;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeFirst();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!place.isEmpty())
                place.removeLast();
        } else {
            place.append(part);
            struct stat status { };
            const QByteArray path = '/' + place.join('/');
            if (!missing && ::lstat(path.constData(), &status) != 0)
                missing = true;
            if (!missing && S_ISLNK(status.st_mode)) {
                if (++follows > 40)
                    return true; // the kernel gives up: it points nowhere
                QByteArray target(4096, '\0');
                const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
                if (length < 0)
                    return false;
                target.truncate(length);
                place.removeLast();
                if (target.startsWith('/'))
                    place.clear();
                pending = componentsOf(target) + pending;
            }
        }
        if (!inside(place))
            return false;
    }
    return true;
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
    // Every step of a link must stay in the package's folder, by its real path.
    const QString realDestination = QFileInfo(destination).canonicalFilePath();
    const QList<QByteArray> top = componentsOf(QFile::encodeName(realDestination + QStringLiteral("/sleevebox")));
    // Small limits keep each run short; the checks are the same.
    const UnpackLimits limits { 200, 4 * 1024 * 1024, 32 * 1024 * 1024 };
    PackageManifest unpacked;
    const bool accepted = !PackageUnpacker::unpackBytes(packageOf(data, size), destination, limits, &unpacked);
    // Only the destination may have appeared beside it.
    if (QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
        != QStringList { QStringLiteral("unpacked") })
        __builtin_trap();
    QDirIterator it(realDestination, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const bool special = !entry.isSymLink() && !entry.isFile() && !entry.isDir();
        if (special || (entry.isFile() && !entry.isSymLink() && (entry.permissions() & QFileDevice::WriteOther)))
            __builtin_trap();
        if (entry.isSymLink() && !pointsInside(QFile::encodeName(entry.absoluteFilePath()), top))
            __builtin_trap();
    }
    const QString folder = destination + QStringLiteral("/sleevebox");
    if (accepted && unpacked.firstStranger(folder))
        __builtin_trap();
    return 0;
}
