#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace sleevebox::test {

// A private, throw-away PostgreSQL server: its own cluster in a folder
// "sleevebox-pg-XXXXXX" of the system temporary folder (systemTempPath()),
// reachable only through the Unix socket in that folder. It is stopped and its folder removed by the
// destructor or, when the process exits first, by an exit handler; a process
// killed before either leaves a folder whose owner is gone, which every start
// stops and removes. Needs the packages postgresql-15 and libpq-dev.
class PgServer {
public:
    // Starts a server; error() says why when it did not.
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The process's one server, started at its first use.
    static PgServer &shared();

    bool isRunning() const { return m_running; }
    // Why the start or the last database failed.
    QString error() const { return m_error; }
    // The server's folder; its cluster is in "data", its log "server.log".
    QString folder() const { return QString::fromLocal8Bit(m_folder); }
    // The connection URI of a database of this server.
    QString uri(const QString &database) const;
    // A new, empty database for one test: its connection URI, or nothing when
    // it could not be made (see error()).
    QString freshDatabase();
    // Stops the server as an administrator would (ending every connection)
    // and starts it again on the same cluster and socket; false when it did
    // not come back (see error()).
    bool restart();

private:
    void start();
    void fail(const QString &why);
    void stop();
    static void stopAll();

    QByteArray m_bin;
    QByteArray m_runuser;
    QByteArray m_folder;
    QByteArray m_options;
    QString m_error;
    pid_t m_owner = 0;
    int m_databases = 0;
    bool m_running = false;
};

} // namespace sleevebox::test
