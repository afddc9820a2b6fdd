/*
 * Keeps a library's sync data in a PostgreSQL database: content blobs as large objects found by
 * their hash, records whose fields are bytes, and dated recovery checkpoints. A request is a job
 * handed to the connection, answered through a future; apart from the bare account query, its
 * server work runs in inTransaction(), which checks the account first and commits only when the
 * body succeeds. Helpers therefore undo their writes by returning an error. Record changes draw
 * their numbers from one sequence, and a trigger sends the number of a head change to listeners.
 * ensureZones() has to have made the schema before the other requests can find their tables.
 */
#include "cloud/pg_cloud_transport.h"

#include "cloud/pg_cloud_records.h"
#include "cloud/pg_connection.h"
#include "core/base/clock.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "core/values/timestamp.h"

#include <libpq-fe.h>
#include <libpq/libpq-fs.h>

#include <QSet>
#include <QStringList>

#include <atomic>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// One hook for the whole process, shared by all transports. It is atomic so that it can be
// replaced while a job is reading it.
std::atomic<PgCloudTransport::StageHook> stageHook { nullptr };

// Called after a piece of a blob was read or written, so a hook can observe or interrupt a
// transfer between two pieces.
void reach(PgCloudTransport::Stage stage)
{
    // The hook is loaded once into a local: testing and calling the atomic separately could call a
    // null pointer if the hook were cleared in between.
    if (const PgCloudTransport::StageHook hook = stageHook.load())
        hook(stage);
}

// One key for every writer of the schema, so two first starts never race.
constexpr qint64 schemaLockKey = 0x5a71'5b0c'0001;

// The schema, made once in the transaction that records its version. The
// trigger tells listeners of every head change.
const char *const schemaStatements[] = {
    "CREATE TABLE schema_version (version bigint NOT NULL)",
    "CREATE TABLE account (id uuid PRIMARY KEY, application text NOT NULL)",
    "CREATE SEQUENCE change_seq",
    "CREATE TABLE zone (name text PRIMARY KEY)",
    "CREATE TABLE record (zone text NOT NULL REFERENCES zone (name), name text NOT NULL, type text NOT NULL, "
    "fields bytea NOT NULL, change_tag bigint NOT NULL, seq bigint NOT NULL, PRIMARY KEY (zone, name))",
    "CREATE INDEX record_seq ON record (zone, seq)",
    "CREATE TABLE content (hash text PRIMARY KEY, size bigint NOT NULL, blob oid NOT NULL)",
    "CREATE TABLE recovery (head text PRIMARY KEY, created_at double precision NOT NULL)",
    "CREATE INDEX recovery_order ON recovery (created_at DESC, head)",
    "CREATE FUNCTION sleevebox_head_changed() RETURNS trigger LANGUAGE plpgsql AS "
    "'BEGIN PERFORM pg_notify(''sleevebox_collection'', NEW.seq::text); RETURN NULL; END'",
    "CREATE TRIGGER record_head_changed AFTER INSERT OR UPDATE ON record FOR EACH ROW "
    "WHEN (NEW.zone = 'SleeveboxCollection') EXECUTE FUNCTION sleevebox_head_changed()",
};

PgValue text(QStringView value)
{
    return PgValue::text(value);
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    // Sends nothing yet; begin() opens the transaction, and the connection must outlive this
    // object.
    explicit Transaction(PgConnection &connection)
        : m_connection(connection)
    { }
    // Runs on every early return of inTransaction(), which is how a failed body is undone. An
    // error of the ROLLBACK itself has nowhere to go and is dropped.
    ~Transaction()
    {
        if (m_open)
            m_connection.command("ROLLBACK");
    }
    std::optional<PgError> begin()
    {
        std::optional<PgError> error = m_connection.command("BEGIN");
        // After a failed BEGIN there is nothing to undo, so the destructor must not send a
        // ROLLBACK.
        m_open = !error;
        return error;
    }
    std::optional<PgError> commit()
    {
        // Cleared before COMMIT is sent, whatever its outcome: the server ends the transaction
        // even when the commit fails, so a ROLLBACK afterwards would find none open.
        m_open = false;
        return m_connection.command("COMMIT");
    }

private:
    PgConnection &m_connection;
    bool m_open = false;
};

// The server's account ID; accountChanged when the schema holds none for us.
PhoneCloudResult<QString> readAccount(PgConnection &connection)
{
    const PgRows rows = connection.exec(
        "SELECT id::text FROM account WHERE application = $1", { text(PgCloudRecords::applicationID) });
    if (!rows.ok())
        return rows.error()->failure();
    // The table has no unique constraint on the application, so two rows are refused just like
    // none: neither case names one account.
    if (rows.rows() != 1)
        return PhoneCloudError::accountChanged;
    return rows.text(0, 0);
}

