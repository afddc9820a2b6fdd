/*
 * Rebuilds a collection backup from a recovery checkpoint by fetching its manifest, then each blob
 * the manifest names, and opening the set as a snapshot in memory. Public calls queue their work
 * on m_actor and return a future; the queued lambdas reach the transport and the account through
 * `this`. The signed-in account is compared with m_accountID before and after each listing and
 * each download, so a result fetched across an account switch is dropped. Sizes are held to
 * m_artworkBudget twice: as the manifest declares them, then as the bytes arrive.
 */
#include "core/replica/phone_cloud_recovery.h"

#include "core/replica/phone_cloud_snapshot.h"

#include <QHash>

#include <algorithm>

namespace sleevebox {

namespace {

// One shared value for the three budget refusals in rebuild(): the declared total, the manifest
// alone, and the running total of downloaded bytes.
const CollectionBackupError tooMuchArtwork(CollectionBackupError::Kind::SnapshotArtworkTooLarge);

// Turns what CollectionBackup::validate() reports into the failure type of this API. Library
// validation and library store errors are wrapped in StoreError, the other known kinds pass
// through as they are, and a kind not listed ends as invalid.
PhoneCloudFailure backupFailure(const CollectionBackupFailure &failure)
{
    if (const auto *backup = failure.as<CollectionBackupError>())
        return *backup;
    if (const auto *validation = failure.as<LibraryValidationError>())
        return StoreError(*validation);
    if (const auto *coding = failure.as<CodingError>())
        return *coding;
    if (const auto *file = failure.as<FileError>())
        return *file;
    if (const auto *library = failure.as<LibraryStoreError>())
        return StoreError(*library);
    return PhoneCloudError::invalid;
}

} // namespace

PhoneCloudResult<std::unique_ptr<PhoneCloudRecovery>> PhoneCloudRecovery::make(
    PhoneCloudRecoveryTransport &transport, const QString &accountID, std::optional<qint64> artworkBudget)
{
    if (accountID.isEmpty())
        return PhoneCloudError::notEnabled;
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<PhoneCloudRecovery>(new PhoneCloudRecovery(
        transport, accountID, artworkBudget.value_or(CollectionBackupError::recoveryArtworkBudget())));
}

PhoneCloudRecovery::PhoneCloudRecovery(PhoneCloudRecoveryTransport &transport, QString accountID, qint64 artworkBudget)
    : m_transport(transport)
    , m_accountID(std::move(accountID))
    , m_artworkBudget(artworkBudget)
{ }

PhoneCloudRecovery::~PhoneCloudRecovery()
{
    // Queued lambdas hold `this` and use m_transport, so the members must outlive them. The
    // transport is held by reference and must live until this wait is over.
    m_actor.waitForDone();
}

QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> PhoneCloudRecovery::page(const std::optional<QByteArray> &cursor)
{
    return m_actor.run(
        [this, cursor](const PhoneCloudCancellation &cancellation) -> PhoneCloudResult<PhoneCloudRecoveryPage> {
            // A malformed cursor is refused before the transport is asked for anything. No cursor
            // at all is valid and starts at the newest checkpoint.
            if (cursor && !PhoneCloudRecoveryPage::validCursor(*cursor))
                return PhoneCloudError::invalid;
            if (PhoneCloudStatus failure = checkAccount(cancellation))
                return *failure;
            PhoneCloudResult<PhoneCloudRecoveryPage> page = awaitCloud(m_transport.recoveryPoints(cursor, m_accountID));
            if (!page)
                return page;
            // The account can change while the listing is in flight; the page then belongs to the
            // earlier account and is not returned.
            if (PhoneCloudStatus failure = checkAccount(cancellation))
                return *failure;
            return page;
        });
}

QFuture<PhoneCloudResult<CollectionBackup>> PhoneCloudRecovery::backup(const PhoneCloudRecoveryPoint &point)
{
    return m_actor.run(
        [this, point](const PhoneCloudCancellation &cancellation) { return rebuild(point, cancellation); });
}

PhoneCloudStatus PhoneCloudRecovery::checkAccount(const PhoneCloudCancellation &cancellation)
{
    // The cancellation flag is looked at here and nowhere else in this class, so a cancel takes
    // effect at the next account check.
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    PhoneCloudResult<QString> account = awaitCloud(m_transport.accountID());
    if (!account)
        return account.error();
    if (*account != m_accountID)
        return PhoneCloudError::accountChanged;
    return std::nullopt;
}

PhoneCloudResult<QByteArray> PhoneCloudRecovery::download(
    const QString &hash, const PhoneCloudCancellation &cancellation)
{
    if (PhoneCloudStatus failure = checkAccount(cancellation))
        return *failure;
    PhoneCloudResult<QByteArray> bytes = awaitCloud(m_transport.download(hash, m_accountID));
    if (!bytes)
        return bytes;
    if (PhoneCloudStatus failure = checkAccount(cancellation))
        return *failure;
    // The size is tested first, so an oversized blob is refused without being digested. Past this
    // line the bytes are known to match the name they were asked for.
    if (bytes->size() > PhoneCloudSnapshot::maximumBlobBytes || PhoneCloudSnapshot::digest(*bytes) != hash)
        return PhoneCloudError::invalid;
    return bytes;
}

PhoneCloudResult<CollectionBackup> PhoneCloudRecovery::rebuild(
    const PhoneCloudRecoveryPoint &point, const PhoneCloudCancellation &cancellation)
{
    PhoneCloudResult<QByteArray> manifestBytes = download(point.head(), cancellation);
    if (!manifestBytes)
        return manifestBytes.error();
    PhoneCloudSnapshot::Blobs blobs;
    // The manifest sits among the blobs under its own hash, where open() looks for the head.
    blobs.insert(point.head(), *manifestBytes);
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> manifest
        = PhoneCloudSnapshot::Manifest::decode(*manifestBytes, point.head());
    if (!manifest)
        return manifest.error();

    // The declared image sizes are weighed before any image is fetched.
    QHash<QString, qint64> declared;
    // An image shared by several entries counts once. With a budget of 10 and assets A = 6, A = 6,
    // B = 5, the second A is skipped and B brings the total to 11, which is refused before any
    // image is downloaded.
    qint64 declaredTotal = 0;
    for (const PhoneCloudSnapshot::Entry &entry : manifest->entries) {
        for (const PhoneCloudSnapshot::Asset &asset : entry.assets) {
            if (declared.contains(asset.hash))
                continue;
            declared.insert(asset.hash, asset.bytes);
            declaredTotal += asset.bytes;
            if (declaredTotal > m_artworkBudget)
                return tooMuchArtwork;
        }
    }
    if (manifestBytes->size() > m_artworkBudget)
        return tooMuchArtwork;

    qint64 used = manifestBytes->size();
    QList<QString> hashes = manifest->referencedHashes().values();
    // A set has no fixed order; sorting makes the downloads run in the same order each time.
    std::sort(hashes.begin(), hashes.end());
    for (const QString &hash : std::as_const(hashes)) {
        if (blobs.contains(hash))
            continue;
        PhoneCloudResult<QByteArray> blob = download(hash, cancellation);
        if (!blob)
            return blob.error();
        // Counts the bytes received, whatever the manifest declared, with the manifest's own size
        // included from the start. With a budget of 100 and 90 used, a blob of 11 is refused. The
        // test follows the download, so memory can briefly hold one blob more than the budget.
        if (used + blob->size() > m_artworkBudget)
            return tooMuchArtwork;
        used += blob->size();
        blobs.insert(hash, std::move(blob).value());
    }
    if (PhoneCloudStatus failure = checkAccount(cancellation))
        return *failure;
    PhoneCloudResult<PhoneCloudSnapshot> snapshot = PhoneCloudSnapshot::open(point.head(), blobs);
    if (!snapshot)
        return snapshot.error();
    PhoneCloudResult<LibraryDocument> document = snapshot->document();
    if (!document)
        return document.error();
    // The backup carries the checkpoint's own date, not the time of the rebuild, and is handed out
    // only once validate() finds nothing wrong.
    CollectionBackup backup(std::move(document).value(), {}, point.createdAt());
    if (std::optional<CollectionBackupFailure> broken = backup.validate())
        return backupFailure(*broken);
    return backup;
}

} // namespace sleevebox
