/*
 * Keeps the index in memory on a worker thread and turns it into a JSON file at commit. Operations
 * that need the worker pass through run, whose one-thread pool executes them in call order, so the
 * shared state needs no lock; answers come back on the main thread. Remove and add first load the
 * file if its content is not yet known, while clear replaces the content without reading it. Clear
 * and commit skip the worker when the last answer said the index is empty on disk and nothing is
 * under way.
 */
#include "platform/file_search_index.h"

#include "core/base/main_thread.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/folder.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Decode refuses any other number. After a change here, existing files would be reported as
// damaged by a load, and a commit that follows a clear would leave them in place as foreign.
constexpr qint64 searchIndexVersion = 1;

QString damagedSearchIndexText(const QString &path)
{
    return u"The desktop search index %1 is damaged."_s.arg(path);
}

QString foreignSearchIndexText(const QString &path)
{
    return u"%1 is not a desktop search index this app wrote, so it was left as it is. Move it away to index the collection."_s.arg(path);
}

} // namespace

QByteArray SearchIndexFile::encode(const QList<SystemRecord> &records)
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("records");
    writer.beginArray();
    for (const SystemRecord &record : records) {
        writer.beginObject();
        writer.field("artist", record.artist);
        writer.field("barcode", record.barcode);
        writer.field("detail", record.detail);
        writer.key("id");
        writer.writeUuid(record.id);
        writer.field("title", record.title);
        writer.endObject();
    }
    writer.endArray();
    writer.key("version");
    writer.writeInteger(searchIndexVersion);
    writer.endObject();
    return writer.takeBytes();
}

std::optional<QList<SystemRecord>> SearchIndexFile::decode(const QByteArray &bytes)
{
    if (bytes.size() > maximumBytes)
        return std::nullopt;
    auto decoded = decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        if (in.required<qint64>("version") != searchIndexVersion)
            in.corrupt(QAnyStringView(u"version"), u"an index of another version"_s);
        const JsonArrayReader list = in.array("records");
        QList<SystemRecord> records;
        records.reserve(list.size());
        QSet<QUuid> seen;
        for (qsizetype i = 0; i < list.size(); ++i) {
            const JsonObjectReader item = list.at(i).toObject();
            SystemRecord record { item.required<QUuid>("id"), item.required<QString>("artist"),
                item.required<QString>("title"), item.required<QString>("detail"), item.required<QString>("barcode") };
            // The positions table keeps one row per id, so with a repeated id an add would update
            // only the later row and leave the earlier one stale.
            if (seen.contains(record.id))
                item.corrupt(QAnyStringView(u"id"), u"an id that occurs twice"_s);
            seen.insert(record.id);
            records.append(std::move(record));
        }
        return records;
    });
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

Result<QList<SystemRecord>, QString> SearchIndexFile::read(const QString &path)
{
    const FileResult<QByteArray> bytes = BoundedFile::read(path, maximumBytes);
    if (!bytes) {
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return QList<SystemRecord>();
        return bytes.error().message();
    }
    std::optional<QList<SystemRecord>> records = decode(*bytes);
    if (!records)
        return damagedSearchIndexText(path);
    return std::move(*records);
}

// The three flags move separately. A clear makes the content known and dirty without looking at
// the file, so fileOurs can still be false when the commit comes, and the commit then has to check
// the file.
struct FileSearchIndex::State {
    bool known = false; // the file's content was read or written by this process
    bool dirty = false; // changed since the file was last written
    // What stands at the path was read as an index, written or removed by this
    // process: only then may a commit replace or remove it.
    bool fileOurs = false;
    QList<SystemRecord> records;
    // Row of each id in records. The two must change together; an add looks up the row here and
    // writes to it without a further check.
    QHash<QUuid, qsizetype> positions;

    // The file holds what memory holds, and that is nothing: a clear or a
    // commit has nothing to do.
    bool emptyOnDisk() const { return known && records.isEmpty() && !dirty; }

