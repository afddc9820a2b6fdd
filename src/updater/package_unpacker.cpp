#include "updater/package_unpacker.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace sleevebox::PackageUnpacker {

using namespace Qt::StringLiterals;
using Kind = PackageManifest::Kind;

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

const QString linkOutside = u"The package holds a link leading outside its folder."_s;

QString tooLarge(const UnpackLimits &limits)
{
    return u"The package unpacks to more than %1 bytes."_s.arg(limits.maximumBytes);
}

// The xz stream decoded here rather than by libarchive, whose xz reader has
// no memory limit: every decompressed byte passes through `read`, so the
// limit also holds for what the tar reader skips on its own.
class XzSource {
public:
    // Fills `buffer` with up to `size` bytes of the package; 0 at its end, -1 on an error.
    using Input = std::function<qint64(char *buffer, qint64 size)>;

    XzSource(Input input, const UnpackLimits &limits)
        : m_input(std::move(input))
        , m_limits(limits)
        , m_in(64 * 1024, Qt::Uninitialized)
        , m_out(64 * 1024, Qt::Uninitialized)
    {
        m_started = lzma_stream_decoder(&m_stream, limits.maximumDecoderMemory, LZMA_CONCATENATED) == LZMA_OK;
    }
    ~XzSource() { lzma_end(&m_stream); }
    XzSource(const XzSource &) = delete;
    XzSource &operator=(const XzSource &) = delete;

    bool started() const { return m_started; }
    // Why the stream stopped short, when it was this side's doing.
    const std::optional<QString> &refusal() const { return m_refusal; }

    static la_ssize_t read(struct archive *archive, void *data, const void **buffer)
    {
        auto *self = static_cast<XzSource *>(data);
        const la_ssize_t produced = self->decode();
        if (produced < 0)
            archive_set_error(archive, EIO, "%s", qUtf8Printable(*self->m_refusal));
        *buffer = self->m_out.constData();
        return produced;
    }

private:
    la_ssize_t decode()
    {
        if (m_finished)
            return 0;
        m_stream.next_out = reinterpret_cast<uint8_t *>(m_out.data());
        m_stream.avail_out = size_t(m_out.size());
        while (m_stream.avail_out == size_t(m_out.size())) {
            if (m_stream.avail_in == 0 && !m_inputEnded) {
                const qint64 got = m_input(m_in.data(), m_in.size());
                if (got < 0)
                    return fail(u"The package could not be read."_s);
                m_inputEnded = got == 0;
                m_stream.next_in = reinterpret_cast<const uint8_t *>(m_in.constData());
                m_stream.avail_in = size_t(got);
            }
            const lzma_ret status = lzma_code(&m_stream, m_inputEnded ? LZMA_FINISH : LZMA_RUN);
            if (status == LZMA_STREAM_END) {
                m_finished = true;
                break;
            }
            if (status == LZMA_MEMLIMIT_ERROR)
                return fail(u"The package needs more than %1 MiB of memory to unpack."_s.arg(
                    m_limits.maximumDecoderMemory >> 20));
            if (status != LZMA_OK)
                return fail(u"The package is not a complete xz stream."_s);
        }
        const qint64 produced = m_out.size() - qint64(m_stream.avail_out);
        m_decompressed += produced;
        if (m_decompressed > m_limits.maximumBytes)
            return fail(tooLarge(m_limits));
        return la_ssize_t(produced);
    }

    la_ssize_t fail(const QString &why)
    {
        m_refusal = why;
        return -1;
    }

    Input m_input;
    UnpackLimits m_limits;
    QByteArray m_in;
    QByteArray m_out;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_started = false;
    bool m_inputEnded = false;
    bool m_finished = false;
    qint64 m_decompressed = 0;
    std::optional<QString> m_refusal;
};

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

// The symbolic links written so far, and every place a link's target passes
// through on its way (each judged by its text while no link stood there).
struct Links {
    QSet<QByteArray> written;
    QSet<QByteArray> passedThrough;

