#pragma once

#include "core/store/file_error.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The results of a review job since its file was last written whole, one line
// per entry result beside the job file. Rewriting the whole job after every
// entry costs time and bytes that grow with the square of its size; a line per
// result keeps a long run linear, and the job file takes the lines in
// (compaction) when the run pauses, closes or starts.
//
// The first line names the job and the revision of the job file the records
// follow, so lines left over from an older file are never replayed over a newer
// one. Each later line is {"id": entry id, "entry": payload}; the payload is the
// job's own coding of the entry, replacing the entry whole, so replaying a line
// twice is harmless.
class ReviewJournal {
public:
    struct Record {
        QUuid id;
        QJsonObject entry;
        friend bool operator==(const Record &, const Record &) = default;
    };

    // The journal never grows beyond `limit` bytes (the job file's own limit).
    ReviewJournal(QString path, qint64 limit);
    ~ReviewJournal();
    ReviewJournal(const ReviewJournal &) = delete;
    ReviewJournal &operator=(const ReviewJournal &) = delete;

    // "<job file>.journal".
    static QString pathBeside(const QString &jobPath);

    const QString &path() const { return m_path; }
    qint64 limit() const { return m_limit; }

    // The records written after the job file at `revision`, in order. No
    // journal, or one of another job or revision, gives none. A last line cut
    // short or damaged (a write a crash interrupted) is dropped; a damaged line
    // before intact ones is Corrupt.
    FileResult<QList<Record>> read(const QUuid &job, qint64 revision) const;
    // The same over a journal's bytes; none for Corrupt.
    static std::optional<QList<Record>> parse(const QByteArray &data, const QUuid &job, qint64 revision);

    // Starts an empty journal, owner-only, for the job file at `revision`.
    FileStatus begin(const QUuid &job, qint64 revision);
    // Adds one record and syncs it before returning. TooLarge, with nothing
    // written, when the journal would pass its limit; compact first.
    FileStatus append(const QUuid &id, const QJsonObject &entry);
    // Removes the journal once its records are in the job file; none is fine.
    FileStatus remove();

    // Bytes in the journal begun last (0 when none is open).
    qint64 size() const { return m_size; }
    // Whether the job should take the lines in now: once the journal is as large
    // as the job file was when last written (or a floor for small jobs), so the
    // total written over a run stays a small multiple of the final file.
    bool wantsCompaction(qint64 jobBytes) const;
    static constexpr qint64 compactionFloor = 1 << 20;

private:
    FileStatus writeLine(const QByteArray &line);
    void close();

    QString m_path;
    qint64 m_limit;
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace sleevebox
