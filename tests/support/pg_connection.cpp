/*
 * Wraps libpq so that results and the connection are freed by their owners. A test opens a
 * PgConnection, checks isOpen(), and passes statements to exec(), whose PgResult stays readable on
 * its own.
 */
#include "support/pg_connection.h"

#include <vector>

namespace sleevebox::test {

PgResult::PgResult(PGresult *result)
    : m_result(result, &PQclear)
{ }

// libpq reports a null result as a fatal error, so this is false for one.
bool PgResult::ok() const
{
    const ExecStatusType status = PQresultStatus(m_result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

QString PgResult::error() const
{
    // A null result (out of memory, lost connection) reports its status through libpq too.
    return m_result ? QString::fromUtf8(PQresultErrorMessage(m_result.get())).trimmed()
                    : QStringLiteral("no result from the server");
}

int PgResult::rows() const
{
    return PQntuples(m_result.get());
}

// Copies by length. An SQL NULL comes back empty, just like an empty string.
QByteArray PgResult::value(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QByteArray PgResult::changedRows() const
{
    return QByteArray(PQcmdTuples(m_result.get()));
}

PgConnection::PgConnection(const QString &uri)
    : m_connection(PQconnectdb(uri.toUtf8().constData()))
{ }

// A connection that failed to open must be finished too, since libpq still allocated it.
PgConnection::~PgConnection()
{
    PQfinish(m_connection);
}

bool PgConnection::isOpen() const
{
    return m_connection && PQstatus(m_connection) == CONNECTION_OK;
}

QString PgConnection::error() const
{
    return m_connection ? QString::fromUtf8(PQerrorMessage(m_connection)).trimmed()
                        : QStringLiteral("libpq could not allocate a connection");
}

PgResult PgConnection::exec(const char *sql, const QList<QByteArray> &values)
{
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    // The pointers borrow from `values`, which outlives the call. A null QByteArray is sent as an
    // empty string, not as SQL NULL.
    for (const QByteArray &value : values) {
        pointers.push_back(value.constData());
        lengths.push_back(int(value.size()));
    }
    // Without parameter types the server infers them; the final 0 asks for text results.
    return PgResult(
        PQexecParams(m_connection, sql, int(values.size()), nullptr, pointers.data(), lengths.data(), nullptr, 0));
}

} // namespace sleevebox::test