    // Replaces the whole list and rebuilds the rows. It leaves dirty alone: a load must not set
    // it, while clear and remove set it themselves afterwards.
    void take(QList<SystemRecord> list)
    {
        records = std::move(list);
        positions.clear();
        positions.reserve(records.size());
        for (qsizetype i = 0; i < records.size(); ++i)
            positions.insert(records.at(i).id, i);
        known = true;
    }
    // What the file holds, read once when no clear came first.
    std::optional<QString> load(const QString &path)
    {
        // Also true after a clear, so an add that follows does not bring the old file content
        // back. A failed read leaves this false, and the next remove or add tries the file again.
        if (known)
            return std::nullopt;
        Result<QList<SystemRecord>, QString> read = SearchIndexFile::read(path);
        if (!read)
            return read.error();
        take(std::move(read).value());
        fileOurs = true;
        return std::nullopt;
    }
    // Before the first write or removal: a file at the path that is no index
    // (someone else's) is left alone.
    std::optional<QString> checkFileIsOurs(const QString &path)
    {
        if (fileOurs)
            return std::nullopt;
        // The file is read and decoded in full, so a damaged index counts as foreign too. A
        // missing file passes, which lets the first commit create it.
        const FileResult<QByteArray> bytes = BoundedFile::read(path, SearchIndexFile::maximumBytes);
        if (!bytes && bytes.error().kind() != FileError::Kind::NotFound) {
            // Too large for an index is not one either.
            if (bytes.error().kind() == FileError::Kind::TooLarge)
                return foreignSearchIndexText(path);
            return bytes.error().message();
        }
        if (bytes && !SearchIndexFile::decode(*bytes))
            return foreignSearchIndexText(path);
        fileOurs = true;
        return std::nullopt;
    }
};

FileSearchIndex::FileSearchIndex(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_state(std::make_shared<State>())
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(1);
    // The one thread is made now, while the app starts, and kept: made at the
    // first pass, a second after the list settles, it was all the work then.
    m_pool->setExpiryTimeout(-1);
    // Nothing at the path: the first pass's clear and commit are answered
    // without the thread (with indexing off they are all the pass does).
    run(
        [](State &state, const QString &path) -> std::optional<QString> {
            // With lstat a dangling symbolic link still counts as something at the path. On any
            // error but ENOENT the content stays unknown and is read when first needed. fileOurs
            // stays false here, so a file that appears later is still checked before a commit
            // replaces it.
            struct stat info { };
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT)
                state.take({});
            return std::nullopt;
        },
        [](const std::optional<QString> &) {});
}

FileSearchIndex::~FileSearchIndex()
{
    // A write under way finishes; its answer is dropped with this object.
    m_pool->waitForDone();
}

// Runs work on the pool thread and done on the main thread. The worker evaluates emptyOnDisk
// itself, straight after the work, and sends it along with the error, so the main thread never
// reads State.
void FileSearchIndex::run(Work work, Done done)
{
    struct Outcome {
        std::optional<QString> error;
        bool emptyOnDisk = false;
    };
    QFuture<Outcome> future
        = QtConcurrent::run(m_pool.get(), [state = m_state, path = m_path, work = std::move(work)] {
              std::optional<QString> error = work(*state, path);
              return Outcome { std::move(error), state->emptyOnDisk() };
          });
    ++m_underWay;
    // Shared because both callbacks below need the same done, whichever of them is called.
    const auto shared = std::make_shared<Done>(std::move(done));
    deliverToMainThread(
        future, this,
        [this, shared](const Outcome &outcome) {
            // The count and the flag are brought up to date before done runs, so a clear or commit
            // started from inside done already sees this operation as answered.
            --m_underWay;
            m_emptyOnDisk = outcome.emptyOnDisk;
            (*shared)(outcome.error);
        },
        [this, shared](const QString &failure) {
            --m_underWay;
            // After a failure the state in memory is not known here, so the next clear or commit
            // has to go through the worker.
            m_emptyOnDisk = false;
            (*shared)(failure);
        });
}