// Empty when the account matches. The comparison uses the text form of the ID, the same form that
// accountID() and ensureZones() give to callers.
std::optional<PhoneCloudFailure> checkAccount(PgConnection &connection, const QString &expected)
{
    PhoneCloudResult<QString> account = readAccount(connection);
    if (!account)
        return account.error();
    if (*account != expected)
        return PhoneCloudFailure(PhoneCloudError::accountChanged);
    return std::nullopt;
}

// Runs `body` inside a transaction after the account check; commits when it
// succeeds. Any failure rolls everything back.
template <class T, class F>
PhoneCloudResult<T> inTransaction(PgConnection &connection, const QString &accountID, F body)
{
    // Declared before anything that can fail, so that each return below without a commit rolls
    // back through its destructor.
    Transaction transaction(connection);
    if (std::optional<PgError> error = transaction.begin())
        return error->failure();
    // A null account ID skips the check. ensureZones() needs this, because on a first start the
    // account table does not exist yet.
    if (!accountID.isNull()) {
        if (std::optional<PhoneCloudFailure> failure = checkAccount(connection, accountID))
            return *failure;
    }
    // The body must report trouble as an error. A successful result is committed whatever its
    // value, so a plain false would keep the writes made so far.
    PhoneCloudResult<T> result = body();
    if (!result)
        return result;
    // A failed commit replaces the body's result, so success is not reported for writes the server
    // did not keep.
    if (std::optional<PgError> error = transaction.commit())
        return error->failure();
    return result;
}

// Turns a result into a status, where empty means success. The bool itself is dropped, so a false
// that matters has to become an error before it gets here, as uploadOne() and writeBatch() do.
PhoneCloudStatus toStatus(const PhoneCloudResult<bool> &result)
{
    if (!result)
        return result.error();
    return std::nullopt;
}

// The blob under `hash`, read in pieces after its stored size is checked.
PhoneCloudResult<QByteArray> readBlob(PgConnection &connection, const QString &hash)
{
    const PgRows rows = connection.exec("SELECT size, blob FROM content WHERE hash = $1", { text(hash) });
    if (!rows.ok())
        return rows.error()->failure();
    if (rows.rows() != 1)
        return PhoneCloudError::missingContent;
    const std::optional<qint64> size = rows.int8(0, 0);
    const std::optional<unsigned int> blob = rows.oid(0, 1);
    // Checked before the buffer is allocated: a null, negative or oversized value in the row must
    // not decide how much memory is reserved.
    if (!size || !blob || *size < 0 || *size > PhoneCloudSnapshot::maximumBlobBytes)
        return PhoneCloudError::invalid;
    PGconn *handle = connection.handle();
    // A large object descriptor lives only inside a transaction, so the caller must have one open.
    // The early returns below leave the descriptor to the end of that transaction, which closes
    // it.
    const int fd = lo_open(handle, *blob, INV_READ);
    if (fd < 0)
        return connection.connectionError().failure();
    // The bytes may start uninitialized because the loop ends normally only after all of them were
    // filled; every other way out returns an error instead of the buffer.
    QByteArray bytes(*size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < *size) {
        // The last request is cut to what is left: a blob of two and a half pieces is asked for as
        // one piece, one piece and a half. An empty blob skips the loop.
        const qint64 want = std::min<qint64>(PgCloudTransport::pieceBytes, *size - done);
        const int got = lo_read(handle, fd, bytes.data() + done, size_t(want));
        if (got < 0)
            return connection.connectionError().failure();
        if (got == 0)
            return PhoneCloudError::invalid; // shorter than its recorded size
        // Advances by what arrived, not by what was asked for, so a short read simply leads to
        // another request.
        done += got;
        reach(PgCloudTransport::Stage::downloadPiece);
    }
    char extra;
    // Asks for one byte past the recorded size. Zero means the object ends where it should; 1
    // means it is longer than recorded and a negative value means the read failed, and both are
    // refused below.
    const int more = lo_read(handle, fd, &extra, 1);
    lo_close(handle, fd);
    // The digest is compared last, over the complete bytes, so a caller gets content that matches
    // its hash or an error.
    if (more != 0 || PhoneCloudSnapshot::digest(bytes) != hash)
        return PhoneCloudError::invalid;
    return bytes;
}

