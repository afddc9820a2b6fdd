#include "support/pg_server.h"

#include "support/pg_connection.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {

namespace {

constexpr char kFolderPattern[] = "sleevebox-pg-";
// With no TCP socket the port only names the socket file, so every server may use the same.
constexpr char kPort[] = "5432";
constexpr char kUser[] = "sleevebox";

QString missingPackages(const QString &what)
{
    return what
        + u". The cloud tests need the packages postgresql-15 and libpq-dev: scripts/install-deps installs them."_s;
}

// Runs a program with its input from /dev/null and its output appended to
// `log`, or read into `output`: never on the test's own pipes, which ctest
// waits on and which a server started from here would otherwise hold open.
bool run(const QList<QByteArray> &argv, const QByteArray &log, QByteArray *output = nullptr)
{
    std::vector<char *> args;
    for (const QByteArray &arg : argv)
        args.push_back(const_cast<char *>(arg.constData()));
    args.push_back(nullptr);

    int pipeEnds[2] = { -1, -1 };
    if (output && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The server's user may not enter the test's working folder.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (output) {
        ::close(pipeEnds[1]);
        char buffer[4096];
        ssize_t got = 0;
        while (spawned == 0 && ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
            if (got > 0)
                output->append(buffer, got);
        ::close(pipeEnds[0]);
    }
    if (spawned != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QByteArray readSmallFile(const QByteArray &path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    ssize_t got = 0;
    while (bytes.size() < 65536 && ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0)
            bytes.append(buffer, got);
    ::close(fd);
    return bytes;
}

// The start time of a live process (in clock ticks since boot), which tells it
// from a later process that got the same id; nothing for an ended one.
std::optional<qulonglong> startTimeOf(pid_t pid)
{
    const QByteArray stat = readSmallFile("/proc/" + QByteArray::number(pid) + "/stat");
    // The command name may hold spaces and parentheses: the fields follow its last ')'.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(nameEnd + 1).simplified().split(' ');
    // fields[0] is the state (a zombie has ended), fields[19] the start time.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const qulonglong started = fields[19].toULongLong(&ok);
    return ok ? std::optional(started) : std::nullopt;
}

// "owner.pid" holds "<pid> <start time>" of the process that started the server.
bool ownerIsGone(const QByteArray &folder)
{
    const QList<QByteArray> fields = readSmallFile(folder + "/owner.pid").trimmed().split(' ');
    bool pidOk = false;
    bool startOk = false;
    const pid_t pid = fields.size() == 2 ? pid_t(fields[0].toInt(&pidOk)) : 0;
    const qulonglong started = fields.size() == 2 ? fields[1].toULongLong(&startOk) : 0;
    // A folder just made has no owner file yet: it is left alone.
    if (!pidOk || !startOk || pid <= 0)
        return false;
    return startTimeOf(pid) != started;
}

bool writeOwner(const QByteArray &folder)
{
    const std::optional<qulonglong> started = startTimeOf(::getpid());
    QSaveFile file(QFile::decodeName(folder + "/owner.pid"));
    if (!started || !file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(::getpid()) + ' ' + QByteArray::number(*started) + '\n');
    return file.commit();
}

// Only a folder whose postmaster.pid names a process working in that very
// cluster has a server to stop: an id left from before a restart may belong
// to another program now.
bool serverRunsIn(const QByteArray &data)
{
    const QByteArray pid = readSmallFile(data + "/postmaster.pid").split('\n').value(0);
    if (pid.isEmpty())
        return false;
    const QString cluster = QFileInfo(QFile::decodeName(data)).canonicalFilePath();
    return !cluster.isEmpty() && QFileInfo(QString::fromLatin1("/proc/" + pid + "/cwd")).symLinkTarget() == cluster;
}

QByteArray logTail(const QByteArray &folder)
{
    QFile log(QFile::decodeName(folder + "/server.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    log.seek(qMax<qint64>(0, log.size() - 2000));
    return log.readAll().trimmed();
}

// Paths that pass unquoted through pg_ctl's shell and the server's list of
// socket folders.
bool isPlainPath(const QByteArray &path)
{
    if (!path.startsWith('/'))
        return false;
    for (const char c : path) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._+-", c)))
            return false;
    }
    return true;
}

// As root, initdb and pg_ctl run as "postgres" through runuser: they refuse root.
QList<QByteArray> asServerUser(const QByteArray &runuser, const QList<QByteArray> &argv)
{
    return runuser.isEmpty() ? argv : QList<QByteArray> { runuser, "-u", "postgres", "--" } + argv;
}

void stopServer(const QByteArray &bin, const QByteArray &runuser, const QByteArray &folder)
{
    if (serverRunsIn(folder + "/data"))
        run(asServerUser(runuser, { bin + "/pg_ctl", "-D", folder + "/data", "-m", "immediate", "-w", "-s", "stop" }),
            "/dev/null");
}

struct Tools {
    QByteArray bin;
    QByteArray runuser; // set when running as root
    uid_t uid = 0; // the server's user
    gid_t gid = 0;
};

std::optional<Tools> findTools(QString *problem)
{
    const QString pgConfig = QStandardPaths::findExecutable(u"pg_config"_s);
    if (pgConfig.isEmpty()) {
        *problem = missingPackages(u"pg_config is not on the PATH"_s);
        return std::nullopt;
    }
    Tools tools;
    if (!run({ QFile::encodeName(pgConfig), "--bindir" }, {}, &tools.bin)) {
        *problem = missingPackages(u"%1 --bindir failed"_s.arg(pgConfig));
        return std::nullopt;
    }
    tools.bin = tools.bin.trimmed();
    for (const char *tool : { "initdb", "pg_ctl", "postgres" }) {
        if (!QFileInfo(QFile::decodeName(tools.bin + '/' + tool)).isExecutable()) {
            *problem = missingPackages(u"%1 is not in %2"_s.arg(QLatin1StringView(tool), QFile::decodeName(tools.bin)));
            return std::nullopt;
        }
    }
    tools.uid = ::geteuid();
    tools.gid = ::getegid();
    if (tools.uid == 0) {
        const passwd *user = ::getpwnam("postgres");
        if (!user) {
            *problem = missingPackages(u"The system user \"postgres\" does not exist"_s);
            return std::nullopt;
        }
        tools.uid = user->pw_uid;
        tools.gid = user->pw_gid;
        QString runuser = QStandardPaths::findExecutable(u"runuser"_s);
        if (runuser.isEmpty())
            runuser = QStandardPaths::findExecutable(u"runuser"_s, { u"/usr/sbin"_s, u"/sbin"_s });
        if (runuser.isEmpty()) {
            *problem = u"runuser (util-linux) was not found: as root the server runs as the user \"postgres\""_s;
            return std::nullopt;
        }
        tools.runuser = QFile::encodeName(runuser);
    }
    return tools;
}

// Stops and removes the servers left by processes that ended without their
// clean-up (killed, crashed). Only folders this user or the server's user
// made are touched.
void removeOrphans(const Tools &tools)
{
    const QDir temp(systemTempPath());
    const QStringList names = temp.entryList({ QLatin1StringView(kFolderPattern) + u'*' },
        QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray folder = QFile::encodeName(temp.filePath(name));
        struct stat info { };
        if (::lstat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode)
            || (info.st_uid != ::geteuid() && info.st_uid != tools.uid) || !ownerIsGone(folder))
            continue;
        stopServer(tools.bin, tools.runuser, folder);
        std::error_code ignored;
        std::filesystem::remove_all(folder.constData(), ignored);
    }
}

std::mutex liveMutex;
std::vector<PgServer *> &liveServers()
{
    static auto *servers = new std::vector<PgServer *>; // outlives every exit handler
    return *servers;
}

} // namespace

PgServer::PgServer()
{
    {
        const std::lock_guard lock(liveMutex);
        liveServers().push_back(this);
    }
    // Also stops servers whose owner leaves through exit() without its destructors.
    static const bool handlerSet = (std::atexit(&PgServer::stopAll), true);
    Q_UNUSED(handlerSet);
    start();
}

PgServer::~PgServer()
{
    stop();
    const std::lock_guard lock(liveMutex);
    std::erase(liveServers(), this);
}

PgServer &PgServer::shared()
{
    // Never destroyed: the exit handler stops it.
    static auto *server = new PgServer;
    return *server;
}

void PgServer::stopAll()
{
    const std::lock_guard lock(liveMutex);
    for (PgServer *server : liveServers())
        server->stop();
}

void PgServer::fail(const QString &why)
{
    m_error = why;
    if (!m_folder.isEmpty()) {
        const QByteArray log = logTail(m_folder);
        if (!log.isEmpty())
            m_error += u"\nserver.log ends with:\n"_s + QString::fromLocal8Bit(log);
    }
    stop();
}

void PgServer::start()
{
    QString problem;
    const std::optional<Tools> tools = findTools(&problem);
    if (!tools)
        return fail(problem);
    removeOrphans(*tools);

    const QByteArray temp = QFile::encodeName(systemTempPath());
    if (!isPlainPath(temp))
        return fail(
            u"The temporary folder %1 holds characters the server's options cannot carry"_s.arg(systemTempPath()));
    QByteArray folder = temp + '/' + kFolderPattern + "XXXXXX";
    if (!::mkdtemp(folder.data()))
        return fail(
            u"Could not make a folder in %1: %2"_s.arg(systemTempPath(), QString::fromLocal8Bit(std::strerror(errno))));
    m_folder = folder;
    m_owner = ::getpid();
    m_bin = tools->bin;
    m_runuser = tools->runuser;
    if (!writeOwner(folder))
        return fail(u"Could not write %1/owner.pid"_s.arg(QFile::decodeName(folder)));

    // The server's user writes the log too (pg_ctl -l), and only it enters the folder.
    const QByteArray log = folder + "/server.log";
    const int logFd = ::open(log.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (logFd < 0)
        return fail(u"Could not make %1"_s.arg(QFile::decodeName(log)));
    ::close(logFd);
    if (!tools->runuser.isEmpty()
        && (::chown(folder.constData(), tools->uid, tools->gid) != 0
            || ::chown(log.constData(), tools->uid, tools->gid) != 0))
        return fail(u"Could not hand %1 to the user \"postgres\""_s.arg(QFile::decodeName(folder)));

    if (!run(asServerUser(tools->runuser,
                 { m_bin + "/initdb", "-D", folder + "/data", "-U", kUser, "-A", "trust", "-E", "UTF8",
                     "--locale=C.UTF-8", "--no-sync" }),
            log))
        return fail(u"initdb failed"_s);
    m_options = "-k " + folder + " -p " + kPort + " -c listen_addresses= -c fsync=off -c synchronous_commit=off";
    if (!run(asServerUser(tools->runuser,
                 { m_bin + "/pg_ctl", "-D", folder + "/data", "-l", log, "-w", "-s", "-o", m_options, "start" }),
            log))
        return fail(u"The server did not start"_s);
    m_running = true;
}

bool PgServer::restart()
{
    if (!m_running || ::getpid() != m_owner)
        return false;
    const QByteArray log = m_folder + "/server.log";
    const QByteArray data = m_folder + "/data";
    if (!run(asServerUser(m_runuser, { m_bin + "/pg_ctl", "-D", data, "-m", "fast", "-w", "-s", "stop" }), log)
        || !run(asServerUser(m_runuser, { m_bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-s", "-o", m_options, "start" }),
            log)) {
        m_error = u"The server did not restart"_s;
        return false;
    }
    return true;
}

void PgServer::stop()
{
    // A forked child (a death test) inherits the object but not the server.
    if (m_folder.isEmpty() || ::getpid() != m_owner)
        return;
    stopServer(m_bin, m_runuser, m_folder);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder.constData(), ignored);
    m_folder.clear();
    m_running = false;
}

QString PgServer::uri(const QString &database) const
{
    return u"postgresql:///%1?host=%2&port=%3&user=%4"_s.arg(QString::fromLatin1(QUrl::toPercentEncoding(database)),
        QString::fromLatin1(QUrl::toPercentEncoding(folder())), QLatin1StringView(kPort), QLatin1StringView(kUser));
}

QString PgServer::freshDatabase()
{
    if (!m_running) {
        if (m_error.isEmpty())
            m_error = u"The server is not running"_s;
        return {};
    }
    const QString name = u"test_%1"_s.arg(++m_databases);
    PgConnection maintenance(uri(u"postgres"_s));
    if (!maintenance.isOpen()) {
        m_error = u"Could not connect to the server: "_s + maintenance.error();
        return {};
    }
    // A database's name cannot be a bound parameter: our own name, quoted by libpq.
    const QByteArray utf8 = name.toUtf8();
    char *quoted = PQescapeIdentifier(maintenance.handle(), utf8.constData(), size_t(utf8.size()));
    if (!quoted) {
        m_error = maintenance.error();
        return {};
    }
    const QByteArray statement = "CREATE DATABASE " + QByteArray(quoted);
    PQfreemem(quoted);
    const PgResult created = maintenance.exec(statement.constData());
    if (!created.ok()) {
        m_error = u"Could not make the database %1: %2"_s.arg(name, created.error());
        return {};
    }
    return uri(name);
}

} // namespace sleevebox::test
