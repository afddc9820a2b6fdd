/*
 * Turns the list of paths a package installed into JSON and back, and compares or clears a folder
 * on disk against it. Bytes come in through read, which checks the file and hands them to parse;
 * they go out through toJson, which write puts into a newly created file. Paths that passed parse
 * are relative and free of "..", which firstStranger and removeFrom build on; entries inserted
 * directly skip that check. Kinds are judged without following links, so a link to a folder counts
 * as a link.
 */
#include "updater/package_manifest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sleevebox {

using namespace Qt::StringLiterals;
using EntryKind = PackageManifest::Kind;

const QString PackageManifest::relativePath = u"share/sleevebox/manifest.json"_s;

namespace {

// Shared by toJson and parse so both use the same keys. A kind missing here would be left out of
// the JSON without an error.
constexpr std::pair<EntryKind, QLatin1StringView> kindKeys[] = {
    { EntryKind::folder, "folders"_L1 },
    { EntryKind::file, "files"_L1 },
    { EntryKind::link, "links"_L1 },
};

bool isRelativeInside(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(QChar(0)))
        return false;
    // Empty parts are kept by the split, so "a//b" and "a/" are refused, while "a/..b" passes.
    for (const QStringView part : QStringView(path).split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            return false;
    }
    return true;
}

std::optional<EntryKind> kindOf(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return EntryKind::folder;
    if (S_ISREG(status.st_mode))
        return EntryKind::file;
    if (S_ISLNK(status.st_mode))
        return EntryKind::link;
    // A FIFO, socket or device equals no named kind: firstStranger reports it and removeFrom
    // leaves it.
    return std::nullopt;
}

// A file descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value)
        : fd(value)
    {
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The folder holding `path` inside `root`, opened component by component
// without following any link; -1 when one is missing or not a real folder.
int openParent(int root, const QList<QByteArray> &components)
{
    // Duplicated because the loop closes each folder it leaves, and the caller still needs its
    // root. For "share/sleevebox/x" this opens "share", then "sleevebox"; for "x" the duplicate
    // itself is returned.
    int current = ::dup(root);
    for (qsizetype i = 0; current >= 0 && i + 1 < components.size(); ++i) {
        const int next
            = ::openat(current, components[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    return current;
}

} // namespace

QByteArray PackageManifest::toJson() const
{
    QJsonObject object;
    for (const auto &[kind, key] : kindKeys) {
        QJsonArray paths;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.value() == kind)
                paths.append(it.key());
        }
        // A kind without entries still gets an empty array, since parse refuses a missing key.
        object.insert(key, paths);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PackageManifest> PackageManifest::parse(QByteArrayView json)
{
    if (json.size() > maximumBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    PackageManifest manifest;
    for (const auto &[kind, key] : kindKeys) {
        const QJsonValue paths = object.value(key);
        if (!paths.isArray())
            return std::nullopt;
        for (const QJsonValue &path : paths.toArray()) {
            // A path listed twice, even under two kinds, refuses the whole manifest; the map could
            // hold only one of them.
            if (!path.isString() || !isRelativeInside(path.toString()) || manifest.entries.contains(path.toString()))
                return std::nullopt;
            manifest.entries.insert(path.toString(), kind);
        }
    }
    return manifest;
}

std::optional<PackageManifest> PackageManifest::read(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + u'/' + relativePath);
    // A regular file of bounded size, opened without following a link.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat status { };
    // Checked on the open descriptor, so the answer is about the very file being read. QFile
    // closes it only after a successful open; until then it is closed by hand.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // The extra byte lets parse refuse a file that grew after the size check, rather than see it
    // cut off.
    return parse(file.read(maximumBytes + 1));
}

bool PackageManifest::write(const QString &folder) const
{
    const QString path = folder + u'/' + relativePath;
    struct stat status { };
    const QByteArray encoded = QFile::encodeName(path);
    // Removes a link itself, not its target; a folder in the way is a failure.
    if (::lstat(encoded.constData(), &status) == 0 && (S_ISDIR(status.st_mode) || !QFile::remove(path)))
        return false;
    QFile file(path);
    const QByteArray json = toJson();
    // NewOnly fails if something has appeared at the path since the removal.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(json) == json.size() && file.flush();
}

std::optional<QString> PackageManifest::firstStranger(const QString &folder) const
{
    const QDir root(folder);
    // Hidden and System bring in dot files, broken links and special files, which would otherwise
    // go unreported.
    QDirIterator it(
        folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        struct stat status { };
        const auto named = entries.constFind(relative);
        if (named == entries.cend() || ::lstat(QFile::encodeName(path).constData(), &status) != 0
            || kindOf(status) != named.value())
            return relative;
    }
    return std::nullopt;
}

void PackageManifest::removeFrom(const QString &folder) const
{
    const Descriptor root(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.fd < 0)
        return;
    // Files and links first, then folders, deepest first.
    QList<std::pair<QString, EntryKind>> order;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        order.append({ it.key(), it.value() });
    const auto depth = [](const QString &path) { return path.count(u'/'); };
    // For folders "a" and "a/b" and file "a/b/c" the order is "a/b/c", "a/b", "a", so each folder
    // is emptied of named things before its turn.
    std::stable_sort(order.begin(), order.end(), [&depth](const auto &a, const auto &b) {
        const bool aFolder = a.second == EntryKind::folder;
        const bool bFolder = b.second == EntryKind::folder;
        if (aFolder != bFolder)
            return bFolder;
        return aFolder && depth(a.first) > depth(b.first);
    });
    for (const auto &[path, kind] : order) {
        const QList<QByteArray> components = QFile::encodeName(path).split('/');
        const Descriptor parent(openParent(root.fd, components));
        if (parent.fd < 0)
            continue;
        const QByteArray &name = components.last();
        struct stat status { };
        // Checked again just before removal, so a path that changed kind is skipped. A folder
        // still holding something fails to be removed and stays.
        if (::fstatat(parent.fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 || kindOf(status) != kind)
            continue;
        ::unlinkat(parent.fd, name.constData(), kind == EntryKind::folder ? AT_REMOVEDIR : 0);
    }
}

} // namespace sleevebox
