#include "updater/self_updater.h"

#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/remote/cancellation.h"
#include "core/remote/http_transport.h"
#include "platform/update_signature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace sleevebox {

using namespace Qt::StringLiterals;
using Kind = SelfUpdateError::Kind;

QString SelfUpdateError::description() const
{
    switch (kind) {
    case Kind::download:
        return u"The update could not be downloaded."_s;
    case Kind::checksum:
        return u"The downloaded update did not match its published checksum."_s;
    case Kind::unpack:
        return u"The downloaded update could not be opened."_s;
    case Kind::notFound:
        return u"The downloaded package did not contain the app."_s;
    case Kind::badSignature:
        return u"The update was not signed by ZQ8 Digital."_s;
    case Kind::wrongApp:
        return u"The downloaded update is for a different app or version."_s;
    case Kind::readOnlyLocation:
        return u"Sleevebox cannot update itself where it is installed. Update it with your system's package manager."_s;
    case Kind::other:
        break;
    }
    return detail;
}

SelfUpdateInstallation SelfUpdateInstallation::running(const QByteArray &publicKey)
{
    SelfUpdateInstallation installation;
    const QFileInfo binary(QCoreApplication::applicationFilePath());
    // Only "<folder>/bin/sleevebox" is a folder the swap may replace.
    if (binary.dir().dirName() == u"bin")
        installation.folder = QFileInfo(binary.absolutePath()).absolutePath();
    installation.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    installation.waitForProcess = QCoreApplication::applicationPid();
    installation.publicKey = publicKey;
    return installation;
}

namespace SelfUpdater {

namespace {

constexpr qint64 maximumProductFileBytes = 64 * 1024;

SelfUpdateError error(Kind kind, const QString &detail = {})
{
    return SelfUpdateError { kind, detail };
}

// A real folder, not a link to one (which a removal would follow).
bool isRealFolder(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A real folder of this user's.
bool isOwnFolder(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::getuid();
}

// Whether `folder` holds the swap's marker as a plain file.
bool isMarked(const QString &folder)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(folder + u'/' + leftoverMarker).constData(), &status) == 0
        && S_ISREG(status.st_mode);
}

// Removes the empty folders below `folder`, deepest first, never through a link.
void removeEmptyFolders(const QString &folder)
{
    QStringList folders;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    std::stable_sort(folders.begin(), folders.end(),
        [](const QString &a, const QString &b) { return a.count(u'/') > b.count(u'/'); });
    for (const QString &path : folders)
        QDir().rmdir(path);
}

// A path for the shell inside single quotes.
QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(u"'"_s, u"'\\''"_s);
    return u'\'' + quoted + u'\'';
}

bool isWritable(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

bool dpkgOwns(const QString &path)
{
    QProcess dpkg;
    dpkg.start(u"dpkg"_s, { u"-S"_s, path });
    if (!dpkg.waitForFinished(30000)) {
        dpkg.kill();
        dpkg.waitForFinished();
        return false;
    }
    return dpkg.exitStatus() == QProcess::NormalExit && dpkg.exitCode() == 0;
}

QString newFolder(const QString &workFolder)
{
    return workFolder + u"/unpacked/"_s + PackageUnpacker::topFolder;
}

// The checks of the downloaded package on a worker: its signature over the
// file's bytes (mapped, not read into memory), what it unpacks to, and the
// script that swaps it in. The work folder's path on success.
std::optional<SelfUpdateError> checkAndUnpack(const QString &workFolder, const UpdateInfo &update,
    const SelfUpdateInstallation &installation, const QByteArray &signature)
{
    QFile package(workFolder + u"/package.tar.xz"_s);
    if (!package.open(QIODevice::ReadOnly))
        return error(Kind::other, package.errorString());
    const qint64 size = package.size();
    uchar *bytes = size > 0 ? package.map(0, size) : nullptr;
    if (!bytes)
        return error(Kind::other, package.errorString());
    const bool signedByMaker = UpdateSignature::verify(
        QByteArrayView(reinterpret_cast<const char *>(bytes), size), signature, installation.publicKey);
    package.unmap(bytes);
    if (!signedByMaker)
        return error(Kind::badSignature);

    const QString unpacked = workFolder + u"/unpacked"_s;
    if (!QDir().mkdir(unpacked))
        return error(Kind::other, u"The folder for the update could not be made."_s);
    PackageManifest manifest;
    if (auto refused = PackageUnpacker::unpackFile(package.fileName(), unpacked, installation.limits, &manifest))
        return error(Kind::unpack, *refused);

    const QString folder = newFolder(workFolder);
    const QFileInfo binary(folder + u"/bin/sleevebox"_s);
    if (!binary.isFile() || binary.isSymLink() || !binary.isExecutable())
        return error(Kind::notFound);
    const auto product = readProductFile(folder);
    if (!product || product->identifier != identifier || product->version != update.version)
        return error(Kind::wrongApp);
    // The record of what this package installs, so a later update can prove
    // the folder its own; it replaces any the package carries.
    using Entry = PackageManifest::Kind;
    if (manifest.entries.value(u"share"_s) != Entry::folder
        || manifest.entries.value(u"share/sleevebox"_s) != Entry::folder
        || manifest.entries.value(PackageManifest::relativePath, Entry::file) != Entry::file)
        return error(Kind::notFound, u"no folder for the manifest"_s);
    manifest.entries.insert(PackageManifest::relativePath, Entry::file);
    if (!manifest.write(folder))
        return error(Kind::other, u"The record of the update could not be written."_s);
    // What the swap may remove of the installed copy: what its own package installed.
    const auto installed = PackageManifest::read(installation.folder);
    if (!installed)
        return error(Kind::readOnlyLocation, u"no manifest"_s);

    QFile script(workFolder + u"/swap.sh"_s);
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || script.write(swapScript(installation.waitForProcess, *installed).toUtf8()) < 0 || !script.flush())
        return error(Kind::other, script.errorString());
    return std::nullopt;
}

