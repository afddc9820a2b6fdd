/*
 * Stores a value review job as a whole file followed by a journal of entry results. load decodes
 * the file, lays the journal lines over it, takes out values dated ahead and validates; save
 * writes everything at a new revision and begins an empty journal; record appends one line when a
 * journal is open for the same job and not yet due, and otherwise calls save. The job id and
 * revision kept here decide which journal belongs to the file, and m_journalOpen is set only once
 * save has done both steps.
 */
#include "core/reviews/bulk_value_store.h"

#include "core/judgement/bulk_value_entry.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>

#include <cerrno>
#include <unistd.h>

namespace sleevebox {

namespace {

// Encodes the entry with its own coder and parses the bytes back, because the journal takes a
// QJsonObject. The line therefore has the form that load decodes again. Nothing is returned when
// the writer reports an error.
std::optional<QJsonObject> entryObject(const BulkValueEntry &entry)
{
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    entry.encode(writer);
    if (writer.error())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(writer.takeBytes());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QString BulkValueStoreError::message() const
{
    if (file)
        return file->message();
    if (fault == BulkValueJobFault::invalidResult)
        return toString(BulkValueError::invalidResult);
    return QStringLiteral("The data isn't in the correct format.");
}

BulkValueStore::BulkValueStore(QString path, qint64 limit)
    : m_path(std::move(path))
    , m_limit(limit)
    , m_journal(ReviewJournal::pathBeside(m_path), limit)
{ }

Result<std::optional<LoadedBulkValueJob>, BulkValueStoreError> BulkValueStore::load(Timestamp now)
{
    auto bytes = BoundedFile::read(m_path, m_limit);
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return std::optional<LoadedBulkValueJob>();
        return BulkValueStoreError {bytes.error()};
    }
    auto decoded = BulkValueJob::decoded(bytes.value());
    if (!decoded)
        return BulkValueStoreError {FileError::corrupt(m_path)};
    LoadedBulkValueJob loaded {std::move(decoded).value(), 0};
    BulkValueJob &job = loaded.job;
    const auto records = m_journal.read(job.id, job.revision);
    if (!records)
        return BulkValueStoreError {records.error()};
    if (!records.value().isEmpty()) {
        QHash<QUuid, qsizetype> positions;
        positions.reserve(job.entries.size());
        for (qsizetype i = 0; i < job.entries.size(); ++i)
            positions.insert(job.entries[i].id(), i);
        // Lines are applied in written order, so of two lines for one entry the later stands. An
        // unknown id, or a payload whose own id differs from the line's, refuses the load. Because
        // the id has to match, a replacement never upsets positions.
        for (const ReviewJournal::Record &record : records.value()) {
            const auto entry
                = decodeJson<BulkValueEntry>(QJsonDocument(record.entry).toJson(QJsonDocument::Compact));
            const auto position = positions.constFind(record.id);
            if (!entry || position == positions.cend() || entry.value().id() != record.id)
                return BulkValueStoreError {FileError::corrupt(m_journal.path())};
            job.entries[*position] = entry.value();
        }
    }
    loaded.returnedValues = job.returnValuesDatedAhead(now);
    if (const auto fault = job.validate(now))
        return BulkValueStoreError {std::nullopt, *fault};
    m_jobID = job.id;
    m_revision = job.revision;
    m_jobBytes = bytes.value().size();
    // The next record therefore saves whole, which takes the replayed lines into the file.
    m_journalOpen = false;
    m_journalled = records.value().size();
    return std::optional<LoadedBulkValueJob>(std::move(loaded));
}

Status<BulkValueStoreError> BulkValueStore::save(const BulkValueJob &job, Timestamp now)
{
    if (const auto fault = job.validate(now))
        return BulkValueStoreError {std::nullopt, *fault};
    BulkValueJob written = job;
    // The caller's job is not updated by a save, so its revision can lag behind the store's. With
    // job.revision 3 and m_revision 5 for the same id this gives 6; a different job at revision 0
    // gives 1. A reused number would let left-over journal lines match the new file.
    written.revision = std::max(job.revision, m_jobID == job.id ? m_revision : 0) + 1;
    auto bytes = written.encoded();
    if (!bytes)
        return BulkValueStoreError {FileError::corrupt(m_path)};
    if (bytes.value().size() > m_limit)
        return BulkValueStoreError {FileError(FileError::Kind::TooLarge, m_path, 0, m_limit)};
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return BulkValueStoreError {FileError::fromErrno(EACCES, folder)};
    if (auto failed = AtomicFile::write(m_path, bytes.value(), AtomicFile::Access::Private))
        return BulkValueStoreError {*failed};
    m_bytesWritten += bytes.value().size();
    // The journal of the older revision is now ignored; a new one follows this write.
    m_jobID = job.id;
    m_revision = written.revision;
    m_jobBytes = bytes.value().size();
    m_journalled = 0;
    m_journalOpen = false;
    if (auto failed = m_journal.begin(m_jobID, m_revision))
        return BulkValueStoreError {*failed};
    m_journalOpen = true;
    m_bytesWritten += m_journal.size();
    return std::nullopt;
}

Status<BulkValueStoreError> BulkValueStore::record(const BulkValueJob &job, qsizetype index, Timestamp now)
{
    // The job passed in already holds the new result, so a whole save records it as well.
    // Otherwise index must be a valid position, and only that entry is checked, which keeps the
    // cost apart from the job's size.
    if (!m_journalOpen || m_jobID != job.id || m_journal.wantsCompaction(m_jobBytes))
        return save(job, now);
    const BulkValueEntry &entry = job.entries.at(index);
    if (const auto fault = BulkValueJob::validateEntry(entry, now))
        return BulkValueStoreError {std::nullopt, *fault};
    const auto object = entryObject(entry);
    if (!object)
        return BulkValueStoreError {FileError::corrupt(m_path)};
    const qint64 before = m_journal.size();
    if (auto failed = m_journal.append(entry.id(), *object)) {
        if (failed->kind() == FileError::Kind::TooLarge)
            return save(job, now);
        return BulkValueStoreError {*failed};
    }
    m_bytesWritten += m_journal.size() - before;
    ++m_journalled;
    return std::nullopt;
}

Status<BulkValueStoreError> BulkValueStore::discard()
{
    const QByteArray native = QFile::encodeName(m_path);
    // The file goes first: if the journal stays behind, load finds no job file and gives none
    // without reading it.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return BulkValueStoreError {FileError::fromErrno(errno, m_path)};
    m_journalOpen = false;
    m_journalled = 0;
    if (auto failed = m_journal.remove())
        return BulkValueStoreError {*failed};
    return std::nullopt;
}

} // namespace sleevebox
