#include "app/model/app_model.h"
#include "app/sync/library_synchronization.h"
#include "app/sync/cloud_synchronization.h"
#include "app/sync/pg_cloud_sync_driver.h"
#include "cloud/cloud_server_settings.h"
#include "app/imports/discogs_import_actions.h"
#include "app/workspace/music_data_actions.h"

#include "app/artists/artist_name_actions.h"
#include "app/sync/cloud_recovery_actions.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/backup/backup_actions.h"
#include "app/browser/browse_state.h"
#include "app/comparison/comparison_actions.h"
#include "app/exports/export_actions.h"
#include "app/model/file_panels.h"
#include "app/reports/report_actions.h"
#include "app/batches/batch_actions.h"
#include "app/listening/listening_actions.h"
#include "app/loans/loan_actions.h"
#include "app/imports/import_actions.h"
#include "app/browser/collection_scroll_memory.h"
#include "app/currency/currency_conversion.h"
#include "app/workspace/pressing_actions.h"
#include "app/sales/sales_actions.h"
#include "app/health/health_actions.h"
#include "app/smart/smart_collection_actions.h"
#include "app/inspector/bulk_edit_actions.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/covers/cover_actions.h"
#include "app/covers/photo_actions.h"
#include "app/scan/scan_queue_services.h"
#include "app/inspector/record_editing.h"
#include "app/scan/scan_session.h"
#include "app/desktop/search_collection.h"
#include "app/boxes/storage_actions.h"
#include "app/planner/box_planner_actions.h"
#include "app/model/undo_manager.h"
#include "app/updates/update_actions.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/base/worker_threads.h"
#include "core/covers/cover_art_cache.h"
#include "core/model/changed_span.h"
#include "core/library/collection_batch.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/storage_layout.h"
#include "core/library/wanted_release.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/request_rate_limiter.h"
#include "core/model/record_item.h"
#include "core/remote/scheduler.h"
#include "core/store/library_store.h"
#include "core/values/currency_codes.h"
#include "platform/file_search_index.h"

#include <QDir>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

namespace sleevebox {

namespace {
const QString kAutoAddKey = QStringLiteral("zq8.sleevebox.autoAddSingleMatch");
const QString kDefaultLocationKey = QStringLiteral("zq8.sleevebox.defaultLocation");
const QString kDefaultPaidCurrencyKey = QStringLiteral("zq8.sleevebox.defaultPaidCurrency");
const QString kPreferredCountryKey = QStringLiteral("zq8.sleevebox.preferredReleaseCountry");

QString regionCodeOfCurrentLocale()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return {};
    // "en_GB" -> "GB"; a locale without a region ("C") has none.
    const QString name = locale.name();
    const qsizetype underscore = name.indexOf(QLatin1Char('_'));
    return underscore < 0 ? QString() : name.mid(underscore + 1).toUpper();
}
} // namespace

RecordSaveWorker::RecordSaveWorker(std::unique_ptr<LibraryStore> store)
    : m_store(std::move(store))
    , m_pool(std::make_unique<QThreadPool>())
{
    // One preparation at a time, in order.
    m_pool->setMaxThreadCount(1);
    lowerThreadsOf(*m_pool);
}

RecordSaveWorker::~RecordSaveWorker()
{
    m_pool->waitForDone();
}

