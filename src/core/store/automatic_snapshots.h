#pragma once

#include "core/store/file_error.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace sleevebox {

class AtomicFileStream;
class Clock;

// The folder of automatic snapshots beside a library file: which files count as
// snapshots, when the next one is due, how a new one is named and written, and
// which ones retention keeps. What goes into a snapshot is the store's business.
class AutomaticSnapshots {
public:
    enum class Form {
        ByteCopy, // the library file's bytes as they were: "json"
        AssetSnapshot, // re-encoded with images in the folder's "Artwork": "sleeveboxsnapshot"
    };

    static const QString byteCopyExtension; // "json"
    static const QString assetSnapshotExtension; // "sleeveboxsnapshot"

    // limit below 1 counts as 1, interval below zero or NaN as 0, days below 0 as 0.
    AutomaticSnapshots(QString folder, int limit, double intervalSeconds, int dailyDays, const Clock &clock);

    const QString &folder() const { return m_folder; }
    QString artworkFolder() const;
    int limit() const { return m_limit; }
    double intervalSeconds() const { return m_interval; }
    int dailyDays() const { return m_dailyDays; }

    // Snapshot files, newest first; an unreadable folder gives an empty list.
    QStringList paths() const;
    // When the newest snapshot is younger than the interval, none is due.
    bool isDue(const QStringList &newestFirst) const;
    // Writes a new snapshot atomically (creating the folder), dates it by the clock
    // and thins the folder by retention. Returns the new file's path.
    FileResult<QString> write(QByteArrayView content, Form form, const QStringList &newestFirst);
    // write() with the content streamed by `fill` into the new file; a false
    // return leaves no snapshot and gives the Cancelled error.
    FileResult<QString> write(
        Form form, const QStringList &newestFirst, const std::function<bool(AtomicFileStream &)> &fill);

    // A file's content modification date; the distant past when it can't be read.
    static QDateTime modificationDate(const QString &path);
    static QDateTime distantPast();

private:
    QString newName(Form form) const;
    void applyRetention(const QStringList &newestFirst) const;

    QString m_folder;
    int m_limit;
    double m_interval;
    int m_dailyDays;
    const Clock &m_clock;
};

} // namespace sleevebox