// One install in flight: the package file as it streams and its digest.
struct Download {
    QString workFolder;
    QFile file;
    QCryptographicHash digest { QCryptographicHash::Sha256 };
    std::optional<QString> writeError;
};

void removeInBackground(const QString &folder)
{
    if (!folder.isEmpty())
        QThreadPool::globalInstance()->start([folder] { QDir(folder).removeRecursively(); });
}

} // namespace

std::optional<ProductFile> readProductFile(const QString &folder)
{
    const QString path = folder + u"/share/sleevebox/product.json"_s;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > maximumProductFileBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(maximumProductFileBytes + 1));
    const QJsonValue id = document.object().value(u"identifier"_s);
    const QJsonValue version = document.object().value(u"version"_s);
    if (!document.isObject() || !id.isString() || !version.isString())
        return std::nullopt;
    return ProductFile { id.toString(), version.toString() };
}

std::optional<SelfUpdateError> checkLocation(const SelfUpdateInstallation &installation)
{
    const QString folder = installation.folder;
    if (folder.isEmpty() || !isRealFolder(folder))
        return error(Kind::readOnlyLocation, u"not an installed package"_s);
    const auto product = readProductFile(folder);
    if (!product || product->identifier != identifier)
        return error(Kind::readOnlyLocation, u"not an installed package"_s);
    // Only a folder that is the package's own is replaced whole: one holding
    // anything else (a prefix such as ~/.local that a package was unpacked
    // into) is updated by the user.
    const auto manifest = PackageManifest::read(folder);
    if (!manifest)
        return error(Kind::readOnlyLocation, u"no manifest of its package"_s);
    if (const auto stranger = manifest->firstStranger(folder))
        return error(Kind::readOnlyLocation, u"holds what its package did not install: "_s + *stranger);
    if (!isWritable(folder) || !isWritable(QFileInfo(folder).absolutePath()))
        return error(Kind::readOnlyLocation, u"not writable"_s);
    const auto owned = installation.ownedByPackage ? installation.ownedByPackage : dpkgOwns;
    if (owned(folder))
        return error(Kind::readOnlyLocation, u"owned by a system package"_s);
    return std::nullopt;
}

