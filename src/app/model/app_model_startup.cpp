// Bringing the library on disk into the model at start-up.
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/sync/cloud_sync_migration.h"

#include "core/base/settings_store.h"
#include "core/model/record_item.h"
#include "core/store/atomic_file.h"
#include "core/store/library_store.h"
#include "core/values/location_options.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace sleevebox {

namespace {
const QString kMarkerName = QStringLiteral(".sleevebox-library-created");
const QByteArray kMarkerContent = QByteArrayLiteral("Sleevebox library initialized\n");
const QString kLegacyLocationsKey = QStringLiteral("zq8.sleevebox.locationOptions");

bool exists(const QString &path)
{
    // Anything at the path counts, a dangling link included.
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}
} // namespace

AlertMessage AppModel::missingImagesAlert(qsizetype missing) const
{
    const QString file = QFileInfo(m_store->fileURL()).fileName();
    const QString folder = QFileInfo(m_store->assets().folder()).fileName();
    const QString count = QLocale().toString(qint64(missing));
    const QString message = exists(m_store->assets().folder())
        ? tr("Images of %1 are missing from the folder \"%2\" (%3 missing). The collection is open and they show "
             "as missing images.")
              .arg(file, folder, count)
        : tr("The folder \"%1\" that holds the images of %2 is missing. The collection is open and its images show "
             "as missing images (%3 missing); put the folder back beside the file and reopen Sleevebox to see them.")
              .arg(folder, file, count);
    return AlertMessage::make(tr("Collection images are missing"), message);
}

std::optional<QString> AppModel::verifyLibraryPresence() const
{
    if (exists(m_store->fileURL()))
        return std::nullopt;
    const bool existedBefore = exists(m_supportFolder + kMarkerName)
        || exists(m_supportFolder + QStringLiteral("LibrarySync.json"))
        || exists(m_supportFolder + QStringLiteral("Recovery")) || !m_store->automaticBackupURLs().isEmpty();
    if (existedBefore)
        return LibraryStoreError::missingCollection().message();
    return std::nullopt;
}

void AppModel::load()
{
    const QString loadFailedTitle = tr("Collection could not be loaded");
    if (const auto missing = verifyLibraryPresence()) {
        setAlert(AlertMessage::make(loadFailedTitle, *missing));
        return;
    }
    // A switch to cloud sync cut off between its mode file and the folder-sync
    // disconnect is finished before either controller looks at the two files.
    CloudSyncMigration::finishInterruptedSwitch(m_supportFolder);
    const QString markerPath = m_supportFolder + kMarkerName;

    // A save killed before its rename leaves a library-sized temporary file.
    m_store->removeStaleTemporaryFiles();
    auto loaded = m_store->loadDocument();
    if (!loaded) {
        setAlert(AlertMessage::make(loadFailedTitle, loaded.error().message()));
        return;
    }
    LibraryDocument document = std::move(loaded).value();

    // The location list that older versions kept in the settings joins the
    // document's list once.
    QStringList locations = document.savedLocations();
    bool foundLegacyList = false;
    if (m_locationDefaults && m_locationDefaults->contains(kLegacyLocationsKey)) {
        const QVariant legacy = m_locationDefaults->value(kLegacyLocationsKey);
        if (legacy.canConvert<QStringList>()
            && (legacy.typeId() == QMetaType::QStringList || legacy.typeId() == QMetaType::QVariantList)) {
            locations = LocationOptions::normalized(locations + legacy.toStringList());
            foundLegacyList = true;
        }
    }
    document.setSavedLocations(locations);
    document.setFormatVersion(LibraryDocument::currentFormatVersion);

    // Rewritten in the current format when its bytes would change (an older
    // version, which the store snapshots first; a merged location list; a
    // normalized value; wider permissions), on the save worker under the
    // one-writer lock while this thread publishes. Nothing here uses the store meanwhile.
    QDir().mkpath(m_supportFolder);
    std::mutex *fileLock = &m_libraryFileLock;
    LibraryStore *store = m_store.get();
    QFuture<StoreStatus> rewrite = QtConcurrent::run(&recordSaveWorker().pool(), [store, fileLock, document] {
        const std::lock_guard writing(*fileLock);
        if (const auto same = store->holdsEncodingOf(document); same && *same)
            return StoreStatus();
        return store->save(document, false);
    });

    // The rewrite's encoded copy and the search index are the largest
    // allocations of a start: the index is built once the copy is gone.
    m_browse->holdSearchIndex(true);
    publish(document);
    takeBaselines();

    const QList<RecordItem> &shown = m_browse->filteredRecords();
    m_browse->setSelectedRecordID(shown.isEmpty() ? std::nullopt : std::optional<QUuid>(shown.first().id()));

    const StoreStatus rewritten = rewrite.result();
    m_browse->holdSearchIndex(false);
    if (const StoreStatus failure = rewritten) {
        setAlert(AlertMessage::make(tr("Collection loaded; save needs attention"),
            QStringLiteral("Your saved collection is open and has not been replaced. Its startup rewrite could not "
                           "be saved. Check free disk space and folder permissions. ")
                + failure->message()));
        return;
    }
    if (foundLegacyList)
        m_locationDefaults->remove(kLegacyLocationsKey);
    if (const qsizetype missing = m_store->missingImageCount(); missing > 0)
        setAlert(missingImagesAlert(missing));

    if (!exists(markerPath)) {
        if (const auto failure = AtomicFile::write(markerPath, kMarkerContent)) {
            setAlert(AlertMessage::make(tr("Recovery marker could not be saved"),
                QStringLiteral("The collection was loaded and saved, but its missing-file recovery marker could not "
                               "be written. Check the library folder permissions. ")
                    + failure->message()));
        }
    }
}

} // namespace sleevebox
