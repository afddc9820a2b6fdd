#include "cloud/pg_connection.h"

#include "core/base/worker_threads.h"

#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Type identifiers of the built-in types we bind (pg_type.oid).
constexpr unsigned int byteaType = 17;
constexpr unsigned int int8Type = 20;
constexpr unsigned int textType = 25;
constexpr unsigned int oidType = 26;
constexpr unsigned int float8Type = 701;

QString trimmed(const char *message)
{
    return QString::fromUtf8(message).trimmed();
}

// The longest wait for one step of opening a connection.
constexpr int connectStepMs = 10'000;

// Drives a started connection to its end, each wait for the socket bounded.
bool finishConnecting(PGconn *connection)
{
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        pollfd socket { PQsocket(connection), short(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0 };
        if (socket.fd < 0)
            return false;
        int ready = 0;
        do
            ready = ::poll(&socket, 1, connectStepMs);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false;
        polling = PQconnectPoll(connection);
    }
    return polling == PGRES_POLLING_OK;
}

// Reads what waits on an idle connection without blocking, so a connection
// the server closed (as a restarting server does, sending its reason first)
// shows before a statement is sent on it.
bool stillOpen(PGconn *connection)
{
    for (int reads = 0; reads < 4 && PQstatus(connection) == CONNECTION_OK; ++reads) {
        pollfd socket { PQsocket(connection), POLLIN, 0 };
        if (socket.fd < 0 || ::poll(&socket, 1, 0) <= 0)
            break;
        if (!PQconsumeInput(connection))
            return false;
    }
    return PQstatus(connection) == CONNECTION_OK;
}

} // namespace

QByteArray PgError::sqlStateIn(QStringView message)
{
    // A verbose libpq message reads "<severity>:  <SQLSTATE>: <text>"; the last
    // one is the last host's answer. One pass over the text.
    const auto isCode = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'); };
    QByteArray found;
    for (qsizetype at = message.indexOf(u":  "); at >= 0; at = message.indexOf(u":  ", at + 1)) {
        const QStringView rest = message.mid(at + 3);
        if (at == 0 || message[at - 1].isSpace() || rest.size() < 7 || rest[5] != u':' || rest[6] != u' ')
            continue;
        if (std::all_of(rest.begin(), rest.begin() + 5, isCode))
            found = rest.first(5).toLatin1();
    }
    return found;
}

PgValue PgValue::text(QStringView text)
{
    return { textType, text.toUtf8(), false };
}

PgValue PgValue::bytea(QByteArray bytes)
{
    return { byteaType, std::move(bytes), false };
}

PgValue PgValue::int8(qint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return { int8Type, bytes, false };
}

PgValue PgValue::float8(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(bits, bytes.data());
    return { float8Type, bytes, false };
}

PgValue PgValue::oid(unsigned int value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(quint32(value), bytes.data());
    return { oidType, bytes, false };
}

PhoneCloudFailure PgError::failure() const
{
    using Kind = PhoneCloudTransportError::Kind;
    const auto error = [this](Kind kind) { return PhoneCloudTransportError { kind, message, std::nullopt }; };
    if (loginRefused || sqlState.startsWith("28"))
        return error(Kind::refused);
    // A server shutting down, restarting after a crash or still starting.
    if (sqlState.isEmpty() || sqlState.startsWith("08") || sqlState == "57P01" || sqlState == "57P02"
        || sqlState == "57P03")
        return error(Kind::connectivity);
    // Serialization failures, deadlocks and a server with no free connection.
    if (sqlState == "40001" || sqlState == "40P01" || sqlState == "53300")
        return error(Kind::transient);
    if (sqlState == "53100")
        return error(Kind::storageFull);
    if (sqlState == "42P01")
        return PhoneCloudError::missingContent;
    return error(Kind::other);
}

PgRows::PgRows(pg_result *result)
    : m_result(result, PQclear)
{
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        PgError error;
        if (result) {
            error.sqlState = QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            error.message = trimmed(PQresultErrorMessage(result));
        } else {
            error.message = u"The server did not answer"_s;
        }
        m_error = error;
    }
}

int PgRows::rows() const
{
    return m_result && ok() ? PQntuples(m_result.get()) : 0;
}