// Writes a new large object and records it under `hash`: true when stored,
// false when a blob of that hash was there already (the caller rolls back).
PhoneCloudResult<bool> writeBlob(PgConnection &connection, const QString &hash, const QByteArray &data)
{
    PGconn *handle = connection.handle();
    // The object exists in the transaction from here on, before any content row points to it. A
    // failure or a hash conflict further down would leave it orphaned, so the caller has to roll
    // back.
    const Oid blob = lo_creat(handle, INV_READ | INV_WRITE);
    if (blob == InvalidOid)
        return connection.connectionError().failure();
    const int fd = lo_open(handle, blob, INV_WRITE);
    if (fd < 0)
        return connection.connectionError().failure();
    for (qsizetype done = 0; done < data.size();) {
        const qsizetype piece = std::min(PgCloudTransport::pieceBytes, data.size() - done);
        // Unlike a short read, a short write counts as a failure and is not continued. Empty data
        // skips the loop and is stored as an empty object with size 0.
        if (lo_write(handle, fd, data.constData() + done, size_t(piece)) != int(piece))
            return connection.connectionError().failure();
        done += piece;
        reach(PgCloudTransport::Stage::uploadPiece);
    }
    // The result of closing matters here, unlike after reading: the row is inserted only once the
    // object was written and closed without an error.
    if (lo_close(handle, fd) != 0)
        return connection.connectionError().failure();
    // RETURNING yields a row only for a real insert, so one row means stored and none means the
    // hash was taken. If another client is inserting the same hash, the statement waits for that
    // transaction to end before it decides.
    const PgRows inserted = connection.exec(
        "INSERT INTO content (hash, size, blob) VALUES ($1, $2, $3) ON CONFLICT (hash) DO NOTHING RETURNING hash",
        { text(hash), PgValue::int8(data.size()), PgValue::oid(blob) });
    if (!inserted.ok())
        return inserted.error()->failure();
    return inserted.rows() == 1;
}

// Relies on the column order type, fields, change_tag, seq. Each query whose rows come here must
// select or return them in that order, because they are read by position.
PhoneCloudResult<PgCloudTransport::Change> changeOf(const PgRows &rows, int row)
{
    const std::optional<qint64> tag = rows.int8(row, 2);
    const std::optional<qint64> seq = rows.int8(row, 3);
    if (!tag || !seq)
        return PhoneCloudError::invalid;
    // The fields are validated together with the tag, and a record that fails is an error, not a
    // missing head.
    PhoneCloudResult<PhoneCloudRemoteHead> head = PgCloudRecords::receipt(rows.text(row, 0), rows.bytes(row, 1), *tag);
    if (!head)
        return head.error();
    return PgCloudTransport::Change { *head, *seq };
}

// An empty optional inside a successful result means that no head was saved yet. At most one row
// can match, since zone and name form the primary key.
PhoneCloudResult<std::optional<PgCloudTransport::Change>> readHead(PgConnection &connection)
{
    const PgRows rows
        = connection.exec("SELECT type, fields, change_tag, seq FROM record WHERE zone = $1 AND name = $2",
            { text(PgCloudRecords::collectionZone), text(PgCloudRecords::headName) });
    if (!rows.ok())
        return rows.error()->failure();
    if (rows.rows() == 0)
        return std::optional<PgCloudTransport::Change>();
    PhoneCloudResult<PgCloudTransport::Change> change = changeOf(rows, 0);
    if (!change)
        return change.error();
    return std::optional<PgCloudTransport::Change>(*change);
}

} // namespace

PgCloudTransport::PgCloudTransport(std::shared_ptr<PgConnection> connection, const Clock &clock)
    : m_connection(std::move(connection))
    , m_clock(clock)
{ }

// Takes effect for all transports at once; a null hook turns the calls off.
void PgCloudTransport::setStageHook(StageHook hook)
{
    stageHook.store(hook);
}