QString swapScript(qint64 waitForProcess, const PackageManifest &installed)
{
    // What the old package installed, files and links first (its manifest
    // last, so that a stop leaves it while anything it names is left), then
    // folders deepest first, a bounded number to a command.
    QStringList files;
    QList<std::pair<qsizetype, QString>> folders;
    for (auto it = installed.entries.cbegin(); it != installed.entries.cend(); ++it) {
        const QString path = u"\"$2.bak/\""_s + shellQuoted(it.key());
        if (it.value() == PackageManifest::Kind::folder)
            folders.append({ it.key().count(u'/'), path });
        else if (it.key() != PackageManifest::relativePath)
            files.append(path);
    }
    files.append(u"\"$2.bak/\""_s + shellQuoted(PackageManifest::relativePath));
    std::stable_sort(folders.begin(), folders.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    // Each command runs only when the one before it succeeded: the marker
    // goes only once the backup holds nothing else.
    QString removal;
    constexpr qsizetype perCommand = 200;
    for (qsizetype i = 0; i < files.size(); i += perCommand)
        removal += u"      rm -f -- "_s + files.mid(i, perCommand).join(u' ') + u" &&\n"_s;
    for (qsizetype i = 0; i < folders.size(); i += perCommand) {
        QStringList paths;
        for (const auto &folder : folders.mid(i, perCommand))
            paths.append(folder.second);
        removal += u"      rmdir -- "_s + paths.join(u' ') + u" 2>/dev/null &&\n"_s;
    }

    // One command a line, each step safe to stop after: the installed folder
    // is renamed to ".bak" only once the copy beside it is whole; "mv -T"
    // never moves a folder into one that is in the way. Only what the swap
    // made and marked, or what the old package installed, is removed.
    return u"#!/bin/sh\n"
           "update_root=\"$(dirname \"$(dirname \"$1\")\")\"\n"
           "marker="_s
        + leftoverMarker + u"\nwhile kill -0 "_s + QString::number(waitForProcess)
        + u" 2>/dev/null; do sleep 0.2; done\n"
          "if [ ! -d \"$2\" ] && [ -d \"$2.bak\" ] && mv -T \"$2.bak\" \"$2\"; then\n"
          "  rm -f \"$2/$marker\"\n"
          "fi\n"
          "if [ ! -e \"$2.bak\" ] && mkdir \"$2.new\"; then\n"
          "  : > \"$2.new/$marker\"\n"
          "  if cp -a \"$1/.\" \"$2.new\" && mv -T \"$2\" \"$2.bak\"; then\n"
          "    : > \"$2.bak/$marker\"\n"
          "    if mv -T \"$2.new\" \"$2\"; then\n"
          "      rm -f \"$2/$marker\"\n"_s
        + removal
        + u"      rm -f \"$2.bak/$marker\" &&\n"
          "      rmdir \"$2.bak\"\n"
          "    else\n"
          "      mv -T \"$2.bak\" \"$2\"\n"
          "      rm -f \"$2/$marker\"\n"
          "    fi\n"
          "  fi\n"
          "  rm -rf \"$2.new\"\n"
          "fi\n"
          "rm -rf \"$update_root\"\n"
          "exec \"$2/bin/sleevebox\""_s;
}

void install(const UpdateInfo &update, const SelfUpdateInstallation &installation, HttpTransport &transport,
    QObject *context, std::function<void(std::optional<SelfUpdateError>)> done)
{
    using Prepared = Result<QString, SelfUpdateError>;
    auto finish = std::make_shared<std::function<void(std::optional<SelfUpdateError>)>>(std::move(done));
    auto failed = [finish](const QString &message) { (*finish)(error(Kind::other, message)); };

    // First on a worker: the location (dpkg may take a moment) and the private folder.
    QFuture<Prepared> prepared = QtConcurrent::run([installation]() -> Prepared {
        if (auto refused = checkLocation(installation))
            return *refused;
        // Private to this user and unguessable, so nothing can be planted in it.
        if (!QDir().mkpath(installation.cacheFolder))
            return error(Kind::other, u"The cache folder could not be made."_s);
        QByteArray pattern = QFile::encodeName(installation.cacheFolder + u'/' + workFolderPrefix) + "XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return error(Kind::other, u"The folder for the update could not be made."_s);
        return QFile::decodeName(pattern);
    });

    deliverToMainThread(
        prepared, context,
        [update, installation, &transport, context, finish, failed](Prepared made) {
            if (!made) {
                (*finish)(made.error());
                return;
            }
            auto download = std::make_shared<Download>();
            download->workFolder = *made;
            // On any failure nothing is kept of the package.
            auto fail = [finish, download](SelfUpdateError refused) {
                download->file.close();
                removeInBackground(download->workFolder);
                (*finish)(refused);
            };
            download->file.setFileName(download->workFolder + u"/package.tar.xz"_s);
            if (!download->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                fail(error(Kind::other, download->file.errorString()));
                return;
            }
            HttpRequest request;
            request.url = update.downloadURL;
            // The signed size is the cap: a longer body is refused as it streams.
            request.bodyLimit = std::min(update.size, UpdateFeed::maximumPackageBytes);
            request.setHeader("User-Agent", Product::userAgent().toUtf8());
            QPointer<QObject> guard(context);
            transport.stream(
                request, Cancellation(),
                [download](QByteArrayView piece) {
                    if (download->file.write(piece.data(), piece.size()) != piece.size()) {
                        download->writeError = download->file.errorString();
                        return false;
                    }
                    download->digest.addData(piece);
                    return true;
                },
                [update, installation, &transport, guard, download, fail, finish, failed](HttpOutcome outcome) {
                    if (!guard)
                        return;
                    download->file.close();
                    if (download->writeError) {
                        fail(error(Kind::other, *download->writeError));
                        return;
                    }
                    if (const auto *lost = std::get_if<HttpLoadingError>(&outcome)) {
                        fail(lost->code == HttpLoadingError::Code::responseTooLarge
                                ? error(Kind::checksum, u"larger than its signed size"_s)
                                : error(Kind::other, lost->message));
                        return;
                    }
                    if (std::get<HttpResponse>(outcome).status != 200) {
                        fail(error(Kind::download));
                        return;
                    }
                    if (download->file.size() != update.size
                        || QString::fromLatin1(download->digest.result().toHex()) != update.sha256.toLower()) {
                        fail(error(Kind::checksum));
                        return;
                    }
                    HttpRequest request;
                    request.url = UpdateFeed::signatureAddress(update.downloadURL);
                    request.bodyLimit = UpdateSignature::signatureBytes + 1;
                    transport.send(request, Cancellation(),
                        [update, installation, guard, download, fail, finish, failed](HttpOutcome outcome) {
                            if (!guard)
                                return;
                            const auto *response = std::get_if<HttpResponse>(&outcome);
                            if (!response) {
                                const auto &lost = std::get<HttpLoadingError>(outcome);
                                fail(lost.code == HttpLoadingError::Code::responseTooLarge
                                        ? error(Kind::badSignature)
                                        : error(Kind::other, lost.message));
                                return;
                            }
                            if (response->status != 200) {
                                fail(error(Kind::badSignature, u"no signature"_s));
                                return;
                            }
                            const QString workFolder = download->workFolder;
                            const QByteArray signature = response->body;
                            QFuture<std::optional<SelfUpdateError>> checked
                                = QtConcurrent::run([workFolder, update, installation, signature] {
                                      return checkAndUnpack(workFolder, update, installation, signature);
                                  });
                            deliverToMainThread(
                                checked, guard.data(),
                                [workFolder, installation, fail, finish](std::optional<SelfUpdateError> refused) {
                                    if (refused) {
                                        fail(*refused);
                                        return;
                                    }
                                    if (!QProcess::startDetached(u"/bin/sh"_s,
                                            { workFolder + u"/swap.sh"_s, newFolder(workFolder),
                                                installation.folder })) {
                                        fail(error(Kind::other, u"The update could not be started."_s));
                                        return;
                                    }
                                    (*finish)(std::nullopt);
                                },
                                failed);
                        });
                });
        },
        failed);
}

void removeLeftovers(const SelfUpdateInstallation &installation)
{
    const QString folder = installation.folder;
    const QString backup = folder + u".bak"_s;
    const QString copy = folder + u".new"_s;
    // A swap stopped between its renames: the installed copy is put back.
    if (!folder.isEmpty() && !QFileInfo::exists(folder) && isOwnFolder(backup))
        QDir().rename(backup, folder);
    if (!folder.isEmpty() && readProductFile(folder)) {
        if (isMarked(folder))
            QFile::remove(folder + u'/' + leftoverMarker);
        // The swap's ".new" holds only what it copied from the package; of
        // its ".bak", only what the old package installed goes. An unmarked
        // one goes only when empty (a swap stopped as it made it), as rmdir does.
        if (isOwnFolder(copy)) {
            if (isMarked(copy))
                QDir(copy).removeRecursively();
            else
                QDir().rmdir(copy);
        }
        if (isOwnFolder(backup)) {
            if (isMarked(backup)) {
                if (const auto manifest = PackageManifest::read(backup))
                    manifest->removeFrom(backup);
                // A swap stopped after the manifest went leaves only folders.
                removeEmptyFolders(backup);
                if (QDir(backup).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                    == QStringList { leftoverMarker })
                    QFile::remove(backup + u'/' + leftoverMarker);
            }
            QDir().rmdir(backup);
        }
    }
    const QDir cache(installation.cacheFolder);
    if (installation.cacheFolder.isEmpty())
        return;
    for (const QString &name :
        cache.entryList({ workFolderPrefix + u'*' }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (isOwnFolder(cache.filePath(name)))
            QDir(cache.filePath(name)).removeRecursively();
    }
}

} // namespace SelfUpdater

} // namespace sleevebox