AppModel::AppModel(const Options &options, QObject *parent)
    : QObject(parent)
    , m_settings(options.settings)
    , m_batchDefaults(options.batchDefaults)
    , m_secrets(options.secrets)
    , m_clock(options.clock ? options.clock : &SystemClock::instance())
    , m_scheduler(options.scheduler ? options.scheduler : &TimerScheduler::instance())
    , m_undoManager(std::make_unique<UndoManager>())
    , m_browse(std::make_unique<BrowseState>(*this))
    , m_collectionScrollMemory(std::make_unique<CollectionScrollMemory>())
{
    Q_ASSERT(m_settings && m_batchDefaults && m_secrets);
    connect(m_browse.get(), &BrowseState::scrollPositionsForgotten, this,
        [this](const QString &key) { m_collectionScrollMemory->remove(key); });
    // 1. Start values and the persisted settings.
    m_statusMessage = tr("Ready for a barcode scan.");
    readSettings();

    // 2-3. Services and where the legacy location list may be.
    m_servicesEnabled = options.servicesEnabled;
    m_locationDefaults = options.locationDefaults ? options.locationDefaults
                                                  : (m_servicesEnabled ? m_settings : nullptr);

    // 4. Support folder and store.
    if (options.store) {
        m_store = options.store;
        m_supportFolder = QFileInfo(m_store->fileURL()).absolutePath() + QLatin1Char('/');
    } else {
        m_supportFolder = options.supportFolder.isEmpty() ? Product::applicationSupportFolder(Product::isPreview())
                                                          : options.supportFolder;
        m_store = std::make_shared<LibraryStore>(m_supportFolder + QStringLiteral("collection.json"), std::nullopt,
                                                 10, 3600.0, 30, std::nullopt, m_clock);
    }

    // 5. The scan session, with the scan batch remembered for this library file.
    const QString libraryPath =
        QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(m_store->fileURL()).absoluteFilePath())).path();
    // Unless tests put their own in place, the process-wide transport and rate limiters.
    ScanServices scanServices = options.scanServices.withSharedDefaults();
    if (!scanServices.endpoints)
        scanServices.endpoints = RemoteEndpoints::fromSettings(*m_settings);
    m_scan = new ScanSession(*this, *m_batchDefaults, libraryPath, scanServices);
    // The persistent scan queue shares the session's release services.
    m_scanQueueServices = new ScanQueueServices(*this, scanServices, m_store->fileURL());
    m_recordEditing = std::make_unique<RecordEditing>(*this, *m_clock);
    m_pressing = std::make_unique<PressingActions>(*this, *m_clock, scanServices);
    m_covers = std::make_unique<CoverActions>(*this, *m_clock);
    makeCoverCache(options.coverSession);
    m_photos = std::make_unique<PhotoActions>(*this, *m_clock);
    m_salesActions = std::make_unique<SalesActions>(*this, *m_clock);
    m_loanActions = std::make_unique<LoanActions>(*this);
    m_listening = std::make_unique<ListeningActions>(*this, *m_clock);
    m_storageActions = new StorageActions(*this);
    m_boxPlanner = new BoxPlannerActions(*this);
    m_batchActions = std::make_unique<BatchActions>(*this);
    m_wantlistActions = std::make_unique<WantlistActions>(*this, *m_clock);
    m_musicData = std::make_unique<MusicDataActions>(*this, *m_clock, scanServices);
    m_exports = std::make_unique<ExportActions>(*this, *m_clock);
    m_reports = std::make_unique<ReportActions>(*this, *m_clock);
    m_filePanels = std::make_unique<FilePanels>(*m_settings);
    m_imports = std::make_unique<ImportActions>(*this);
    m_backup = std::make_unique<BackupActions>(*this, m_store->backupDirectoryURL(), *m_clock);
    m_comparisons = std::make_unique<ComparisonActions>(*this, *m_clock);
    m_smartCollectionActions = std::make_unique<SmartCollectionActions>(*this, *m_clock);
    m_artistNames = new ArtistNameActions(*this);
    m_cloudRecovery = new CloudRecoveryActions(*this);
    m_health = std::make_unique<HealthActions>(*this, *m_clock, scanServices);
    m_bulkEdit = std::make_unique<BulkEditActions>(*this, *m_clock);
    // The import reads the service addresses afresh each time unless tests fixed them.
    ScanServices discogsServices = scanServices;
    discogsServices.endpoints = options.scanServices.endpoints;
    m_discogsImport = std::make_unique<DiscogsImportActions>(*this, *m_clock, discogsServices);

    // 9. Undo: no grouping by event, 100 levels.
    m_undoManager->setLevelsOfUndo(100);

    // 10. Load and publish the library.
    load();
    // The newest snapshot is verified beside the first window, not after it:
    // the library it shares equal copies with is published, and the start-up
    // rewrite (which may add a snapshot) is over.
    if (m_servicesEnabled)
        m_backup->status().refresh(false);

    // The display-currency service, made once for the whole run.
    CurrencyConversion::Options currency;
    currency.folder = m_supportFolder;
    currency.servicesEnabled = m_servicesEnabled;
    currency.session = options.currencySession;
    currency.settings = m_settings;
    currency.clock = m_clock;
    m_currencyConversion = std::make_unique<CurrencyConversion>(currency);
    if (m_servicesEnabled)
        m_currencyConversion->refresh(false);
    orderValuesInDisplayCurrency();

    // Audio CDs in the drives.
    // udisks2's drives and the drives' own reader are shared with reads and
    // commands still blocked on a drive after the model is gone; those given
    // by a test outlive the model. The drives, a QObject, end on their thread.
    std::shared_ptr<OpticalDrives> drives = options.opticalDrives
        ? std::shared_ptr<OpticalDrives>(std::shared_ptr<void>(), options.opticalDrives)
        : std::shared_ptr<OpticalDrives>(new UDisksOpticalDrives, [](OpticalDrives *own) {
              if (own->thread() == QThread::currentThread())
                  delete own;
              else
                  own->deleteLater();
          });
    std::shared_ptr<const DiscReader> reader = options.discReader
        ? std::shared_ptr<const DiscReader>(std::shared_ptr<void>(), options.discReader)
        : std::make_shared<DriveDiscReader>();
    m_audioCD = std::make_unique<AudioCDMonitor>(*m_settings, std::move(drives), std::move(reader));
    if (m_servicesEnabled && !Product::isPreview())
        m_audioCD->start();
    m_searchIndex = options.searchIndex;

    UpdateActions::Options updates;
    updates.session = options.updateSession;
    m_updates = std::make_unique<UpdateActions>(*this, *m_settings, updates);

    // 11. A recovery folder left by an earlier recovery.
    const QFileInfo recovery(m_supportFolder + QStringLiteral("Recovery"));
    if (recovery.isDir() && !recovery.isSymLink())
        m_recoveryArchiveURL = recovery.absoluteFilePath();

    if (!m_servicesEnabled)
        return;
    // Folder sync is only kept to be disconnected: the app never resumes it.
    m_librarySync = std::make_unique<LibrarySynchronization>(*this, m_supportFolder, false);
    // Cloud sync exists while a usable server is configured.
    const QString server = m_settings->value(CloudServerSettings::uriKey.toString()).toString();
    if (const auto checked = CloudServerSettings::check(server); !server.isEmpty() && checked.uri) {
        // The password comes from the keyring later; the driver is made only after it.
        auto password = std::make_shared<QString>();
        CloudSyncDriverFactory drivers = options.cloudDrivers;
        if (!drivers) {
            drivers = [uri = *checked.uri, password, clock = m_clock](CloudLibrary &library, const QString &replica) {
                return PgCloudSyncDriver::factory(uri, *password, *clock)(library, replica);
            };
        }
        m_cloudSync = std::make_unique<CloudSynchronization>(*this, m_supportFolder, drivers, options.wake);
        secReadLater(CloudServerSettings::passwordAccount.toString(), m_cloudSync.get(),
            [this, password](const std::optional<QString> &stored) {
                *password = stored.value_or(QString());
                m_cloudSync->resume();
            });
    }
    // 18. Whether a Discogs token is stored.
    m_hasDiscogsToken = secRead(discogsTokenAccount).has_value();

    // Last of the start-up: the update feed, quietly.
    if (options.checksForUpdates && !Product::isPreview())
        m_updates->removeLeftoversInBackground();
    if (options.checksForUpdates
        && UpdateActions::launchCheckAllowed(
            m_servicesEnabled, Product::isPreview(), qEnvironmentVariable("ZQ8_DISABLE_AUTO_UPDATE")))
        m_updates->checkForUpdate();
}