bool PgRows::isNull(int row, int column) const
{
    return row >= rows() || column >= PQnfields(m_result.get()) || PQgetisnull(m_result.get(), row, column);
}

QByteArray PgRows::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QString PgRows::text(int row, int column) const
{
    return QString::fromUtf8(bytes(row, column));
}

std::optional<qint64> PgRows::int8(int row, int column) const
{
    const QByteArray value = bytes(row, column);
    if (isNull(row, column) || value.size() != 8)
        return std::nullopt;
    return qFromBigEndian<qint64>(value.constData());
}

std::optional<double> PgRows::float8(int row, int column) const
{
    const QByteArray value = bytes(row, column);
    if (isNull(row, column) || value.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromBigEndian<quint64>(value.constData());
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

std::optional<unsigned int> PgRows::oid(int row, int column) const
{
    const QByteArray value = bytes(row, column);
    if (isNull(row, column) || value.size() != 4)
        return std::nullopt;
    return qFromBigEndian<quint32>(value.constData());
}

PgConnection::PgConnection(QString uri, QString password)
    : m_uri(std::move(uri))
    , m_password(std::move(password))
{
    m_pool.setMaxThreadCount(1);
    lowerThreadsOf(m_pool);
}

PgConnection::~PgConnection()
{
    m_pool.waitForDone();
    if (m_connection)
        PQfinish(m_connection);
}

std::optional<PgError> PgConnection::open()
{
    if (m_connection && stillOpen(m_connection))
        return std::nullopt;
    if (m_connection)
        PQfinish(m_connection);
    const QByteArray uri = m_uri.toUtf8();
    const QByteArray password = m_password.toUtf8();
    // The URI is expanded as the database name; the password never enters it.
    const char *keywords[] = { "dbname", "password", "application_name", "connect_timeout", nullptr };
    const char *values[]
        = { uri.constData(), m_password.isEmpty() ? nullptr : password.constData(), "Sleevebox", "10", nullptr };
    m_connection = PQconnectStartParams(keywords, values, 1);
    if (m_connection && PQstatus(m_connection) != CONNECTION_BAD) {
        // Verbose messages carry the SQLSTATE of a refusal, which libpq keeps
        // nowhere else while connecting.
        PQsetErrorVerbosity(m_connection, PQERRORS_VERBOSE);
        if (finishConnecting(m_connection) && PQstatus(m_connection) == CONNECTION_OK) {
            PQsetErrorVerbosity(m_connection, PQERRORS_DEFAULT);
            return std::nullopt;
        }
    }
    PgError error = connectionError();
    error.sqlState = PgError::sqlStateIn(error.message);
    // A server that asked for a password, or took one and still refused
    // the sign-in itself, refused the login: a person must act. A refusal
    // after the sign-in (a full server) is not one.
    error.loginRefused = m_connection
        && (PQconnectionNeedsPassword(m_connection) || PQconnectionUsedPassword(m_connection))
        && (error.sqlState.isEmpty() || error.sqlState.startsWith("28"));
    return error;
}

PgError PgConnection::connectionError() const
{
    PgError error;
    error.message = m_connection ? trimmed(PQerrorMessage(m_connection)) : u"Out of memory"_s;
    if (error.message.isEmpty())
        error.message = u"The connection failed"_s;
    return error;
}

PgRows PgConnection::exec(const char *sql, const QList<PgValue> &values)
{
    if (std::optional<PgError> failed = open())
        return PgRows(*failed);
    QList<unsigned int> types;
    QList<const char *> pointers;
    QList<int> lengths;
    QList<int> formats;
    for (const PgValue &value : values) {
        types.append(value.type);
        pointers.append(value.null ? nullptr : value.bytes.constData());
        lengths.append(int(value.bytes.size()));
        formats.append(1);
    }
    PgRows rows(PQexecParams(m_connection, sql, int(values.size()), types.constData(), pointers.constData(),
        lengths.constData(), formats.constData(), 1));
    // A broken connection answers without a SQLSTATE; say why.
    if (!rows.ok() && rows.error()->sqlState.isEmpty() && PQstatus(m_connection) != CONNECTION_OK)
        return PgRows(connectionError());
    return rows;
}

std::optional<PgError> PgConnection::command(const char *sql, const QList<PgValue> &values)
{
    return exec(sql, values).error();
}

} // namespace sleevebox