    // Whether a link at `entry` pointing to `target` stays inside the top
    // folder. Its text is resolved alone, which is right only while no place
    // it passes through is a link: one that does is refused, and so is a
    // link later put at a place an earlier target passed through. A target
    // may end at a link, which was judged from its own place.
    bool accept(const QList<QByteArray> &entry, const char *target)
    {
        const QByteArray path = entry.join('/');
        if (!target || target[0] == '/' || target[0] == '\0' || passedThrough.contains(path))
            return false;
        QList<QByteArray> parts;
        for (const QByteArray &part : QByteArray(target).split('/')) {
            if (!part.isEmpty() && part != ".")
                parts.append(part);
        }
        QList<QByteArray> place = entry.first(entry.size() - 1);
        QList<QByteArray> passed;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (parts[i] == "..") {
                // The top folder itself is the highest place a link may reach.
                if (place.size() <= 1)
                    return false;
                place.removeLast();
            } else {
                place.append(parts[i]);
            }
            if (i + 1 < parts.size()) {
                const QByteArray through = place.join('/');
                if (written.contains(through))
                    return false;
                passed.append(through);
            }
        }
        for (const QByteArray &through : passed)
            passedThrough.insert(through);
        written.insert(path);
        return true;
    }

    // Whether a hard link to `target` reaches it without passing through a
    // link, and is not itself to a link (which would be moved to another
    // folder, where its text points elsewhere).
    bool acceptHard(const QList<QByteArray> &target) const
    {
        for (qsizetype i = 1; i <= target.size(); ++i) {
            if (written.contains(target.first(i).join('/')))
                return false;
        }
        return true;
    }
};

QByteArray joined(const QByteArray &destination, const QList<QByteArray> &components)
{
    return destination + '/' + components.join('/');
}

QString archiveError(struct archive *archive, const XzSource &source, const QString &fallback)
{
    if (source.refusal())
        return *source.refusal();
    const char *text = archive_error_string(archive);
    return text ? QString::fromLocal8Bit(text) : fallback;
}

// Records an entry and the folders above it below the top folder.
void record(PackageManifest &unpacked, const QList<QByteArray> &components, Kind kind)
{
    for (qsizetype i = 2; i < components.size(); ++i)
        unpacked.entries.insert(QFile::decodeName(components.sliced(1, i - 1).join('/')), Kind::folder);
    if (components.size() > 1)
        unpacked.entries.insert(QFile::decodeName(components.sliced(1).join('/')), kind);
}

