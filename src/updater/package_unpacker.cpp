#include "updater/package_unpacker.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace sleevebox::PackageUnpacker {

using namespace Qt::StringLiterals;

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// The components of an entry's name inside the top folder, or nothing when the
// name is absolute, climbs with "..", or lies outside "sleevebox/".
std::optional<QList<QByteArray>> insideComponents(const char *name)
{
    if (!name || name[0] == '/')
        return std::nullopt;
    QList<QByteArray> components;
    for (const QByteArray &part : QByteArray(name).split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return std::nullopt;
        components.append(part);
    }
    if (components.isEmpty() || components.first() != topFolder.toUtf8())
        return std::nullopt;
    return components;
}

// Whether a symbolic link at `entry` pointing to `target` stays inside the top
// folder, resolved by its text alone (the links it may pass through were
// checked the same way when they were written).
bool linkStaysInside(const QList<QByteArray> &entry, const char *target)
{
    if (!target || target[0] == '/' || target[0] == '\0')
        return false;
    QList<QByteArray> place = entry.first(entry.size() - 1);
    for (const QByteArray &part : QByteArray(target).split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // The top folder itself is the highest place a link may reach.
            if (place.size() <= 1)
                return false;
            place.removeLast();
        } else {
            place.append(part);
        }
    }
    return true;
}

QByteArray joined(const QString &destination, const QList<QByteArray> &components)
{
    return QFile::encodeName(destination) + '/' + components.join('/');
}

QString archiveError(struct archive *archive, const QString &fallback)
{
    const char *text = archive_error_string(archive);
    return text ? QString::fromLocal8Bit(text) : fallback;
}

std::optional<QString> unpack(struct archive *reader, const QString &destination, const UnpackLimits &limits)
{
    Writer disk(archive_write_disk_new(), &archive_write_free);
    if (!disk)
        return u"The unpacker could not be started."_s;
    // Names are joined to the destination (so absolute) after our own checks
    // refused absolute ones; libarchive still refuses ".." and writing through
    // any link.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    qint64 entries = 0;
    qint64 bytes = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return archiveError(reader, u"The package is damaged."_s);
        if (++entries > limits.maximumEntries)
            return u"The package holds more than %1 entries."_s.arg(limits.maximumEntries);

        const char *name = archive_entry_pathname(entry);
        const auto components = insideComponents(name);
        if (!components)
            return u"The package holds an entry outside its folder."_s;
        const char *hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        if (hardlink) {
            const auto target = insideComponents(hardlink);
            if (!target)
                return u"The package holds a link leading outside its folder."_s;
            archive_entry_set_hardlink(entry, joined(destination, *target).constData());
        } else if (type == AE_IFLNK) {
            if (!linkStaysInside(*components, archive_entry_symlink(entry)))
                return u"The package holds a link leading outside its folder."_s;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return u"The package holds a device, FIFO or socket."_s;
        }
        const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || declared > limits.maximumBytes - bytes)
            return u"The package unpacks to more than %1 bytes."_s.arg(limits.maximumBytes);

        // No set-user or set-group bits, nothing writable by others; folders
        // stay writable by us so their content can be written and removed.
        const mode_t permissions = archive_entry_perm(entry) & 0755;
        archive_entry_set_perm(entry, type == AE_IFDIR ? (permissions | 0700) : permissions);
        archive_entry_set_pathname(entry, joined(destination, *components).constData());

        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
            return archiveError(disk.get(), u"An entry of the package could not be written."_s);
        if (!hardlink && type == AE_IFREG) {
            for (;;) {
                const void *block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int read = archive_read_data_block(reader, &block, &size, &offset);
                if (read == ARCHIVE_EOF)
                    break;
                if (read < ARCHIVE_WARN)
                    return archiveError(reader, u"The package is damaged."_s);
                bytes += qint64(size);
                if (bytes > limits.maximumBytes)
                    return u"The package unpacks to more than %1 bytes."_s.arg(limits.maximumBytes);
                if (archive_write_data_block(disk.get(), block, size, offset) < ARCHIVE_WARN)
                    return archiveError(disk.get(), u"An entry of the package could not be written."_s);
            }
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
            return archiveError(disk.get(), u"An entry of the package could not be written."_s);
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return archiveError(disk.get(), u"The package could not be written."_s);
    if (entries == 0)
        return u"The package is empty."_s;
    return std::nullopt;
}

Reader makeReader()
{
    Reader reader(archive_read_new(), &archive_read_free);
    if (reader) {
        // Only what the maker publishes: tar compressed with xz.
        archive_read_support_filter_xz(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    return reader;
}

} // namespace

std::optional<QString> unpackFile(const QString &archive, const QString &destination, const UnpackLimits &limits)
{
    Reader reader = makeReader();
    if (!reader
        || archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 64 * 1024) != ARCHIVE_OK)
        return reader ? archiveError(reader.get(), u"The package could not be opened."_s)
                      : u"The unpacker could not be started."_s;
    return unpack(reader.get(), destination, limits);
}

std::optional<QString> unpackBytes(QByteArrayView archive, const QString &destination, const UnpackLimits &limits)
{
    Reader reader = makeReader();
    if (!reader || archive_read_open_memory(reader.get(), archive.data(), size_t(archive.size())) != ARCHIVE_OK)
        return reader ? archiveError(reader.get(), u"The package could not be opened."_s)
                      : u"The unpacker could not be started."_s;
    return unpack(reader.get(), destination, limits);
}

} // namespace sleevebox::PackageUnpacker