// Checks or makes the schema, the account and the zones in one transaction, so a first start that
// fails midway leaves none of them. Without permission to create, it writes nothing and reports
// missingContent for a missing schema or zone.
QFuture<PhoneCloudResult<QString>> PgCloudTransport::ensureZones(bool allowCreation)
{
    return m_connection->run([allowCreation](PgConnection &connection) -> PhoneCloudResult<QString> {
        return inTransaction<QString>(connection, QString(), [&]() -> PhoneCloudResult<QString> {
            // Held until the transaction ends. Of two clients starting together, the second waits
            // here, and its test for the schema then runs after the first one's tables were
            // committed. It comes first because the test would prove nothing without it.
            if (std::optional<PgError> error
                = connection.command("SELECT pg_advisory_xact_lock($1)", { PgValue::int8(schemaLockKey) }))
                return error->failure();
            const PgRows exists = connection.exec("SELECT to_regclass('schema_version') IS NOT NULL");
            if (!exists.ok())
                return exists.error()->failure();
            // The answer arrives in binary form, where a true boolean is one byte of value 1.
            if (exists.bytes(0, 0) != QByteArray(1, '\1')) {
                if (!allowCreation)
                    return PhoneCloudError::missingContent;
                // The order of the statements matters: record refers to zone, and the trigger
                // names the function made just before it. PostgreSQL rolls back schema changes
                // too, so an error here also undoes the earlier statements.
                for (const char *statement : schemaStatements) {
                    if (std::optional<PgError> error = connection.command(statement))
                        return error->failure();
                }
                if (std::optional<PgError> error = connection.command(
                        "INSERT INTO schema_version (version) VALUES ($1)", { PgValue::int8(schemaVersion) }))
                    return error->failure();
                // The server picks the account ID once, when the schema is made. A database that
                // is dropped and made again therefore gets another ID, and requests carrying the
                // old one end in accountChanged.
                if (std::optional<PgError> error
                    = connection.command("INSERT INTO account (id, application) VALUES (gen_random_uuid(), $1)",
                        { text(PgCloudRecords::applicationID) }))
                    return error->failure();
            }
            const PgRows version = connection.exec("SELECT max(version) FROM schema_version");
            if (!version.ok())
                return version.error()->failure();
            // A newer schema is refused before anything else is read or written. An equal or lower
            // version goes on, and so does a missing one, which counts as 0.
            if (version.int8(0, 0).value_or(0) > schemaVersion)
                return PhoneCloudError::unsupported;
            // Runs for an existing schema as well, so a zone it lacks can be added when creation
            // is allowed.
            for (QStringView zone :
                { PgCloudRecords::collectionZone, PgCloudRecords::contentZone, PgCloudRecords::recoveryZone }) {
                const PgRows found = connection.exec("SELECT 1 FROM zone WHERE name = $1", { text(zone) });
                if (!found.ok())
                    return found.error()->failure();
                if (found.rows() == 1)
                    continue;
                if (!allowCreation)
                    return PhoneCloudError::missingContent;
                // Needs no conflict clause: the lock taken above keeps another ensureZones() from
                // inserting the same zone between the lookup and this line.
                if (std::optional<PgError> error
                    = connection.command("INSERT INTO zone (name) VALUES ($1)", { text(zone) }))
                    return error->failure();
            }
            // Read back from the table, so a new and an existing schema return the ID in the same
            // way.
            return readAccount(connection);
        });
    });
}