AppModel::~AppModel()
{
    // Every change that was accepted reaches the file: closing waits for the
    // running one to commit and applies the field edits waiting for it.
    finishRunningChanges();
    // Cloud sync stops before anything it reads goes: its waiting reads are answered.
    m_cloudSync.reset();
    // Then the queue's worker must not reach a model that is being torn down.
    delete m_scanQueueServices;
    m_scanQueueServices = nullptr;
    // The background steps hold references into the model and its worker.
    if (m_recordSaveWorker)
        m_recordSaveWorker->pool().waitForDone();
}

SearchCollection &AppModel::search()
{
    if (!m_search) {
        if (!m_searchIndex) {
            m_ownSearchIndex = std::make_unique<FileSearchIndex>(m_supportFolder + SearchIndexFile::fileName);
            m_searchIndex = m_ownSearchIndex.get();
        }
        m_search = std::make_unique<SearchCollection>(*m_settings, *m_searchIndex, *m_scheduler);
    }
    return *m_search;
}

ScanQueue &AppModel::scanQueue()
{
    return m_scanQueueServices->scanQueue();
}

void AppModel::makeCoverCache(HttpTransport *session)
{
    if (!session) {
        // A session of its own caps a cover's body while it streams, so an
        // oversized reply is dropped before it fills memory.
        auto own = std::make_unique<NetworkHttpTransport>(SystemClock::instance(), TimerScheduler::instance());
        own->setBodyLimit(CoverArtCache::maximumDownloadBytes);
        session = own.get();
        m_ownCoverSession = std::move(own);
    }
    m_coverCache = std::make_unique<CoverArtCache>(m_supportFolder + QStringLiteral("Covers"), *session);
}

