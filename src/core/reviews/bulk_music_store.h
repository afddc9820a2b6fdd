#pragma once

#include "core/reviews/bulk_music_job.h"
#include "core/reviews/review_journal.h"
#include "core/store/file_error.h"

#include <QString>

#include <optional>

namespace sleevebox {

// The file "MusicReview.json" and the journal of entry results beside it. One
// thread at a time uses a store (the runner's file worker). The file is private
// (the collection's contents), written owner-only through AtomicFile.
class BulkMusicStore {
public:
    static QString fileName();

    explicit BulkMusicStore(QString path, qint64 limit = BulkMusicJob::byteLimit);

    const QString &path() const { return m_path; }
    qint64 limit() const { return m_limit; }

    // The saved job with the journal's results in it, validated; none when no
    // file exists. TooLarge past the limit; Corrupt for a file or journal that
    // does not decode or a job that breaks a rule. The files are left alone.
    FileResult<std::optional<BulkMusicJob>> load();
    // Writes the job whole (validated first, refused past the limit) and starts
    // an empty journal for it: the compaction.
    FileStatus save(const BulkMusicJob &job);
    // Records the result of one entry in the journal, or writes the job whole
    // when no journal follows the file yet or the journal has grown as large as
    // the file.
    FileStatus record(const BulkMusicJob &job, qsizetype index);
    // Removes the file and its journal; none there is fine.
    FileStatus discard();

    // Whether results are in the journal that the file does not hold yet.
    bool needsCompaction() const { return m_needsCompaction; }

    // Bytes written to the file and the journal since the store was made.
    qint64 bytesWritten() const { return m_bytesWritten; }

private:
    QString m_path;
    qint64 m_limit;
    ReviewJournal m_journal;
    bool m_journalOpen = false;
    bool m_needsCompaction = false;
    qint64 m_revision = 0;
    qint64 m_fileBytes = 0;
    qint64 m_bytesWritten = 0;
    BulkMusicPreviews m_known;
};

} // namespace sleevebox
