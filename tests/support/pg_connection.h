#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <libpq-fe.h>

#include <memory>

namespace sleevebox::test {

// The answer to one statement.
class PgResult {
public:
    explicit PgResult(PGresult *result);

    // The statement ran (a command, or rows).
    bool ok() const;
    // The server's or the connection's message when it did not.
    QString error() const;
    int rows() const;
    QByteArray value(int row, int column) const;
    // The number of rows a command changed, as libpq reports it ("0", "1", ...).
    QByteArray changedRows() const;

private:
    std::unique_ptr<PGresult, void (*)(PGresult *)> m_result;
};

// One libpq connection for tests. Statements are fixed text; every value goes
// as a bound parameter, so no SQL text is ever built from data.
class PgConnection {
public:
    explicit PgConnection(const QString &uri);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    bool isOpen() const;
    QString error() const;
    PGconn *handle() const { return m_connection; }

    // Runs one statement with `values` bound, as text, to $1, $2, ...
    PgResult exec(const char *sql, const QList<QByteArray> &values = {});

private:
    PGconn *m_connection = nullptr;
};

} // namespace sleevebox::test