// The flag describes only the last answered operation, hence the test of the count. With an add
// still queued on an empty index, the flag is true but the count is 1; answering a commit here
// would skip writing the added records. Done is moved from only when the result is true, so on
// false the caller can still pass it to run.
bool FileSearchIndex::answerWhileEmpty(Done &done)
{
    if (m_underWay != 0 || !m_emptyOnDisk)
        return false;
    // Queued so that done runs after the caller has returned, as it does for operations that use
    // the worker.
    QMetaObject::invokeMethod(this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
    return true;
}

namespace {

std::optional<QString> writeSearchIndex(const QString &path, const QList<SystemRecord> &records)
{
    if (FileStatus failed = Folder::makePath(QFileInfo(path).absolutePath()))
        return failed->message();
    if (FileStatus failed = AtomicFile::write(path, SearchIndexFile::encode(records), AtomicFile::Access::Private))
        return failed->message();
    return std::nullopt;
}

} // namespace

void FileSearchIndex::clear(Done done)
{
    if (answerWhileEmpty(done))
        return;
    run(
        [](State &state, const QString &) -> std::optional<QString> {
            // Cleared again while it is known to be empty on disk (indexing
            // off, each change of the list): nothing to write.
            if (state.emptyOnDisk())
                return std::nullopt;
            state.take({});
            state.dirty = true;
            return std::nullopt;
        },
        std::move(done));
}

void FileSearchIndex::remove(const QStringList &ids, Done done)
{
    run(
        [ids](State &state, const QString &path) -> std::optional<QString> {
            if (std::optional<QString> failed = state.load(path))
                return failed;
            QSet<QUuid> gone;
            for (const QString &id : ids) {
                // Ids that do not parse or are not in the index are skipped, and the set merges
                // repeats, so its size is the number of rows to drop. With 5 records and the ids
                // A, A and an unknown one, gone holds 1 and 4 rows are kept.
                if (std::optional<QUuid> uuid = Text::parseUuid(id); uuid && state.positions.contains(*uuid))
                    gone.insert(*uuid);
            }
            if (gone.isEmpty())
                return std::nullopt;
            QList<SystemRecord> kept;
            kept.reserve(state.records.size() - gone.size());
            for (const SystemRecord &record : std::as_const(state.records)) {
                if (!gone.contains(record.id))
                    kept.append(record);
            }
            // Rows after a removed one move up, so the positions are rebuilt: dropping row 1 of 4
            // turns rows 2 and 3 into 1 and 2.
            state.take(std::move(kept));
            state.dirty = true;
            return std::nullopt;
        },
        std::move(done));
}

void FileSearchIndex::add(const QList<SystemRecord> &records, Done done)
{
    run(
        [records](State &state, const QString &path) -> std::optional<QString> {
            if (std::optional<QString> failed = state.load(path))
                return failed;
            for (const SystemRecord &record : records) {
                // A known id is replaced in its row, which keeps all positions valid; if an id
                // occurs twice in one call, the later record wins.
                const auto found = state.positions.constFind(record.id);
                if (found != state.positions.constEnd()) {
                    state.records[*found] = record;
                } else {
                    // The size before the append is the row the record will get: with 3 records,
                    // row 3.
                    state.positions.insert(record.id, state.records.size());
                    state.records.append(record);
                }
            }
            state.dirty = state.dirty || !records.isEmpty();
            return std::nullopt;
        },
        std::move(done));
}

void FileSearchIndex::commit(Done done)
{
    if (answerWhileEmpty(done))
        return;
    run(
        [](State &state, const QString &path) -> std::optional<QString> {
            if (!state.dirty)
                return std::nullopt;
            // Has to come before both the removal and the write, since either would destroy a file
            // that is not an index.
            if (std::optional<QString> foreign = state.checkFileIsOurs(path))
                return foreign;
            if (state.records.isEmpty()) {
                // An empty index is no file at all.
                const QByteArray name = QFile::encodeName(path);
                // A file that is already missing counts as removed. After a real removal the
                // folder is synced, so that the removal itself reaches the disk.
                if (::unlink(name.constData()) != 0) {
                    if (errno != ENOENT)
                        return FileError::fromErrno(errno, path).message();
                } else if (FileStatus failed = AtomicFile::syncFolder(QFileInfo(path).absolutePath());
                    failed && failed->kind() != FileError::Kind::NotFound)
                    return failed->message();
            } else if (std::optional<QString> failed = writeSearchIndex(path, state.records)) {
                return failed;
            }
            // Reached only on success. Each failure above returns with dirty still set, so the
            // changes stay in memory and the next commit tries again.
            state.dirty = false;
            state.fileOurs = true;
            return std::nullopt;
        },
        std::move(done));
}

} // namespace sleevebox
