/*
 * Lists, dates, writes and thins the snapshot files of one folder. No list is kept between calls:
 * paths() reads the folder, and its newest-first result is what isDue() and write() expect to be
 * handed back. A write streams into a temporary file, commits it, stamps it with the clock's time
 * and only then applies retention. Age, order and retention days come from the modification date,
 * not from the time in the file name.
 */
#include "core/store/automatic_snapshots.h"

#include "core/base/clock.h"
#include "core/store/atomic_file.h"
#include "core/store/folder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString AutomaticSnapshots::byteCopyExtension = u"json"_s;
const QString AutomaticSnapshots::assetSnapshotExtension = u"sleeveboxsnapshot"_s;

// The floor of 1 on the limit means retention keeps at least the first path of its list, which
// after a write is the new snapshot. The clock is held by reference and must outlive this object.
AutomaticSnapshots::AutomaticSnapshots(
    QString folder, int limit, double intervalSeconds, int dailyDays, const Clock &clock)
    : m_folder(std::move(folder))
    , m_limit(std::max(limit, 1))
    , m_interval(std::isnan(intervalSeconds) || intervalSeconds < 0 ? 0.0 : intervalSeconds)
    , m_dailyDays(std::max(dailyDays, 0))
    , m_clock(clock)
{ }

QString AutomaticSnapshots::artworkFolder() const
{
    return m_folder + u"/Artwork"_s;
}

// As the date of an unreadable file, this sorts it last and makes it old enough for the next
// snapshot to be due.
QDateTime AutomaticSnapshots::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QDateTime AutomaticSnapshots::modificationDate(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return distantPast();
    const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QStringList AutomaticSnapshots::paths() const
{
    // Unsorted keeps the folder's own order, which breaks ties between equal dates.
    const QDir dir(m_folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    struct Entry {
        QString path;
        QDateTime modified;
    };
    std::vector<Entry> snapshots;
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (name.startsWith(u'.'))
            continue;
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot < 0)
            continue;
        const QStringView extension = QStringView(name).mid(dot + 1);
        if (extension != byteCopyExtension && extension != assetSnapshotExtension)
            continue;
        // The date is read once per file, so the sort compares fixed values even if a file changes
        // meanwhile.
        snapshots.push_back({ entry.absoluteFilePath(), modificationDate(entry.absoluteFilePath()) });
    }
    std::stable_sort(
        snapshots.begin(), snapshots.end(), [](const Entry &a, const Entry &b) { return a.modified > b.modified; });
    QStringList result;
    result.reserve(qsizetype(snapshots.size()));
    for (const Entry &entry : snapshots)
        result.append(entry.path);
    return result;
}

bool AutomaticSnapshots::isDue(const QStringList &newestFirst) const
{
    if (newestFirst.isEmpty())
        return true;
    const double ageSeconds = double(modificationDate(newestFirst.first()).msecsTo(m_clock.now())) / 1000.0;
    // An age equal to the interval is due, so an interval of 0 allows two snapshots at the same
    // instant. A newest snapshot dated in the future has a negative age and holds off the next one
    // until the clock catches up.
    return !(ageSeconds < m_interval);
}

QString AutomaticSnapshots::newName(Form form) const
{
    const QString time = m_clock.now().toUTC().toString(u"yyyy-MM-dd-HHmmss-zzz"_s);
    // Keeps names apart when two snapshots fall in the same millisecond.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return u"Sleevebox-"_s + time + u'-' + uuid + u'.'
        + (form == Form::AssetSnapshot ? assetSnapshotExtension : byteCopyExtension);
}

FileResult<QString> AutomaticSnapshots::write(QByteArrayView content, Form form, const QStringList &newestFirst)
{
    return write(form, newestFirst, [content](AtomicFileStream &file) {
        file.append(content); // a failed append is reported by the commit
        return true;
    });
}

FileResult<QString> AutomaticSnapshots::write(
    Form form, const QStringList &newestFirst, const std::function<bool(AtomicFileStream &)> &fill)
{
    if (FileStatus failed = Folder::makePath(m_folder))
        return *failed;
    const QString path = m_folder + u'/' + newName(form);
    AtomicFileStream file(path, AtomicFile::Access::Private);
    if (FileStatus failed = file.open())
        return *failed;
    if (!fill(file)) {
        file.discard();
        return FileError::cancelled();
    }
    if (FileStatus failed = file.commit())
        return *failed;
    // A snapshot's time is its modification date; taking it from the clock keeps
    // the interval and retention on one notion of now.
    const qint64 msecs = m_clock.now().toMSecsSinceEpoch();
    // The first entry is the access time, the second the modification time: 1500 ms becomes 1 s
    // and 500000000 ns. This must precede retention, which reads the date back from the file.
    const struct timespec times[2] = { { 0, UTIME_NOW }, { time_t(msecs / 1000), long((msecs % 1000) * 1000000) } };
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);

    // The new path goes in front without reading the folder again, so files absent from the
    // caller's list are neither counted nor removed.
    QStringList all { path };
    all.append(newestFirst);
    applyRetention(all);
    return path;
}

// Keeps the union of two sets: the newest m_limit files, and one file for each UTC day in the
// daily window. With limit 2, 2 days and today the 10th, files from the 10th at 12:00, 11:00 and
// 09:00 and the 9th at 20:00 and 08:00 lose only the 9th at 20:00.
void AutomaticSnapshots::applyRetention(const QStringList &newestFirst) const
{
    QSet<QString> keep;
    for (qsizetype i = 0; i < newestFirst.size() && i < m_limit; ++i)
        keep.insert(newestFirst.at(i));
    if (m_dailyDays >= 1) {
        const QDate today = m_clock.now().toUTC().date();
        // Today counts as one of the days: 7 days ending on the 10th begin on the 4th.
        const QDate first = today.addDays(1 - m_dailyDays);
        QSet<QDate> seen;
        // Runs from oldest to newest, so the first file met for a day, its earliest, is the one
        // kept.
        for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
            const QDate day = modificationDate(newestFirst.at(i)).date();
            if (day >= first && day <= today && !seen.contains(day)) {
                seen.insert(day);
                keep.insert(newestFirst.at(i));
            }
        }
    }
    for (const QString &path : newestFirst) {
        if (!keep.contains(path))
            QFile::remove(path); // a snapshot that can't be removed just stays
    }
}

} // namespace sleevebox
