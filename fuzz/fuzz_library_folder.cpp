// The library as it lies on disk: the library file, an image blob beside it,
// a snapshot with its artwork, read the way start-up and recovery read them.
// Input: parts separated by the line "--8<--":
//   0 the library file, 1 a blob, 2 the blob's file name (else its SHA-256),
//   3 a snapshot file, 4 a blob in the snapshots' artwork folder.
// Any files load or fail with an error; a library that loads is valid, and a
// snapshot that reads is valid. The library file read as a backup (a copy of
// it restored) is valid or fails; left without its missing images it never
// fails for them.
#include "core/backup/collection_backup.h"
#include "core/library/library_document.h"
#include "core/store/library_assets.h"
#include "core/store/library_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A blob's file name: 64 lower-case hexadecimal digits (anything else would
// leave the folder), or the digest of its bytes.
QString blobName(const QByteArray &named, const QByteArray &bytes)
{
    const QString name = QString::fromLatin1(named.trimmed());
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(name).hasMatch() ? name : LibraryAssets::digestOf(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir root;
    if (!root.isValid())
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts = bytes.split('\n');
    // Rejoin lines into the parts between markers.
    QList<QByteArray> files { QByteArray() };
    bool first = true;
    for (const QByteArray &line : parts) {
        if (line == "--8<--") {
            files.append(QByteArray());
            first = true;
            continue;
        }
        if (!first)
            files.last() += '\n';
        files.last() += line;
        first = false;
    }
    while (files.size() < 5)
        files.append(QByteArray());

    QDir(root.path() + QStringLiteral("/run")).removeRecursively();
    const QString folder = root.path() + QStringLiteral("/run");
    const QString library = folder + QStringLiteral("/collection.json");
    if (!files[0].isEmpty())
        put(library, files[0]);
    if (!files[1].isEmpty())
        put(library + QStringLiteral(".assets/") + blobName(files[2], files[1]), files[1]);
    const QString snapshot
        = folder + QStringLiteral("/Backups/collection-2026-01-01-120000.") + LibraryStore::snapshotExtension;
    if (!files[3].isEmpty())
        put(snapshot, files[3]);
    if (!files[4].isEmpty())
        put(folder + QStringLiteral("/Backups/Artwork/") + LibraryAssets::digestOf(files[4]), files[4]);

    {
        LibraryStore store(library);
        const auto loaded = store.loadDocument();
        if (loaded && loaded.value().validate())
            std::abort();
        (void)store.recoveryState();
        (void)store.automaticBackupURLs();
    }
    if (!files[0].isEmpty()) {
        for (const auto missing :
            { CollectionBackup::MissingImages::refuse, CollectionBackup::MissingImages::leaveOut }) {
            const auto read = CollectionBackup::read(library, SystemClock::instance(), {}, missing);
            if (read && read->validate())
                std::abort();
            if (!read
                && (read.error().message().isEmpty()
                    || (missing == CollectionBackup::MissingImages::leaveOut && read.error().as<MissingImagesError>())))
                std::abort();
        }
    }
    if (!files[3].isEmpty()) {
        const auto read = LibraryStore::readSnapshot(snapshot);
        if (read && read.value().validate())
            std::abort();
    }
    return 0;
}
