/*
 * Picks the most recently modified backup in a folder, checks it in full and keeps the receipt
 * with the file's stamp. A later call still lists the folder, but returns the kept receipt while
 * the newest file's path and stamp are unchanged. The mutex is held for the whole call, check
 * included, so hasCachedReceipt() waits for a running one.
 */
#include "core/backup/local_backup_verifier.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

LocalBackupVerifier::LocalBackupVerifier(const Clock &clock)
    : m_clock(clock)
{
}

bool LocalBackupVerifier::hasCachedReceipt() const
{
    const std::lock_guard lock(m_mutex);
    return m_cached.has_value();
}

Result<std::optional<BackupVerification>, CollectionBackupFailure> LocalBackupVerifier::latest(
    const QString &folder, bool force, std::stop_token stop, const QList<RecordItem> &known,
    const std::optional<LibraryEncoding> &written)
{
    const std::lock_guard lock(m_mutex);
    const QFileInfo folderInfo(folder);
    if (!folderInfo.exists()) {
        m_cached.reset();
        return std::optional<BackupVerification>();
    }
    if (!folderInfo.isDir() || !folderInfo.isReadable())
        return FileError(FileError::Kind::NotRegularFile, folder);

    // QDir lists without hidden entries and fetches each entry's times with it.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    QFileInfoList candidates;
    for (const QFileInfo &entry : entries) {
        const QString suffix = entry.suffix().toLower();
        if (suffix == u"json"_s || suffix == u"sleeveboxsnapshot"_s)
            candidates.append(entry);
    }
    if (candidates.isEmpty()) {
        m_cached.reset();
        return std::optional<BackupVerification>();
    }
    const auto modified = [](const QFileInfo &info) {
        const QDateTime date = info.lastModified();
        // A file without a valid date ranks oldest, so it wins only when no candidate has one.
        return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    const QFileInfo newest = *std::max_element(candidates.cbegin(), candidates.cend(),
        [&](const QFileInfo &a, const QFileInfo &b) {
            const qint64 ma = modified(a), mb = modified(b);
            // Equal times fall back to the name, so the choice does not depend on listing order:
            // b.json beats a.json.
            return ma != mb ? ma < mb : a.fileName() < b.fileName();
        });
    const QString path = newest.absoluteFilePath();

    // Taken before the check, so that the second stamp below can reveal a change made during the
    // reading.
    auto stamp = FileStamp::read(path);
    if (!stamp)
        return stamp.error();
    if (!force && m_cached && m_cached->receipt.path == path && m_cached->stamp == *stamp)
        return std::optional<BackupVerification>(m_cached->receipt);
    // Dropped before the check, so a failed or cancelled one leaves no older receipt behind.
    m_cached.reset();

    auto receipt = BackupVerification::check(path, Timestamp::now(m_clock), stop, m_clock, nullptr, known, written);
    if (!receipt)
        return receipt.error();
    auto after = FileStamp::read(path);
    if (!after)
        return after.error();
    // The receipt may not describe the file as it is now; nothing is cached, so the next call
    // checks again.
    if (*after != *stamp)
        return CollectionBackupError::Kind::CollectionChanged;
    m_cached = Cached { *stamp, *receipt };
    return std::optional<BackupVerification>(*receipt);
}

} // namespace sleevebox
