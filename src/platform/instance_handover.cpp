/*
 * Decides which process of a desktop session runs the program, by owning a name on the session
 * bus. A claim either takes the name and exports the receiving object, or forwards the start
 * request to the process that owns the name. That owner gets links and activations as slot calls
 * and passes them on as signals. The file lock is independent: the bus code does not take it, so a
 * caller left with Role::alone has to acquire it itself.
 */
#include "platform/instance_handover.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sleevebox {

using namespace Qt::StringLiterals;

const QString DBusInstanceHandover::serviceName = QStringLiteral("app.zq8.Sleevebox");
const QString DBusInstanceHandover::objectPath = QStringLiteral("/app/zq8/Sleevebox");
const QString DBusInstanceHandover::automationPath = QStringLiteral("/app/zq8/Sleevebox/Automation");
const QString DBusInstanceHandover::automationInterface = QStringLiteral("app.zq8.Sleevebox.Automation1");

namespace {
// A running program answers at once; one that hangs must not keep the new process waiting long.
constexpr int handOverTimeoutMilliseconds = 5000;
// Links are screened by the receiver; this only bounds what crosses the bus.
constexpr qsizetype maximumLinkLength = 8192;
} // namespace

QString InstanceHandover::linkArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments.at(i).startsWith(u'-'))
            return arguments.at(i);
    }
    return QString();
}

InstanceHandover::StartRequest InstanceHandover::StartRequest::fromArguments(const QStringList &arguments)
{
    StartRequest request;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // The ++i takes the identifier together with its option, so the loop does not meet it
        // again as a link: "--show-record 42 x" gives recordID "42" and link "x". As the last
        // argument the option has no value and, starting with a dash, is ignored.
        if (argument == u"--show-record"_s && i + 1 < arguments.size())
            request.recordID = arguments.at(++i);
        else if (argument == u"--play-next"_s)
            request.showPlayNext = true;
        else if (request.link.isEmpty() && !argument.startsWith(u'-'))
            request.link = argument;
    }
    return request;
}

DBusInstanceHandover::DBusInstanceHandover(QObject *parent)
    : InstanceHandover(parent)
{
}

DBusInstanceHandover::~DBusInstanceHandover()
{
    // Set once the object is exported, so a process that handed its request over withdraws nothing
    // here.
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(objectPath);
    bus.unregisterService(serviceName);
}

InstanceHandover::Role DBusInstanceHandover::claim(const QString &link)
{
    return claim(StartRequest { link, {}, false });
}

InstanceHandover::Role DBusInstanceHandover::claim(const StartRequest &request)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::alone;
    // Asking for the name is test and claim in one step: the bus gives it to one owner, so two
    // processes starting together cannot both become primary.
    if (bus.registerService(serviceName)) {
        // Exports just the slots marked Q_SCRIPTABLE; another slot added to the class stays off
        // the bus without that mark.
        m_registered = bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        // The primary's own request is not acted on here; that stays with the caller.
        return Role::primary;
    }
    // Overlong text is not cut, since a shortened link or identifier would name something else.
    if (request.link.size() > maximumLinkLength || request.recordID.size() > maximumLinkLength)
        return Role::alone;
    // Play Next goes before a record and both go before a link: a request with a record and a link
    // sends the record alone.
    if (!request.recordID.isEmpty() || request.showPlayNext) {
        QDBusInterface automation(serviceName, automationPath, automationInterface, bus);
        automation.setTimeout(handOverTimeoutMilliseconds);
        const QDBusMessage reply = request.showPlayNext ? automation.call(u"ShowPlayNext"_s)
                                                        : automation.call(u"ShowRecord"_s, request.recordID);
        // A copy that is gone is the running program's to report.
        const bool answered = reply.type() == QDBusMessage::ReplyMessage
            || (reply.type() == QDBusMessage::ErrorMessage
                && reply.errorName().startsWith(u"app.zq8.Sleevebox.Error."_s));
        // An error under the program's own prefix still proves that the running program handled
        // the call. Errors of the bus, such as a missing reply, do not.
        return answered ? Role::handedOver : Role::alone;
    }
    QDBusInterface running(serviceName, objectPath, QStringLiteral("app.zq8.Sleevebox.Links"), bus);
    running.setTimeout(handOverTimeoutMilliseconds);
    const QDBusMessage reply = request.link.isEmpty() ? running.call(QStringLiteral("Activate"))
                                                      : running.call(QStringLiteral("OpenLink"), request.link);
    return reply.type() == QDBusMessage::ReplyMessage ? Role::handedOver : Role::alone;
}

void DBusInstanceHandover::OpenLink(const QString &link)
{
    // Checked on this side too, because other programs on the session bus can call the slot
    // without going through claim().
    if (link.size() <= maximumLinkLength)
        Q_EMIT linkReceived(link);
}

void DBusInstanceHandover::Activate()
{
    Q_EMIT activationRequested();
}

const QString InstanceLock::fileName = QStringLiteral(".sleevebox.lock");

InstanceLock::InstanceLock(const QString &supportFolder)
    : m_folder(supportFolder)
    , m_path(QDir(supportFolder).filePath(fileName))
{ }

InstanceLock::~InstanceLock()
{
    // Closing the descriptor releases the lock. The file stays: if it were removed, one process
    // could hold the old file while another locks a new one of the same name.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

InstanceLock::State InstanceLock::acquire()
{
    // A second open() would get its own lock owner, and its flock would collide with the one held
    // here and report busy.
    if (m_descriptor >= 0)
        return State::held;
    m_error.clear();
    if (!QDir().mkpath(m_folder)) {
        m_error = QStringLiteral("The folder %1 could not be made.").arg(m_folder);
        return State::failed;
    }
    const QByteArray name = QFile::encodeName(m_path);
    // Never through a link: the lock is this folder's own file.
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return State::failed;
    }
    int result = 0;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved first, because close() may overwrite errno and the busy case would then be missed.
        const int error = errno;
        ::close(descriptor);
        if (error == EWOULDBLOCK)
            return State::busy;
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return State::failed;
    }
    // Stored only after the lock is taken, so a descriptor of 0 or more means held.
    m_descriptor = descriptor;
    return State::held;
}

} // namespace sleevebox