// A single query without a transaction and without an expected account, so it can reveal that the
// account has changed.
QFuture<PhoneCloudResult<QString>> PgCloudTransport::accountID()
{
    return m_connection->run([](PgConnection &connection) { return readAccount(connection); });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> PgCloudTransport::head(const QString &accountID)
{
    using Head = std::optional<PhoneCloudRemoteHead>;
    return m_connection->run([accountID](PgConnection &connection) {
        return inTransaction<Head>(connection, accountID, [&]() -> PhoneCloudResult<Head> {
            PhoneCloudResult<std::optional<Change>> change = readHead(connection);
            if (!change)
                return change.error();
            // Passes on the head without its sequence number; a server with no head yet gives a
            // success holding an empty optional.
            return *change ? Head((*change)->head) : Head();
        });
    });
}

QFuture<PhoneCloudResult<QByteArray>> PgCloudTransport::download(const QString &hash, const QString &accountID)
{
    return m_connection->run([hash, accountID](PgConnection &connection) -> PhoneCloudResult<QByteArray> {
        // A malformed hash is refused before a transaction is opened.
        if (!PhoneCloudSnapshot::validHash(hash))
            return PhoneCloudError::invalid;
        // The transaction is needed even for reading, because large object descriptors do not work
        // outside one.
        return inTransaction<QByteArray>(connection, accountID, [&] { return readBlob(connection, hash); });
    });
}

namespace {

// One blob in a transaction of its own, after its bytes were checked against
// its hash.
PhoneCloudStatus uploadOne(
    PgConnection &connection, const QString &hash, const QByteArray &data, const QString &accountID)
{
    // One upload is one transaction: a client that dies midway leaves no blob.
    PhoneCloudResult<bool> stored = inTransaction<bool>(connection, accountID, [&]() -> PhoneCloudResult<bool> {
        PhoneCloudResult<bool> written = writeBlob(connection, hash, data);
        // The error is a signal between this body and the code below. Returning false would commit
        // and leave the large object just made without a row.
        if (written && !*written)
            return PhoneCloudFailure(PhoneCloudError::staleOperation); // rolled back below
        return written;
    });
    // Success and all other failures end here; only a hash that was already taken goes on to the
    // comparison, in a second transaction because the first was rolled back.
    if (stored || !stored.error().is(PhoneCloudError::staleOperation))
        return toStatus(stored);
    // The blob was there already: it must hold these very bytes.
    PhoneCloudResult<QByteArray> existing
        = inTransaction<QByteArray>(connection, accountID, [&] { return readBlob(connection, hash); });
    if (!existing)
        return existing.error();
    // Both callers checked the data against its hash, and readBlob() did the same for the stored
    // bytes, so this can differ only if two contents share one digest.
    if (*existing != data)
        return PhoneCloudError::invalid;
    return std::nullopt;
}

// The size is tested first, so an oversized blob is refused without being hashed.
bool matchesHash(const QString &hash, const QByteArray &data)
{
    return data.size() <= PhoneCloudSnapshot::maximumBlobBytes && PhoneCloudSnapshot::digest(data) == hash;
}

// As writeBlob(), for many blobs of one piece at most in one statement: the
// server makes each large object from its slice of the one joined parameter.
// False when a blob of one of these hashes was there already.
PhoneCloudResult<bool> writeSmallBlobs(PgConnection &connection, const QList<const PhoneCloudBlob *> &blobs)
{
    // This happens when a batch holds nothing but large blobs or blobs already stored; it saves a
    // statement with no rows.
    if (blobs.isEmpty())
        return true;
    QStringList hashes, offsets, sizes;
    QByteArray joined;
    for (const PhoneCloudBlob *blob : blobs) {
        hashes.append(blob->hash);
        // SQL counts from 1, and the offset is taken before the bytes are appended. Blobs of 3, 5
        // and 2 bytes get the offsets 1, 4 and 9 in a joined parameter of 10 bytes.
        offsets.append(QString::number(joined.size() + 1));
        sizes.append(QString::number(blob->bytes.size()));
        joined.append(blob->bytes);
    }
    // The three arrays are unnested side by side, so position n in each describes the same blob.
    // The 0 given to lo_from_bytea lets the server choose the object's ID. An object is made even
    // for a row that then conflicts, which is why the caller must roll back when the result is
    // false.
    const PgRows inserted = connection.exec("INSERT INTO content (hash, size, blob) "
                                            "SELECT t.hash, t.size, lo_from_bytea(0, substring($4 FROM t.at FOR t.size)) "
                                            "FROM unnest(string_to_array($1, ','), string_to_array($2, ',')::integer[], "
                                            "string_to_array($3, ',')::integer[]) AS t (hash, at, size) "
                                            "ON CONFLICT (hash) DO NOTHING RETURNING hash",
        { text(hashes.join(u',')), text(offsets.join(u',')), text(sizes.join(u',')), PgValue::bytea(joined) });
    if (!inserted.ok())
        return inserted.error()->failure();
    // Reported once for the whole statement, however many blobs it carried.
    reach(PgCloudTransport::Stage::uploadPiece);
    // A conflicting row is not returned, so 5 rows for 6 blobs means that one hash was taken. A
    // hash repeated in the list would lower the count in the same way.
    return inserted.rows() == blobs.size();
}

// Stores the blobs in one transaction: staleOperation (rolled back) when
// another client stored one of them meanwhile.
PhoneCloudResult<bool> writeBatch(PgConnection &connection, const QList<PhoneCloudBlob> &blobs)
{
    // Hashes are 64 hexadecimal characters (checked against the bytes), so a
    // comma joins them safely into the one bound parameter.
    QStringList hashes;
    hashes.reserve(blobs.size());
    for (const PhoneCloudBlob &blob : blobs)
        hashes.append(blob.hash);
    // One query finds the hashes already stored, so their bytes are not sent again.
    const PgRows rows = connection.exec(
        "SELECT hash FROM content WHERE hash = ANY (string_to_array($1, ','))", { text(hashes.join(u',')) });
    if (!rows.ok())
        return rows.error()->failure();
    QSet<QString> stored;
    for (int row = 0; row < rows.rows(); ++row)
        stored.insert(rows.text(row, 0));
    // Holds pointers into the caller's list, which stays unchanged until the joined statement has
    // run.
    QList<const PhoneCloudBlob *> small;
    for (const PhoneCloudBlob &blob : blobs) {
        if (stored.contains(blob.hash)) {
            // A blob there already must hold these very bytes.
            PhoneCloudResult<QByteArray> existing = readBlob(connection, blob.hash);
            if (!existing)
                return existing.error();
            if (*existing != blob.bytes)
                return PhoneCloudFailure(PhoneCloudError::invalid);
            continue;
        }
        stored.insert(blob.hash); // a hash twice in the batch is sent once
        // A blob of exactly one piece still joins the common statement; one byte more and it is
        // written by itself, piece by piece.
        if (blob.bytes.size() <= PgCloudTransport::pieceBytes) {
            small.append(&blob);
            continue;
        }
        // Large blobs are written at once while the small ones wait for the end of the loop. All
        // share the caller's transaction, so a later conflict removes these too.
        PhoneCloudResult<bool> written = writeBlob(connection, blob.hash, blob.bytes);
        if (!written)
            return written.error();
        if (!*written)
            return PhoneCloudFailure(PhoneCloudError::staleOperation);
    }
    PhoneCloudResult<bool> written = writeSmallBlobs(connection, small);
    if (!written)
        return written.error();
    if (!*written)
        return PhoneCloudFailure(PhoneCloudError::staleOperation);
    // False is never returned: a conflict has to be an error, or inTransaction() would commit a
    // batch that is only partly stored.
    return true;
}

} // namespace

// The job holds its own copies of the arguments, since it may run after the caller has returned.
QFuture<PhoneCloudStatus> PgCloudTransport::upload(
    const QString &hash, const QByteArray &data, const QString &accountID)
{
    return m_connection->run([hash, data, accountID](PgConnection &connection) -> PhoneCloudStatus {
        if (!matchesHash(hash, data))
            return PhoneCloudError::invalid;
        return uploadOne(connection, hash, data, accountID);
    });
}

QFuture<PhoneCloudStatus> PgCloudTransport::uploadBatch(const QList<PhoneCloudBlob> &blobs, const QString &accountID)
{
    return m_connection->run([blobs, accountID](PgConnection &connection) -> PhoneCloudStatus {
        // All blobs are checked before the first write, so one bad blob refuses the whole batch
        // without a request to the server.
        for (const PhoneCloudBlob &blob : blobs) {
            if (!matchesHash(blob.hash, blob.bytes))
                return PhoneCloudError::invalid;
        }
        // An empty batch succeeds without a transaction, so the account is not checked either.
        if (blobs.isEmpty())
            return std::nullopt;
        PhoneCloudResult<bool> stored
            = inTransaction<bool>(connection, accountID, [&] { return writeBatch(connection, blobs); });
        if (stored || !stored.error().is(PhoneCloudError::staleOperation))
            return toStatus(stored);
        // Another client stored one of them meanwhile: one at a time, each
        // compared with what is there.
        for (const PhoneCloudBlob &blob : blobs) {
            // Each blob now has its own transaction. If one fails, those before it stay stored,
            // and a repeated batch finds them there and compares them.
            if (PhoneCloudStatus failure = uploadOne(connection, blob.hash, blob.bytes, accountID))
                return failure;
        }
        return std::nullopt;
    });
}

QFuture<PhoneCloudStatus> PgCloudTransport::preserveRecoveryPoint(const QString &head, const QString &accountID)
{
    // Taken when the call is made, not when the job runs, so waiting behind other work does not
    // shift the checkpoint's date.
    const Timestamp now = Timestamp::now(m_clock);
    return m_connection->run([head, accountID, now](PgConnection &connection) -> PhoneCloudStatus {
        // The point is built only to validate the head and the date; the statement below uses the
        // plain values.
        if (!PhoneCloudRecoveryPoint::make(head, now))
            return PhoneCloudError::invalid;
        // A second checkpoint of a head keeps the first one's date.
        return toStatus(inTransaction<bool>(connection, accountID, [&]() -> PhoneCloudResult<bool> {
            if (std::optional<PgError> error = connection.command(
                    "INSERT INTO recovery (head, created_at) VALUES ($1, $2) ON CONFLICT (head) DO NOTHING",
                    { text(head), PgValue::float8(now.unixSeconds()) }))
                return error->failure();
            return true;
        }));
    });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudRestorePoint>>> PgCloudTransport::restorePoint(
    const QString &head, const QString &accountID)
{
    using Point = std::optional<PhoneCloudRestorePoint>;
    return m_connection->run([head, accountID](PgConnection &connection) -> PhoneCloudResult<Point> {
        if (!PhoneCloudSnapshot::validHash(head))
            return PhoneCloudError::invalid;
        return inTransaction<Point>(connection, accountID, [&]() -> PhoneCloudResult<Point> {
            const PgRows rows = connection.exec("SELECT type, fields FROM record WHERE zone = $1 AND name = $2",
                { text(PgCloudRecords::restoreZone), text(head) });
            if (!rows.ok())
                return rows.error()->failure();
            // No record is a normal answer, an empty optional, and differs from a record that
            // fails validation below.
            if (rows.rows() == 0)
                return Point();
            PhoneCloudResult<PgCloudRecords::HeadValue> value
                = PgCloudRecords::validateRestorePoint(rows.text(0, 0), rows.bytes(0, 1));
            if (!value)
                return value.error();
            return Point(PhoneCloudRestorePoint { value->head, value->generation });
        });
    });
}

QFuture<PhoneCloudStatus> PgCloudTransport::recordRestorePoint(
    const QString &head, const PhoneCloudRestorePoint &point, const QString &accountID)
{
    return m_connection->run([head, point, accountID](PgConnection &connection) -> PhoneCloudStatus {
        // Both hashes must be well formed and the generation at least 1, checked before any
        // request so that an invalid point is never stored.
        if (!PhoneCloudSnapshot::validHash(head) || !PhoneCloudSnapshot::validHash(point.head) || point.generation < 1)
            return PhoneCloudError::invalid;
        const QByteArray fields = PgCloudRecords::headFields({ point.head, point.generation });
        return toStatus(inTransaction<bool>(connection, accountID, [&]() -> PhoneCloudResult<bool> {
            // The zone is made on first use: a server from before restore
            // points lacks it, and the three zones every computer checks stay
            // as they were.
            if (std::optional<PgError> error = connection.command(
                    "INSERT INTO zone (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                    { text(PgCloudRecords::restoreZone) }))
                return error->failure();
            // A repeated call for the same head replaces the type and fields but keeps the first
            // change_tag and seq. The number drawn for it is used up all the same, so the sequence
            // can have gaps.
            if (std::optional<PgError> error = connection.command(
                    "INSERT INTO record (zone, name, type, fields, change_tag, seq) "
                    "SELECT $1, $2, $3, $4, next.value, next.value "
                    "FROM (SELECT nextval('change_seq') AS value) AS next "
                    "ON CONFLICT (zone, name) DO UPDATE SET type = EXCLUDED.type, fields = EXCLUDED.fields",
                    { text(PgCloudRecords::restoreZone), text(head), text(PgCloudRecords::restorePointType),
                        PgValue::bytea(fields) }))
                return error->failure();
            return true;
        }));
    });
}

QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> PgCloudTransport::recoveryPoints(
    const std::optional<QByteArray> &cursor, const QString &accountID)
{
    using Page = PhoneCloudRecoveryPage;
    return m_connection->run([cursor, accountID](PgConnection &connection) -> PhoneCloudResult<Page> {
        std::optional<PgCloudRecords::RecoveryCursor> after;
        // The cursor is decoded before the transaction, so a damaged one fails without a request.
        // Without a cursor the newest points come first.
        if (cursor) {
            PhoneCloudResult<PgCloudRecords::RecoveryCursor> decoded = PgCloudRecords::decodeCursor(*cursor);
            if (!decoded)
                return decoded.error();
            after = *decoded;
        }
        // Pages continue after a position, not after a count, so checkpoints added meanwhile do
        // not shift them. The WHERE clause follows the sort order, newest first and then by head:
        // after the cursor (100, b) come (100, c) and then (90, a).
        return inTransaction<Page>(connection, accountID, [&]() -> PhoneCloudResult<Page> {
            // One more than a page tells whether another page follows.
            const PgRows rows = after
                ? connection.exec("SELECT head, created_at FROM recovery "
                                  "WHERE created_at < $1 OR (created_at = $1 AND head > $2) "
                                  "ORDER BY created_at DESC, head LIMIT $3",
                    { PgValue::float8(after->createdAt), text(after->head), PgValue::int8(Page::maximumPoints + 1) })
                : connection.exec("SELECT head, created_at FROM recovery ORDER BY created_at DESC, head LIMIT $1",
                    { PgValue::int8(Page::maximumPoints + 1) });
            if (!rows.ok())
                return rows.error()->failure();
            QList<PhoneCloudRecoveryPoint> points;
            std::optional<QByteArray> next;
            for (int row = 0; row < rows.rows(); ++row) {
                // The extra row is not added; it only proves that more follows. If a page held 3
                // points and 4 rows came, the cursor would name the third, and the next page would
                // start with the fourth. With just 3 rows there is no cursor.
                if (points.size() == Page::maximumPoints) {
                    const PhoneCloudRecoveryPoint &last = points.constLast();
                    next = PgCloudRecords::encodeCursor({ last.createdAt().unixSeconds(), last.head() });
                    break;
                }
                const std::optional<double> createdAt = rows.float8(row, 1);
                // One unreadable row fails the whole page; skipping it would hide a checkpoint
                // from the caller.
                if (!createdAt)
                    return PhoneCloudError::invalid;
                auto point = PhoneCloudRecoveryPoint::make(rows.text(row, 0), Timestamp::fromUnixSeconds(*createdAt));
                if (!point)
                    return point.error();
                points.append(*point);
            }
            auto page = Page::make(points, next);
            if (!page)
                return page.error();
            return *page;
        });
    });
}

// Replaces the head only if it is still the one the caller started from. With a base tag of 7 and
// 12 as the next number, the row with tag 7 gets 12 as tag and sequence number; a second writer
// still holding 7 then matches no row and is given the head with tag 12. Losing this race is a
// successful result with a false flag, not an error.
QFuture<PhoneCloudResult<PgCloudTransport::HeadSave>> PgCloudTransport::saveHead(const QString &head, qint64 generation,
    const std::optional<QString> &baseHead, const std::optional<QByteArray> &serverFields, const QString &accountID)
{
    PhoneCloudResult<PgCloudRecords::HeadSave> prepared
        = PgCloudRecords::headSave(head, generation, baseHead, serverFields);
    // Input that cannot be turned into a save is answered at once with a finished future, and no
    // job is queued.
    if (!prepared)
        return QtFuture::makeReadyFuture(PhoneCloudResult<HeadSave>(prepared.error()));
    return m_connection->run([save = *prepared, accountID](PgConnection &connection) {
        return inTransaction<HeadSave>(connection, accountID, [&]() -> PhoneCloudResult<HeadSave> {
            // Save if unchanged: zero rows means another writer's head is there.
            const PgRows rows = save.expectedTag
                ? connection.exec("WITH next AS (SELECT nextval('change_seq') AS value) "
                                  "UPDATE record SET fields = $3, change_tag = next.value, seq = next.value FROM next "
                                  "WHERE zone = $1 AND name = $2 AND change_tag = $4 "
                                  "RETURNING type, fields, change_tag, seq",
                    { text(PgCloudRecords::collectionZone), text(PgCloudRecords::headName), PgValue::bytea(save.fields),
                        PgValue::int8(*save.expectedTag) })
                : connection.exec("INSERT INTO record (zone, name, type, fields, change_tag, seq) "
                                  "SELECT $1, $2, $3, $4, next.value, next.value "
                                  "FROM (SELECT nextval('change_seq') AS value) AS next "
                                  "ON CONFLICT (zone, name) DO NOTHING RETURNING type, fields, change_tag, seq",
                    { text(PgCloudRecords::collectionZone), text(PgCloudRecords::headName),
                        text(PgCloudRecords::headType), PgValue::bytea(save.fields) });
            if (!rows.ok())
                return rows.error()->failure();
            if (rows.rows() == 1) {
                PhoneCloudResult<Change> saved = changeOf(rows, 0);
                if (!saved)
                    return saved.error();
                // The sequence number is the one the trigger sends to listeners, so a caller can
                // recognise the notification of its own save.
                return HeadSave { true, saved->head, saved->seq };
            }
            // Read in the same transaction, after the conditional write found no match, so the
            // caller gets the competing head without another request.
            PhoneCloudResult<std::optional<Change>> server = readHead(connection);
            if (!server)
                return server.error();
            // An update was expected, but no head is there now: nothing was saved and there is no
            // head to hand back.
            if (!*server)
                return HeadSave { false, std::nullopt, 0 };
            return HeadSave { false, (*server)->head, (*server)->seq };
        });
    });
}

// Passing the last number seen returns only what is newer, oldest first; an empty list means
// nothing changed. Records are updated in place, so three saves of the head numbered 5, 6 and 7
// appear after 4 as a single change with number 7.
QFuture<PhoneCloudResult<QList<PgCloudTransport::Change>>> PgCloudTransport::changesAfter(
    qint64 seq, const QString &accountID)
{
    using Changes = QList<Change>;
    return m_connection->run([seq, accountID](PgConnection &connection) {
        return inTransaction<Changes>(connection, accountID, [&]() -> PhoneCloudResult<Changes> {
            const PgRows rows = connection.exec("SELECT type, fields, change_tag, seq FROM record "
                                                "WHERE zone = $1 AND seq > $2 ORDER BY seq",
                { text(PgCloudRecords::collectionZone), PgValue::int8(seq) });
            if (!rows.ok())
                return rows.error()->failure();
            Changes changes;
            for (int row = 0; row < rows.rows(); ++row) {
                PhoneCloudResult<Change> change = changeOf(rows, row);
                // One unreadable record fails the call, so a caller cannot move its position past
                // a change it was never given.
                if (!change)
                    return change.error();
                changes.append(*change);
            }
            return changes;
        });
    });
}

} // namespace sleevebox
