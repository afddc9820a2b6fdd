/*
 * These tests run the snapshot folder against a manual clock and a temporary folder, so ages,
 * names and retention follow from fixed times. One helper plants files with a chosen modification
 * time, and the listing then has to order them by that time. Writing a snapshot also thins out
 * older ones, which the last test follows through 40 days of hourly files. Results are compared by
 * file name, because the temporary folder's path differs from run to run.
 */
#include "core/store/automatic_snapshots.h"

#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sleevebox::AutomaticSnapshots;
using sleevebox::test::ManualClock;

namespace {

// The half hour matters to the retention test: whole hours before 15:30 fall on the half hour, so
// 15 hours earlier is 00:30 the same day and 16 hours earlier is 23:30 the day before.
const QDateTime kNow(QDate(2026, 3, 10), QTime(15, 30), Qt::UTC);

void makeFile(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    // The file is closed before its time is set, because a later flush of buffered bytes would
    // move the modification time again. Milliseconds are split for the call: a remainder of 42
    // becomes 42,000,000 nanoseconds.
    const qint64 msecs = modified.toMSecsSinceEpoch();
    const struct timespec times[2] = { { 0, UTIME_NOW }, { time_t(msecs / 1000), long((msecs % 1000) * 1000000) } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result.append(QFileInfo(path).fileName());
    return result;
}

} // namespace

TEST(AutomaticSnapshotsTest, ListingCountsExactExtensionsNewestFirst)
{
    QTemporaryDir dir;
    ManualClock clock(kNow);
    AutomaticSnapshots snapshots(dir.path(), 10, 3600, 30, clock);
    makeFile(dir.filePath(u"a.json"_s), kNow.addSecs(-300));
    makeFile(dir.filePath(u"notes.json"_s), kNow.addSecs(-100));
    makeFile(dir.filePath(u"b.sleeveboxsnapshot"_s), kNow.addSecs(-200));
    // The entries that must be left out carry the newest time, so one that slipped through would
    // head the list.
    makeFile(dir.filePath(u"c.SLEEVEBOXSNAPSHOT"_s), kNow);
    makeFile(dir.filePath(u".hidden.json"_s), kNow);
    makeFile(dir.filePath(u"d.json.txt"_s), kNow);
    makeFile(dir.filePath(u"json"_s), kNow);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder.json"_s));
    EXPECT_EQ(names(snapshots.paths()), (QStringList { u"notes.json"_s, u"b.sleeveboxsnapshot"_s, u"a.json"_s }));

    AutomaticSnapshots none(dir.filePath(u"absent"_s), 10, 3600, 30, clock);
    EXPECT_TRUE(none.paths().isEmpty());
}

TEST(AutomaticSnapshotsTest, NewSnapshotIsNamedAndDatedByTheClock)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(15, 30, 5, 42), Qt::UTC));
    AutomaticSnapshots snapshots(dir.filePath(u"Backups"_s), 10, 3600, 30, clock);
    const auto path = snapshots.write("bytes", AutomaticSnapshots::Form::AssetSnapshot, {});
    ASSERT_TRUE(path) << qPrintable(path.error().message());
    EXPECT_TRUE(QRegularExpression(u"^Sleevebox-2026-03-10-153005-042-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"
                                   u"\\.sleeveboxsnapshot$"_s)
                    .match(QFileInfo(*path).fileName())
                    .hasMatch())
        << qPrintable(*path);
    EXPECT_EQ(AutomaticSnapshots::modificationDate(*path), clock.now());
    EXPECT_EQ(snapshots.paths(), QStringList { *path });
}

// Hourly snapshots for 40 days, then one more: the 10 newest stay, plus the
// earliest of each UTC day of the last 30 days (today included).
TEST(AutomaticSnapshotsTest, RetentionKeepsNewestAndEarliestOfRecentDays)
{
    QTemporaryDir dir;
    ManualClock clock(kNow);
    AutomaticSnapshots snapshots(dir.path(), 10, 3600, 30, clock);
    QStringList expected;
    // With today counted, 30 days reach back to 9 February 2026.
    const QDate firstKeptDay = kNow.date().addDays(-29);
    for (int hour = 40 * 24; hour >= 1; --hour) {
        const QDateTime when = kNow.addSecs(-3600 * hour);
        const QString name = u"s-"_s + QString::number(hour) + u".json"_s;
        makeFile(dir.filePath(name), when);
        const bool earliestOfRecentDay = when.date() >= firstKeptDay && when.time().hour() == 0;
        // kNow is 15:30, so the ten newest are hours 1 to 10 before it.
        const bool newest = hour <= 9;
        // Hours 1 to 9 and the snapshot written below at kNow make the ten newest. Hour 15 is
        // today's 00:30 file, so the two groups don't overlap.
        if (earliestOfRecentDay || newest)
            expected.append(name);
    }
    const auto path = snapshots.write("new", AutomaticSnapshots::Form::ByteCopy, snapshots.paths());
    ASSERT_TRUE(path);
    expected.append(QFileInfo(*path).fileName());
    QStringList kept = names(snapshots.paths());
    kept.sort();
    expected.sort();
    EXPECT_EQ(kept, expected);
    // Every day's earliest is its 00:30 snapshot, today's too, and none is among the 10 newest.
    EXPECT_EQ(kept.size(), 10 + 30);
}
