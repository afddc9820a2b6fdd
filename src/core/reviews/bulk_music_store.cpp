/*
 * Keeps a review job on disk as one whole file plus a journal of single results, so that a result
 * costs one appended line instead of a full rewrite. The revision joins the two: save writes the
 * file one revision higher and then begins a journal under that number, and load replays only a
 * journal carrying the file's job id and revision. After load the journal is not open, so the
 * first record becomes a whole save. The known previews follow what file and journal hold, so
 * later lines can refer to them.
 */
#include "core/reviews/bulk_music_store.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString BulkMusicStore::fileName() { return u"MusicReview.json"_s; }

// The journal path is built from m_path, not from the moved-from path, which works because m_path
// is declared before m_journal.
BulkMusicStore::BulkMusicStore(QString path, qint64 limit)
    : m_path(std::move(path))
    , m_limit(limit)
    , m_journal(ReviewJournal::pathBeside(m_path), limit)
{ }

FileResult<std::optional<BulkMusicJob>> BulkMusicStore::load()
{
    auto bytes = BoundedFile::read(m_path, m_limit);
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<BulkMusicJob>();
        return bytes.error();
    }
    BulkMusicPreviews previews;
    auto job = BulkMusicJob::decoded(bytes.value(), &previews);
    if (!job)
        return FileError::corrupt(m_path);
    const auto records = m_journal.read(job->id, job->revision);
    if (!records)
        return records.error();
    // Replay comes first so that validate checks the job with its journalled results in it. The
    // store's own fields change only after both pass.
    if (!job->replay(records.value(), previews))
        return FileError::corrupt(m_journal.path());
    if (job->validate())
        return FileError::corrupt(m_path);
    m_revision = job->revision;
    m_fileBytes = bytes.value().size();
    m_known = std::move(previews);
    m_needsCompaction = !records->isEmpty();
    // The journal's records go into the file at the next save, which starts a new journal.
    m_journalOpen = false;
    return std::optional<BulkMusicJob>(std::move(job).value());
}

FileStatus BulkMusicStore::save(const BulkMusicJob &job)
{
    if (job.validate())
        return FileError::corrupt(m_path);
    BulkMusicJob written = job;
    written.revision = m_revision + 1;
    BulkMusicPreviews previews;
    const auto bytes = written.encoded(&previews);
    if (!bytes)
        return FileError::corrupt(m_path);
    if (bytes->size() > m_limit)
        return FileError(FileError::Kind::TooLarge, m_path, 0, m_limit);
    const QString folder = QFileInfo(m_path).absolutePath();
    // mkpath reports no errno, so EACCES stands for whatever went wrong.
    if (!QDir().mkpath(folder))
        return FileError::fromErrno(EACCES, folder);
    if (auto failed = AtomicFile::write(m_path, bytes.value(), AtomicFile::Access::Private))
        return failed;
    m_bytesWritten += bytes->size();
    m_revision = written.revision;
    m_fileBytes = bytes->size();
    m_known = std::move(previews);
    m_needsCompaction = false;
    // A journal of the older revision no longer applies; a crash before this
    // point leaves it naming that revision, so it is ignored.
    m_journalOpen = false;
    if (auto failed = m_journal.begin(job.id, m_revision))
        return failed;
    m_journalOpen = true;
    m_bytesWritten += m_journal.size();
    return std::nullopt;
}

FileStatus BulkMusicStore::record(const BulkMusicJob &job, qsizetype index)
{
    if (!m_journalOpen || index < 0 || index >= job.entries.size())
        return save(job);
    const BulkMusicEntry &entry = job.entries.at(index);
    const auto key = entry.sourceKey();
    // Worked out before entryRecord, which is handed m_known and can add the key; afterwards there
    // would be no telling whether this call put it there.
    const bool newKey = key && !m_known.contains(*key);
    const QJsonObject line = BulkMusicJob::entryRecord(entry, m_known);
    const qint64 before = m_journal.size();
    if (auto failed = m_journal.append(entry.id, line)) {
        // A preview that never reached the journal must not be referred to later.
        if (newKey)
            m_known.remove(*key);
        m_bytesWritten += m_journal.size() - before;
        if (failed->kind() == FileError::Kind::TooLarge)
            return save(job);
        // The journal may now end in a torn line, and more lines after it would leave the damage
        // in the middle, which reads as corrupt. Closing it sends the next record to save.
        m_journalOpen = false;
        return failed;
    }
    m_bytesWritten += m_journal.size() - before;
    m_needsCompaction = true;
    if (m_journal.wantsCompaction(m_fileBytes))
        return save(job);
    return std::nullopt;
}

FileStatus BulkMusicStore::discard()
{
    m_journalOpen = false;
    if (auto failed = m_journal.remove())
        return failed;
    const QByteArray native = QFile::encodeName(m_path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return FileError::fromErrno(errno, m_path);
    m_revision = 0;
    m_known.clear();
    m_needsCompaction = false;
    return std::nullopt;
}

} // namespace sleevebox
