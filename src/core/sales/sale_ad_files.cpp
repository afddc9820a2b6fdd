/*
 * Builds an advertisement folder under a temporary name and publishes it with one rename. The
 * advertisement is validated before anything touches the disk; then each copy gets its folder, its
 * two texts and its chosen photos, and the texts for the whole sale come last. A failing step
 * returns at once, and the staging guard clears what was built. Cancellation is looked at before
 * each copy, before each chosen photo and once more before the rename.
 */
#include "core/sales/sale_ad_files.h"

#include "core/covers/cover_image.h"
#include "core/store/atomic_file.h"
#include "core/values/text.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace sleevebox {

QString SaleAdExportError::message() const
{
    switch (kind) {
    case Kind::advertisement:
        // The kind doesn't guarantee that the matching optional is set, so this case and the file
        // case each have a fallback text.
        return failure ? errorDescription(*failure) : errorDescription(SaleAdError::invalidSelection);
    case Kind::exists:
        return QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be saved because an item with that name already "
                              "exists.")
            .arg(QFileInfo(target).fileName());
    case Kind::cancelled:
        return QStringLiteral("The export was cancelled.");
    case Kind::file:
        break;
    }
    return fileError ? fileError->message() : QStringLiteral("The advertisement folder could not be written.");
}

namespace SaleAdFiles {

namespace {

SaleAdExportError fileFailure(const FileError &error)
{
    SaleAdExportError result;
    result.kind = SaleAdExportError::Kind::file;
    result.fileError = error;
    return result;
}

SaleAdExportError adFailure(const SaleAdFailure &failure)
{
    SaleAdExportError result;
    result.kind = SaleAdExportError::Kind::advertisement;
    result.failure = failure;
    return result;
}

SaleAdExportError cancelled()
{
    SaleAdExportError result;
    result.kind = SaleAdExportError::Kind::cancelled;
    return result;
}

// One level, no intermediate folders: a missing parent is an error.
std::optional<FileError> makeFolder(const QString &path)
{
    // mkdir() fails with EEXIST when something is already there, so success means this call made
    // the folder. The umask narrows 0777.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        return FileError::fromErrno(errno, path);
    return std::nullopt;
}

std::optional<FileError> writeText(const QString &path, const QString &text)
{
    return AtomicFile::write(path, text.toUtf8());
}

// Removes the staging folder on every way out; a failure to remove is ignored.
struct StagingGuard {
    QString path;
    ~StagingGuard()
    {
        // The check matters: a QDir with an empty path stands for the current directory, which
        // must not be removed.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

} // namespace

// The check and the move are one step in the kernel, so nothing can appear at `to` in between; an
// item there gives EEXIST, reported against `to`.
std::optional<FileError> moveWithoutReplacing(const QString &from, const QString &to)
{
    // Plain rename() would replace an empty folder made there meanwhile.
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
            RENAME_NOREPLACE)
        != 0)
        return FileError::fromErrno(errno, to);
    return std::nullopt;
}

std::optional<QByteArray> reencodedPhoto(const QByteArray &data)
{
    auto prepared = ImagePreparation { maximumPhotoPixels, photoQuality }.prepare(data);
    if (!prepared.ok())
        return std::nullopt;
    return std::move(prepared).value();
}

std::optional<SaleAdExportError> exportFolder(const SaleAdvertisement &advertisement,
    const SaleAdTemplate &adTemplate, const SaleAdPhotoChoice &photos, const QString &target, std::stop_token stop)
{
    if (auto failure = advertisement.validate(adTemplate, photos))
        return adFailure(*failure);
    struct stat info;
    // lstat() doesn't follow links, so a link whose destination is gone also counts as existing. A
    // failing lstat() lets the export go on; a missing parent then shows up when the staging
    // folder is made.
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0) {
        SaleAdExportError error;
        error.kind = SaleAdExportError::Kind::exists;
        error.target = target;
        return error;
    }
    const QString parent = QFileInfo(target).absolutePath();
    // The staging folder shares the target's parent because a rename can't cross file systems.
    const QString staging
        = parent + QStringLiteral("/.sleevebox-sale-") + Text::uuidString(QUuid::createUuid());
    if (auto error = makeFolder(staging))
        return fileFailure(*error);
    // Set up only after the folder was made, so the guard can't remove a folder this call didn't
    // create.
    StagingGuard guard { staging };

    for (const RecordItem &record : advertisement.records()) {
        if (stop.stop_requested())
            return cancelled();
        const QString folder = staging + QLatin1Char('/') + Text::uuidString(record.id());
        if (auto error = makeFolder(folder))
            return fileFailure(*error);
        const QSet<QUuid> chosen = photos.value(record.id());
        const std::optional<SaleAdvertisement> single = SaleAdvertisement::make({ record });
        if (!single)
            return adFailure(SaleAdError::invalidSelection);
        for (const bool markdown : { false, true }) {
            SaleAdvertisement::Rendered text = single->renderCopy(record, adTemplate, markdown, chosen);
            if (!text.ok())
                return adFailure(text.error());
            const QString name = markdown ? QStringLiteral("Advertisement.md") : QStringLiteral("Advertisement.txt");
            if (auto error = writeText(folder + QLatin1Char('/') + name, text.value()))
                return fileFailure(*error);
        }
        if (chosen.isEmpty())
            continue;
        const QString photoFolder = folder + QStringLiteral("/photos");
        if (auto error = makeFolder(photoFolder))
            return fileFailure(*error);
        for (const RecordPhoto &photo : record.photos()) {
            if (!chosen.contains(photo.id))
                continue;
            if (stop.stop_requested())
                return cancelled();
            const std::optional<QByteArray> jpeg = reencodedPhoto(photo.data);
            if (!jpeg)
                return adFailure(SaleAdError::invalidPhoto);
            const QString path = photoFolder + QLatin1Char('/') + Text::uuidString(photo.id) + QStringLiteral(".jpg");
            if (AtomicFile::write(path, *jpeg))
                return adFailure(SaleAdError::invalidPhoto);
        }
    }
    for (const bool markdown : { false, true }) {
        SaleAdvertisement::Rendered text = advertisement.render(adTemplate, markdown, photos);
        if (!text.ok())
            return adFailure(text.error());
        const QString name = markdown ? QStringLiteral("Sale-list.md") : QStringLiteral("Sale-list.txt");
        if (auto error = writeText(staging + QLatin1Char('/') + name, text.value()))
            return fileFailure(*error);
    }
    // The last point at which a cancel counts: once the rename is done, the export is reported as
    // a success.
    if (stop.stop_requested())
        return cancelled();
    // Something created at the target since the first check makes this fail as a file error, not
    // as Kind::exists.
    if (auto error = moveWithoutReplacing(staging, target))
        return fileFailure(*error);
    // After the move nothing is left at the staging path. Clearing it only now lets the guard
    // still remove the folder when the move fails.
    guard.path.clear();
    return std::nullopt;
}

} // namespace SaleAdFiles

} // namespace sleevebox
