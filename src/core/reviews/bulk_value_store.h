#pragma once

#include "core/base/result.h"
#include "core/reviews/bulk_value_job.h"
#include "core/reviews/review_journal.h"
#include "core/store/file_error.h"

#include <QString>

#include <optional>

namespace sleevebox {

// Why the value review file could not be read or written: a file failure, or
// a job that breaks its rules (data, or a stored value the price check refuses).
struct BulkValueStoreError {
    std::optional<FileError> file;
    BulkValueJobFault fault = BulkValueJobFault::corrupt;

    // The sentence put after the runner's own words.
    QString message() const;
};

// A job as read back: the job, and how many of its fetched values were
// dated ahead of the clock and returned to waiting.
struct LoadedBulkValueJob {
    BulkValueJob job;
    int returnedValues = 0;
};

// Keeps "ValueReview.json" and the journal of entry results beside it. A run
// adds each entry's result to the journal (one synced line), and the job file
// is rewritten whole only when the journal has grown as large as it, or when
// asked (start, pause, close and every change outside a run), so a long run
// writes bytes in proportion to the job, not to its square. Both files hold
// copies' data and values: they are written owner-only.
class BulkValueStore {
public:
    // Room for a full job: every entry may take this many bytes (a snapshot,
    // its fetched value and message), so a job at its entry cap still fits.
    static constexpr qint64 maximumEntryBytes = 2048;
    static constexpr qint64 headerBytes = 65536;
    static constexpr qint64 defaultLimit = BulkValueJob::maximumEntries * maximumEntryBytes + headerBytes;

    explicit BulkValueStore(QString path, qint64 limit = defaultLimit);

    const QString &path() const { return m_path; }
    qint64 limit() const { return m_limit; }

    // The job file with the journalled results after it. No file gives none;
    // a file above the limit, that does not decode or breaks a rule of the
    // job is an error and left as it is.
    Result<std::optional<LoadedBulkValueJob>, BulkValueStoreError> load(Timestamp now);
    // Writes the job whole (validated first; nothing is written for an invalid
    // job or one whose bytes pass the limit) and starts an empty journal.
    Status<BulkValueStoreError> save(const BulkValueJob &job, Timestamp now);
    // Records the result of the entry at `index`: one journal line, or a whole
    // write when the journal is due to be taken in.
    Status<BulkValueStoreError> record(const BulkValueJob &job, qsizetype index, Timestamp now);
    // Whether results wait in the journal that the job file does not hold.
    bool hasJournalled() const { return m_journalled > 0; }
    // Removes the file and its journal; none is no error.
    Status<BulkValueStoreError> discard();

    // Bytes written to both files since this store was made.
    qint64 bytesWritten() const { return m_bytesWritten; }

    static constexpr const char *fileName = "ValueReview.json";

private:
    QString m_path;
    qint64 m_limit;
    ReviewJournal m_journal;
    QUuid m_jobID;
    qint64 m_revision = 0;
    qint64 m_jobBytes = 0;
    bool m_journalOpen = false;
    qsizetype m_journalled = 0;
    qint64 m_bytesWritten = 0;
};

} // namespace sleevebox