std::optional<QString> unpack(XzSource &source, const QString &folder, const UnpackLimits &limits,
    PackageManifest *unpackedOut)
{
    if (!source.started())
        return u"The unpacker could not be started."_s;
    // Resolved first: a link above the destination (a cache folder moved to
    // another disk) is the user's; only links inside the package are judged.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        return u"The folder for the update could not be found."_s;
    const QByteArray destination = QFile::encodeName(resolved);

    Reader reader(archive_read_new(), &archive_read_free);
    Writer disk(archive_write_disk_new(), &archive_write_free);
    if (!reader || !disk)
        return u"The unpacker could not be started."_s;
    // Only what the maker publishes: tar, here already decompressed.
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), &source, nullptr, &XzSource::read, nullptr) != ARCHIVE_OK)
        return archiveError(reader.get(), source, u"The package could not be opened."_s);
    // Names are joined to the destination (so absolute) after our own checks
    // refused absolute ones; libarchive still refuses ".." and writing through
    // any link.
    archive_write_disk_set_options(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    PackageManifest unpacked;
    Links links;
    qint64 entries = 0;
    qint64 apparent = 0;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return archiveError(reader.get(), source, u"The package is damaged."_s);
        if (++entries > limits.maximumEntries)
            return u"The package holds more than %1 entries."_s.arg(limits.maximumEntries);

        const auto components = insideComponents(archive_entry_pathname(entry));
        if (!components)
            return u"The package holds an entry outside its folder."_s;
        const QByteArray path = components->join('/');
        const char *hardlink = archive_entry_hardlink(entry);
        const mode_t type = archive_entry_filetype(entry);
        // The top folder is a folder: a link there would point past it.
        if (components->size() == 1 && (hardlink || type != AE_IFDIR))
            return type == AE_IFLNK || hardlink ? linkOutside : u"The package holds an entry outside its folder."_s;
        if (hardlink) {
            const auto target = insideComponents(hardlink);
            if (!target || !links.acceptHard(*target))
                return linkOutside;
            archive_entry_set_hardlink(entry, joined(destination, *target).constData());
        } else if (type == AE_IFLNK) {
            if (!links.accept(*components, archive_entry_symlink(entry)))
                return linkOutside;
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return u"The package holds a device, FIFO or socket."_s;
        }
        const bool isLink = !hardlink && type == AE_IFLNK;
        if (!isLink)
            links.written.remove(path);

        // Every member counts with its apparent size: a sparse one's holes and
        // a hard link's body too.
        const qint64 declared = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        if (declared < 0 || declared > limits.maximumBytes - apparent)
            return tooLarge(limits);
        apparent += declared;
        const bool writesData = !hardlink && type == AE_IFREG;
        // A hard link's body is read and dropped: written, it would replace
        // the content of the file it links to.
        if (!writesData)
            archive_entry_set_size(entry, 0);

        // No set-user or set-group bits, nothing writable by others; folders
        // stay writable by us so their content can be written and removed.
        const mode_t permissions = archive_entry_perm(entry) & 0755;
        archive_entry_set_perm(entry, type == AE_IFDIR && !hardlink ? (permissions | 0700) : permissions);
        archive_entry_set_pathname(entry, joined(destination, *components).constData());

        if (archive_write_header(disk.get(), entry) < ARCHIVE_WARN)
            return archiveError(disk.get(), source, u"An entry of the package could not be written."_s);
        for (;;) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read < ARCHIVE_WARN)
                return archiveError(reader.get(), source, u"The package is damaged."_s);
            if (!writesData)
                continue;
            if (offset < 0 || qint64(size) > declared || offset > declared - qint64(size))
                return u"The package is damaged."_s;
            if (archive_write_data_block(disk.get(), block, size, offset) < ARCHIVE_WARN)
                return archiveError(disk.get(), source, u"An entry of the package could not be written."_s);
        }
        if (archive_write_finish_entry(disk.get()) < ARCHIVE_WARN)
            return archiveError(disk.get(), source, u"An entry of the package could not be written."_s);
        record(unpacked, *components, isLink ? Kind::link : (type == AE_IFDIR && !hardlink ? Kind::folder : Kind::file));
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        return archiveError(disk.get(), source, u"The package could not be written."_s);
    if (entries == 0)
        return u"The package is empty."_s;
    if (unpackedOut)
        *unpackedOut = std::move(unpacked);
    return std::nullopt;
}

} // namespace

std::optional<QString> unpackFile(
    const QString &archive, const QString &destination, const UnpackLimits &limits, PackageManifest *unpacked)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return u"The package could not be opened."_s;
    XzSource source([&file](char *buffer, qint64 size) { return file.read(buffer, size); }, limits);
    return unpack(source, destination, limits, unpacked);
}

std::optional<QString> unpackBytes(
    QByteArrayView archive, const QString &destination, const UnpackLimits &limits, PackageManifest *unpacked)
{
    qsizetype position = 0;
    XzSource source(
        [archive, &position](char *buffer, qint64 size) {
            const qsizetype taken = std::min(qsizetype(size), archive.size() - position);
            std::copy_n(archive.data() + position, taken, buffer);
            position += taken;
            return qint64(taken);
        },
        limits);
    return unpack(source, destination, limits, unpacked);
}

} // namespace sleevebox::PackageUnpacker
