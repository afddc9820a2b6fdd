#include "updater/self_updater.h"

#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/remote/cancellation.h"
#include "core/remote/http_transport.h"
#include "platform/update_signature.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>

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

// A real folder, not a link to one (which the removal would follow).
bool isOwnFolder(const QString &path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::getuid();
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
    if (auto refused = PackageUnpacker::unpackFile(package.fileName(), unpacked, installation.limits))
        return error(Kind::unpack, *refused);

    const QString folder = newFolder(workFolder);
    const QFileInfo binary(folder + u"/bin/sleevebox"_s);
    if (!binary.isFile() || binary.isSymLink() || !binary.isExecutable())
        return error(Kind::notFound);
    const auto product = readProductFile(folder);
    if (!product || product->identifier != identifier || product->version != update.version)
        return error(Kind::wrongApp);

    QFile script(workFolder + u"/swap.sh"_s);
    if (!script.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || script.write(swapScript(installation.waitForProcess).toUtf8()) < 0 || !script.flush())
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
    if (folder.isEmpty())
        return error(Kind::readOnlyLocation, u"not an installed package"_s);
    const auto product = readProductFile(folder);
    if (!product || product->identifier != identifier)
        return error(Kind::readOnlyLocation, u"not an installed package"_s);
    if (!isWritable(folder) || !isWritable(QFileInfo(folder).absolutePath()))
        return error(Kind::readOnlyLocation, u"not writable"_s);
    const auto owned = installation.ownedByPackage ? installation.ownedByPackage : dpkgOwns;
    if (owned(folder))
        return error(Kind::readOnlyLocation, u"owned by a system package"_s);
    return std::nullopt;
}

QString swapScript(qint64 waitForProcess)
{
    // One command a line, each step safe to stop after: the installed folder
    // is removed only once renamed to ".bak" and the copy beside it is whole;
    // "mv -T" never moves a folder into one that is in the way.
    return u"#!/bin/sh\n"
           "update_root=\"$(dirname \"$(dirname \"$1\")\")\"\n"
           "while kill -0 "_s
        + QString::number(waitForProcess)
        + u" 2>/dev/null; do sleep 0.2; done\n"
          "[ -d \"$2\" ] || [ ! -d \"$2.bak\" ] || mv -T \"$2.bak\" \"$2\"\n"
          "rm -rf \"$2.new\"\n"
          "if cp -a \"$1\" \"$2.new\" && rm -rf \"$2.bak\" && mv -T \"$2\" \"$2.bak\"; then\n"
          "  if mv -T \"$2.new\" \"$2\"; then\n"
          "    rm -rf \"$2.bak\"\n"
          "  else\n"
          "    mv -T \"$2.bak\" \"$2\"\n"
          "  fi\n"
          "fi\n"
          "rm -rf \"$2.new\" \"$update_root\"\n"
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
    if (!folder.isEmpty() && !QFileInfo::exists(folder) && isOwnFolder(folder + u".bak"_s))
        QDir().rename(folder + u".bak"_s, folder);
    if (!folder.isEmpty() && readProductFile(folder)) {
        for (const QString &left : QStringList { folder + u".bak"_s, folder + u".new"_s }) {
            if (isOwnFolder(left))
                QDir(left).removeRecursively();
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
