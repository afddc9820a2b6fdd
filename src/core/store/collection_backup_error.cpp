/*
 * Words each backup failure for the user and works out how many image bytes a snapshot read may
 * produce on this machine. The budget starts from physical memory, is lowered to the tightest
 * cgroup limit found, then quartered and capped. message() works the budget out again for the
 * artwork error, so the sentence gives the figure of that moment rather than a stored one.
 */
#include "core/store/collection_backup_error.h"

#include <QFile>
#include <QLocale>

#include <algorithm>
#include <optional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The tightest cgroup v2 "memory.max" on the way from this process's group up
// to the root: a container may hold far less than the machine.
std::optional<qint64> cgroupMemoryLimit()
{
    QFile membership(QStringLiteral("/proc/self/cgroup"));
    if (!membership.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString group;
    for (const QByteArray &line : membership.readAll().split('\n')) {
        // The cgroup v2 entry has the form "0::/some/group", so dropping three characters leaves
        // the path. Lines of v1 hierarchies start with other numbers and are passed over.
        if (line.startsWith("0::"))
            group = QString::fromUtf8(line.mid(3));
    }
    // Without a v2 entry the group is empty and ends here too. The leading slash is what lets the
    // walk below reach "/" and stop.
    if (!group.startsWith(u'/') || group.contains(u"/.."))
        return std::nullopt;
    std::optional<qint64> limit;
    for (;;) {
        QFile file(u"/sys/fs/cgroup"_s + (group == u"/"_s ? QString() : group) + u"/memory.max"_s);
        if (file.open(QIODevice::ReadOnly)) {
            bool ok = false;
            // The file holds the word "max" where no limit is set; it does not parse as a number
            // and leaves the limit as it was.
            const qint64 value = file.read(64).trimmed().toLongLong(&ok);
            if (ok && value > 0)
                limit = limit ? std::min(*limit, value) : value;
        }
        if (group == u"/"_s)
            break;
        // "/a/b" becomes "/a"; then the last slash is at 0, and keeping at least one character
        // gives "/", the last round.
        group.truncate(std::max<qsizetype>(group.lastIndexOf(u'/'), 1));
    }
    return limit;
}

} // namespace

qint64 CollectionBackupError::recoveryArtworkBudget()
{
    constexpr qint64 cap = 8'589'934'592;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return cap;
    // Widened before multiplying, so the product cannot overflow where long has 32 bits.
    qint64 memory = qint64(pages) * qint64(pageSize);
    if (const auto limit = cgroupMemoryLimit())
        memory = std::min(memory, *limit);
    // With 16 GiB the budget is 4 GiB; with 64 GiB the quarter is 16 GiB and the cap brings it
    // down to 8.
    return std::min(memory / 4, cap);
}

QString CollectionBackupError::message() const
{
    switch (m_kind) {
    case Kind::Invalid:
        return u"The backup is damaged or its recovery data was changed. Nothing was restored."_s;
    case Kind::Unsupported:
        return u"This backup requires a newer version of Sleevebox."_s;
    case Kind::TooLarge:
        return u"This backup exceeds the 512 MB recovery limit."_s;
    case Kind::PayloadTooLarge:
        return u"This backup's library data exceeds the 256 MB recovery limit."_s;
    case Kind::SnapshotArtworkTooLarge:
        return u"This backup exceeds this device's recovery artwork budget of "_s
            + QLocale().formattedDataSize(recoveryArtworkBudget(), 1, QLocale::DataSizeTraditionalFormat)
            + u". Keep the original library and its image folders. Nothing was restored."_s;
    case Kind::ArchiveTooLarge:
        return u"This archive exceeds its safety limits: 64 MB of metadata, 256 MB per image blob "
               u"or 1 GB of unique artwork blobs."_s;
    case Kind::ArchiveV2TooLarge:
        return u"This archive exceeds its safety limits: 256 MB of metadata or 256 MB per image "
               u"blob. Nothing was restored."_s;
    case Kind::ArchiveArtworkTooLarge:
        return u"This archive exceeds its safety limit of 2 GB of unique artwork, which every computer "
               u"accepts. Keep the original library and its image folders. Nothing was restored."_s;
    case Kind::ArchiveBackupTooLarge:
        return u"This collection exceeds what an archive backup can hold: 256 MB of library data besides "
               u"the images, 256 MB per image, and 100,000 or 2 GB of distinct images. No backup was "
               u"written; the chosen file is unchanged."_s;
    case Kind::ArchiveRequiresFile:
        return u"Archives larger than 512 MB must use file-based backup and restore."_s;
    case Kind::Incomplete:
        return u"This is a sharing export or browsing snapshot, not a complete collection backup. "
               u"Use CSV Import for a partial recovery."_s;
    case Kind::UnverifiedLibrary:
        return u"The saved library could not be verified against the open collection. No new "
               u"backup was prepared. Keep the existing library and backups, resolve any load or "
               u"save error, then try again."_s;
    case Kind::CollectionChanged:
        return u"The collection changed while its backup was being prepared. Try again to back up "
               u"the current collection."_s;
    }
    return {};
}

} // namespace sleevebox