void AppModel::readSettings()
{
    const QVariant autoAdd = m_settings->value(kAutoAddKey);
    m_autoAddSingleMatch = autoAdd.typeId() == QMetaType::Bool ? autoAdd.toBool() : true;
    const QVariant location = m_settings->value(kDefaultLocationKey);
    m_defaultLocation = location.typeId() == QMetaType::QString ? location.toString() : QStringLiteral("Home");
    const QVariant currency = m_settings->value(kDefaultPaidCurrencyKey);
    // An unknown code would make every scan queue write fail validation.
    m_defaultPaidCurrency = currency.typeId() == QMetaType::QString && CurrencyCodes::isCommon(currency.toString())
        ? currency.toString()
        : QStringLiteral("EUR");
    const QVariant country = m_settings->value(kPreferredCountryKey);
    m_preferredReleaseCountry = country.isValid() ? country.toString() : regionCodeOfCurrentLocale();
}

void AppModel::orderValuesInDisplayCurrency()
{
    const CurrencyConversion *conversion = m_currencyConversion.get();
    m_browse->setDisplayCurrencySource([conversion]() -> std::optional<DisplayCurrencyOrder> {
        if (!conversion->enabled())
            return std::nullopt;
        DisplayCurrencyOrder order;
        order.currency = conversion->currency();
        if (const std::optional<ExchangeRates> &rates = conversion->rates()) {
            // Equal bytes, equal rates: the reference day, the download and every rate.
            QByteArray identity = QByteArray::number(rates->date().secondsSinceReferenceDate(), 'g', 17) + ' '
                + QByteArray::number(rates->fetchedAt().secondsSinceReferenceDate(), 'g', 17);
            for (auto it = rates->perEuro().cbegin(); it != rates->perEuro().cend(); ++it)
                identity += ' ' + it.key().toUtf8() + '=' + it.value().toString().toUtf8();
            order.rates = identity;
        }
        order.convert = [conversion](const Decimal &amount, const QString &from) {
            return conversion->amountInDisplayCurrency(amount, from);
        };
        return order;
    });
    // A new currency, switch or rates reorders a list sorted by value.
    connect(m_currencyConversion.get(), &CurrencyConversion::changed, m_browse.get(),
        [this](CurrencyConversion::Member member) {
            if (member != CurrencyConversion::Member::isRefreshing && member != CurrencyConversion::Member::error)
                m_browse->displayCurrencyChanged();
        });
}

RecordSaveWorker &AppModel::recordSaveWorker()
{
    if (!m_recordSaveWorker) {
        auto store = std::make_unique<LibraryStore>(m_store->fileURL(), m_store->backupDirectoryURL(), 10, 3600.0,
                                                    30, std::nullopt, m_clock);
        // Whatever the model's store decoded at start-up need not be decoded again.
        store->shareDecodedCache(*m_store);
        m_recordSaveWorker = std::make_unique<RecordSaveWorker>(std::move(store));
    }
    return *m_recordSaveWorker;
}

// --- Library content --------------------------------------------------------

void AppModel::setRecords(const QList<RecordItem> &records)
{
    // A change that left every copy alone (a smart collection saved) brings
    // the same list: the shown list and its search index still hold. (Two
    // empty lists share nothing to tell: the first, empty library is assigned.)
    if (!records.isEmpty() && records.isSharedWith(m_document.records()))
        return;
    // Whoever drops the former list last frees tens of thousands of copies:
    // held here while the announcement runs, it is a worker's to drop.
    QList<RecordItem> former = m_document.records();
    m_document.setRecords(records);
    {
        // The views, lists and indexes that follow this change find what
        // changed in one scan of the two versions between them, not one each.
        const ChangedSpan::Shared oneScan;
        // The shown list and its search index belong to one version of the records.
        m_browse->recordsAssigned();
        announce(Member::records);
    }
    releaseOffMainThread(std::move(former));
}

void AppModel::setWantlist(const QList<WantedRelease> &wantlist)
{
    m_document.setWantlist(wantlist);
    announce(Member::wantlist);
}

void AppModel::setLoans(const QList<RecordLoan> &loans)
{
    m_document.setLoans(loans);
    announce(Member::loans);
}

void AppModel::setSales(const QList<SoldRecord> &sales)
{
    m_document.setSales(sales);
    announce(Member::sales);
}

void AppModel::setSavedBoxes(const QList<SavedBox> &boxes)
{
    m_document.setSavedBoxes(boxes);
    announce(Member::savedBoxes);
}

