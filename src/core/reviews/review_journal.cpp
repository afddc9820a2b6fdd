/*
 * Appends review results as JSON lines to a file beside the job file and reads them back. begin
 * truncates the file and writes a header with job id and revision, append adds synced records
 * behind it, and read accepts the records only under a matching header. begin must follow the
 * writing of the job file, because the older lines are lost once it opens the journal. m_fd is -1
 * while no journal is open, and m_size counts the bytes written since begin, header included.
 */
#include "core/reviews/review_journal.h"

#include "core/base/json_node_budget.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/values/text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

std::optional<QJsonObject> journalLine(QByteArrayView line)
{
    const QByteArray bytes = line.toByteArray();
    // Tested before parsing, so a line over the budget is refused without its tree being built.
    if (!jsonFitsNodeBudget(bytes))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<ReviewJournal::Record> journalRecord(QByteArrayView line)
{
    const auto object = journalLine(line);
    if (!object)
        return std::nullopt;
    const QJsonValue id = object->value("id"_L1);
    const QJsonValue entry = object->value("entry"_L1);
    if (!id.isString() || !entry.isObject())
        return std::nullopt;
    const auto uuid = Text::parseUuid(id.toString());
    if (!uuid)
        return std::nullopt;
    return ReviewJournal::Record { *uuid, entry.toObject() };
}

// The compact form escapes line breaks inside strings, so the one added here is the only newline
// and parse can split on it.
QByteArray compactLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

ReviewJournal::ReviewJournal(QString path, qint64 limit)
    : m_path(std::move(path))
    , m_limit(limit)
{ }

ReviewJournal::~ReviewJournal() { close(); }

QString ReviewJournal::pathBeside(const QString &jobPath) { return jobPath + u".journal"_s; }

FileResult<QList<ReviewJournal::Record>> ReviewJournal::read(const QUuid &job, qint64 revision) const
{
    auto bytes = BoundedFile::read(m_path, m_limit);
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return QList<Record>();
        return bytes.error();
    }
    auto records = parse(bytes.value(), job, revision);
    if (!records)
        return FileError::corrupt(m_path);
    return std::move(*records);
}

// Gives an empty list when there is nothing to replay and nullopt for damage. With a matching
// header H, the lines H, R1, bad give R1, while H, bad, R2 give nullopt.
std::optional<QList<ReviewJournal::Record>> ReviewJournal::parse(
    const QByteArray &data, const QUuid &job, qint64 revision)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype end = data.indexOf('\n', start);
        // Bytes after the last newline are a line whose write never finished.
        if (end < 0)
            break;
        lines.append(QByteArrayView(data).sliced(start, end - start));
        start = end + 1;
    }
    if (lines.isEmpty())
        return QList<Record>();
    const auto header = journalLine(lines.first());
    if (!header) {
        // A header alone that did not reach the disk whole holds nothing.
        if (lines.size() == 1)
            return QList<Record>();
        return std::nullopt;
    }
    const auto headerJob = Text::parseUuid(header->value("job"_L1).toString());
    const QJsonValue headerRevision = header->value("revision"_L1);
    // A header of another job or revision marks a left-over journal, which is not an error. The
    // number is compared as a double because begin writes it as one.
    if (!headerJob || *headerJob != job || !headerRevision.isDouble()
        || headerRevision.toDouble() != double(revision))
        return QList<Record>();
    QList<Record> records;
    records.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto record = journalRecord(lines.at(i));
        if (!record) {
            // A crash may leave the last line with zeros or a part of itself.
            if (i == lines.size() - 1)
                break;
            return std::nullopt;
        }
        records.append(std::move(*record));
    }
    return records;
}

FileStatus ReviewJournal::begin(const QUuid &job, qint64 revision)
{
    close();
    const QByteArray native = QFile::encodeName(m_path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return FileError::fromErrno(errno, m_path);
    // An existing journal of another job keeps its mode through O_CREAT.
    if (::fchmod(m_fd, 0600) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        close();
        return FileError::fromErrno(error, m_path);
    }
    m_size = 0;
    QJsonObject header;
    header.insert("job"_L1, Text::uuidString(job));
    header.insert("revision"_L1, double(revision));
    if (auto failed = writeLine(compactLine(header))) {
        close();
        return failed;
    }
    // writeLine syncs the contents, but a newly created name needs its folder synced to outlast a
    // crash.
    return AtomicFile::syncFolder(QFileInfo(m_path).absolutePath());
}

FileStatus ReviewJournal::append(const QUuid &id, const QJsonObject &entry)
{
    if (m_fd < 0)
        return FileError(FileError::Kind::NotFound, m_path, ENOENT);
    QJsonObject record;
    record.insert("id"_L1, Text::uuidString(id));
    record.insert("entry"_L1, entry);
    const QByteArray line = compactLine(record);
    // Checked before writing, so a refusal leaves the journal as it was. With a limit of 1000 and
    // 900 bytes in it, a 100-byte line fits and a 101-byte line is refused.
    if (m_size + line.size() > m_limit)
        return FileError(FileError::Kind::TooLarge, m_path, 0, m_limit);
    return writeLine(line);
}

FileStatus ReviewJournal::writeLine(const QByteArray &line)
{
    qsizetype written = 0;
    // write may take part of the line: if 120 of 200 bytes go through, the next pass sends the
    // other 80. An interrupted call is repeated.
    while (written < line.size()) {
        const ssize_t count = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Whatever part reached the file reads back as a torn last line.
            m_size += written;
            return FileError::fromErrno(error, m_path);
        }
        written += count;
    }
    m_size += written;
    if (::fdatasync(m_fd) != 0)
        return FileError::fromErrno(errno, m_path);
    return std::nullopt;
}

FileStatus ReviewJournal::remove()
{
    close();
    const QByteArray native = QFile::encodeName(m_path);
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return FileError::fromErrno(errno, m_path);
    return std::nullopt;
}

bool ReviewJournal::wantsCompaction(qint64 jobBytes) const
{
    // A job file of 300,000 bytes waits for the floor of 1,048,576; one of 5,000,000 waits for
    // 5,000,000.
    return m_size >= std::max(jobBytes, compactionFloor);
}

// Can be called repeatedly; with -1 there is nothing to close. Setting m_size to 0 also makes
// wantsCompaction false, as its threshold is at least the floor.
void ReviewJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

} // namespace sleevebox
