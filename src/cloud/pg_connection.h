#pragma once

#include "core/replica/phone_cloud_error.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace sleevebox {

// One value bound to a statement, in libpq's binary format.
struct PgValue {
    unsigned int type = 0;
    QByteArray bytes;
    bool null = false;

    static PgValue text(QStringView text);
    static PgValue bytea(QByteArray bytes);
    static PgValue int8(qint64 value);
    static PgValue float8(double value);
    static PgValue oid(unsigned int value);
};

// Why a statement or the connection failed: the server's SQLSTATE (empty
// when the connection itself failed) and its message, which never holds the
// password.
struct PgError {
    QByteArray sqlState;
    QString message;
    // The login was refused (a password was asked for or refused).
    bool loginRefused = false;

    // The transport's failure for this error, by SQLSTATE.
    PhoneCloudFailure failure() const;
    // The SQLSTATE a verbose libpq message names (the last one), or nothing.
    static QByteArray sqlStateIn(QStringView message);
};

// The rows of one statement, in binary format.
class PgRows {
public:
    PgRows() = default;
    explicit PgRows(pg_result *result);
    explicit PgRows(PgError error)
        : m_error(std::move(error))
    { }

    bool ok() const { return !m_error; }
    const std::optional<PgError> &error() const { return m_error; }
    int rows() const;
    bool isNull(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const;
    // Binary int8, float8 and oid columns; nothing for null or a wrong width.
    std::optional<qint64> int8(int row, int column) const;
    std::optional<double> float8(int row, int column) const;
    std::optional<unsigned int> oid(int row, int column) const;

private:
    std::shared_ptr<pg_result> m_result;
    std::optional<PgError> m_error;
};

// One libpq connection, used only on its own one-thread pool, so statements
// never run on the main thread and never interleave. Statements are fixed
// text; every value is a bound parameter. The password is passed beside the
// URI and kept only in memory.
class PgConnection {
public:
    PgConnection(QString uri, QString password);
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Runs `job(*this)` on the connection's thread. A caller waiting for the
    // future may run a job that has not started in its own thread, so jobs
    // also take the connection's lock: they never overlap.
    template <class F> auto run(F job) -> QFuture<std::invoke_result_t<F, PgConnection &>>
    {
        return QtConcurrent::run(&m_pool, [this, job = std::move(job)]() mutable {
            QMutexLocker locker(&m_mutex);
            return job(*this);
        });
    }

    // --- Only on the connection's thread (inside run()) ---
    // Connects, or connects again after a lost connection.
    std::optional<PgError> open();
    PgRows exec(const char *sql, const QList<PgValue> &values = {});
    // Runs a statement whose failure ends the job: the error, or nothing.
    std::optional<PgError> command(const char *sql, const QList<PgValue> &values = {});
    pg_conn *handle() const { return m_connection; }
    // The connection's own failure (a lost connection, a failed large-object call).
    PgError connectionError() const;

private:
    QString m_uri;
    QString m_password;
    pg_conn *m_connection = nullptr;
    QMutex m_mutex;
    QThreadPool m_pool;
};

} // namespace sleevebox