void AppModel::setBatches(const QList<CollectionBatch> &batches)
{
    m_document.setBatches(batches);
    announce(Member::batches);
}

void AppModel::setStorageLayout(const StorageLayout &layout)
{
    m_document.setStorageLayout(layout);
    announce(Member::storageLayout);
}

void AppModel::setSmartCollections(const QList<SmartCollection> &collections)
{
    m_document.setSmartCollections(collections);
    announce(Member::smartCollections);
}

void AppModel::setLocationOptions(const QStringList &locations)
{
    m_document.setSavedLocations(locations);
    announce(Member::locationOptions);
}

void AppModel::setMobileReceipts(const QList<MobileMutationReceipt> &receipts)
{
    m_document.setMobileReceipts(receipts);
}

LibraryDocument AppModel::libraryDocument() const
{
    LibraryDocument document = m_document;
    document.setFormatVersion(LibraryDocument::currentFormatVersion);
    return document;
}

LibraryDocument AppModel::lastSavedDocument() const
{
    LibraryDocument document = m_lastSaved;
    document.setFormatVersion(LibraryDocument::currentFormatVersion);
    return document;
}

void AppModel::publish(const LibraryDocument &document)
{
    setRecords(document.records());
    setSmartCollections(document.smartCollections());
    setSavedBoxes(document.savedBoxes());
    setLocationOptions(document.savedLocations());
    setBatches(document.batches());
    setStorageLayout(document.storageLayout());
    setWantlist(document.wantlist());
    setSales(document.sales());
    setLoans(document.loans());
    setMobileReceipts(document.mobileReceipts());
}

void AppModel::takeBaselines()
{
    m_lastSaved = m_document;
}

bool AppModel::offersFirstImport() const
{
    return m_servicesEnabled && records().isEmpty() && wantlist().isEmpty() && !m_alert.has_value();
}

// --- Selection ----------------------------------------------------------------

void AppModel::setSelectedWantedID(const std::optional<QUuid> &id)
{
    m_selectedWantedID = id;
    announce(Member::selectedWantedID);
}

// --- Messages -------------------------------------------------------------------

void AppModel::setStatusMessage(const QString &message)
{
    m_statusMessage = message;
    announce(Member::statusMessage);
}

void AppModel::setAlert(const std::optional<AlertMessage> &alert)
{
    m_alert = alert;
    announce(Member::alert);
}

void AppModel::clearAlert(const AlertMessage &own)
{
    if (m_alert && m_alert->id == own.id)
        setAlert(std::nullopt);
}

ChangeOutcome AppModel::refusedChange() const
{
    return m_alert ? ChangeOutcome::failed(*m_alert) : ChangeOutcome(false);
}

ChangeOutcome AppModel::refuse(const QString &title, const QString &message)
{
    const AlertMessage alert = AlertMessage::make(title, message);
    setAlert(alert);
    return ChangeOutcome::failed(alert);
}

void AppModel::setFocusScannerNonce(const QUuid &nonce)
{
    m_focusScannerNonce = nonce;
    announce(Member::focusScannerNonce);
}

void AppModel::setSystemNavigation(const std::optional<SystemNavigation> &navigation)
{
    m_systemNavigation = navigation;
    announce(Member::systemNavigation);
}

// --- Settings -------------------------------------------------------------------

void AppModel::setAutoAddSingleMatch(bool value)
{
    m_autoAddSingleMatch = value;
    announce(Member::autoAddSingleMatch);
    m_settings->setValue(kAutoAddKey, value);
}

void AppModel::setDefaultLocation(const QString &value)
{
    m_defaultLocation = value;
    announce(Member::defaultLocation);
    m_settings->setValue(kDefaultLocationKey, value);
}

void AppModel::setDefaultPaidCurrency(const QString &value)
{
    m_defaultPaidCurrency = value;
    announce(Member::defaultPaidCurrency);
    m_settings->setValue(kDefaultPaidCurrencyKey, value);
}

void AppModel::setPreferredReleaseCountry(const QString &value)
{
    m_preferredReleaseCountry = value;
    announce(Member::preferredReleaseCountry);
    m_settings->setValue(kPreferredCountryKey, value);
}

std::optional<RecordLoan> AppModel::activeLoan(const QUuid &recordID) const
{
    for (const RecordLoan &loan : loans()) {
        if (loan.recordID == recordID && !loan.returnedAt)
            return loan;
    }
    return std::nullopt;
}

} // namespace sleevebox
