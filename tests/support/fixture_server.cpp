/*
 * Answers HTTP requests on the loopback interface with replies prepared by a test. Bytes are
 * gathered per socket until the request head is complete, then parsed, recorded and matched: query
 * routes first, then the queue for method and path, then 404. A reply is either written whole and
 * the connection closed, or partly parked until releaseHeld(). Everything runs from socket
 * signals, so a test has to keep the event loop turning, for which processEventsUntil() serves.
 */
#include "support/fixture_server.h"

#include "core/base/clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

namespace sleevebox::test {

namespace {

// The path is the decoded one, so a route added as "/a b" matches a request for "/a%20b".
QString routeKey(const QByteArray &method, const QString &path)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + path;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// 1xx, 204 and 304 replies carry no body and no length.
bool statusHasBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

} // namespace

std::optional<QByteArray> RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// Gives the first item of that name; an absent name and an empty value both come back as an empty
// string.
QString RecordedRequest::queryValue(const QString &name) const
{
    for (const auto &[key, value] : queryItems) {
        if (key == name)
            return value;
    }
    return {};
}

CannedReply CannedReply::json(const QByteArray &body, int status)
{
    CannedReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    return reply;
}

CannedReply CannedReply::jsonFile(const QString &path, int status)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // ADD_FAILURE marks the test failed but does not leave the function, so a reply still has
        // to be returned.
        ADD_FAILURE() << "missing fixture " << path.toStdString();
        return json(QByteArray(), status);
    }
    return json(file.readAll(), status);
}

CannedReply CannedReply::withStatus(int status, HeaderList headers)
{
    CannedReply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    return reply;
}

CannedReply &CannedReply::header(const QByteArray &name, const QByteArray &value)
{
    // Appends without replacing: a Content-Type added to a json() reply is sent as a second line.
    headers.append(qMakePair(name, value));
    return *this;
}

FixtureServer::FixtureServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &FixtureServer::onNewConnection);
}

FixtureServer::~FixtureServer() = default;

bool FixtureServer::start()
{
    // Port 0 lets the system pick a free port, so port(), baseUrl() and url() are of use only
    // after this has succeeded.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FixtureServer::port() const
{
    return m_server->serverPort();
}

QUrl FixtureServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port()));
}

QUrl FixtureServer::url(const QString &pathAndQuery) const
{
    // The port is filled in before the path is joined on, so a "%20" in the path is not taken for
    // a placeholder. The path needs its own leading slash.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()) + pathAndQuery);
}

void FixtureServer::addReply(const QByteArray &method, const QString &path, const CannedReply &reply)
{
    m_routes[routeKey(method, path)].append(reply);
}

void FixtureServer::addReplyForQuery(const QString &path, const QString &queryPart, const CannedReply &reply)
{
    m_queryRoutes.append({ path, queryPart, reply });
}

qsizetype FixtureServer::heldCount() const
{
    return m_held.size();
}

void FixtureServer::releaseHeld()
{
    // Emptying the member first means a reply held while this loop runs joins the new list and
    // waits for the next release.
    const QList<Held> held = std::exchange(m_held, {});
    for (const Held &entry : held) {
        // The client may have gone in the meantime; its socket is then deleted and the QPointer is
        // null.
        if (!entry.socket)
            continue;
        entry.socket->write(entry.rest);
        // disconnectFromHost() closes only after the pending bytes are written, so the reply is
        // not cut short.
        entry.socket->disconnectFromHost();
    }
}

void FixtureServer::onNewConnection()
{
    // One newConnection signal can stand for several waiting connections, so all of them are
    // taken.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Buffers are keyed by address; a later socket could get the same address and would
            // otherwise begin with these bytes. deleteLater() is needed because the socket is
            // still emitting its signal.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FixtureServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces; until the blank line is there, the bytes stay in the buffer
    // for the next readyRead.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // The lines are copies, so the buffer can go. Whatever followed the blank line goes with it:
    // request bodies are not recorded.
    buffer.clear();

    RecordedRequest request;
    // trimmed() drops the '\r' left by splitting at '\n', and value() yields an empty array for a
    // missing part. "GET /a%20b?q=x HTTP/1.1" gives method "GET", rawPath "/a%20b", path "/a b"
    // and rawQuery "q=x".
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.rawPath = question < 0 ? target : target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    request.path = QUrl::fromPercentEncoding(request.rawPath);
    if (!request.rawQuery.isEmpty()) {
        // Splitting comes before decoding so that an encoded '&' or '=' stays inside its value:
        // "q=a%26b&c" gives q with "a&b" and c with an empty value.
        for (const QByteArray &item : request.rawQuery.split('&')) {
            const qsizetype equals = item.indexOf('=');
            const QByteArray name = equals < 0 ? item : item.left(equals);
            const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
            request.queryItems.append({ QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value) });
        }
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    if (m_clock)
        request.at = m_clock->elapsed();
    // Recording and answering come before the signal, so a slot already finds the request in
    // requests() and a held reply in heldCount().
    m_requests.append(request);
    answer(socket, request);
    Q_EMIT requestReceived();
}

void FixtureServer::answer(QTcpSocket *socket, const RecordedRequest &request)
{
    for (const QueryRoute &route : std::as_const(m_queryRoutes)) {
        if (request.method != "GET" || request.path != route.path)
            continue;
        for (const auto &[name, value] : request.queryItems) {
            // A case-sensitive substring match on any item's value, whatever its name. The first
            // matching route wins and is not used up.
            if (value.contains(route.queryPart)) {
                writeReply(socket, route.reply);
                return;
            }
        }
    }
    auto it = m_routes.find(routeKey(request.method, request.path));
    if (it == m_routes.end() || it->isEmpty()) {
        writeReply(socket, CannedReply::withStatus(404));
        return;
    }
    // Replies are taken off the queue until one is left: A then B are served as A, B, B and so on.
    const CannedReply reply = it->size() > 1 ? it->takeFirst() : it->first();
    writeReply(socket, reply);
}

void FixtureServer::writeReply(QTcpSocket *socket, const CannedReply &reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (statusHasBody(reply.status))
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    QByteArray body = statusHasBody(reply.status) ? reply.body : QByteArray();
    // Cut only after Content-Length was written: a 10-byte body cut at 4 announces 10, sends 4 and
    // closes.
    if (reply.closeAfterBodyBytes)
        body.truncate(*reply.closeAfterBodyBytes);
    const QByteArray whole = head + body;

    if (reply.hold || reply.holdAfterBodyBytes) {
        // A full hold sends nothing, not even the status line. Otherwise the head and the first
        // body bytes go out: with an 80-byte head, a 10-byte body and a hold after 4, 84 bytes are
        // sent and 6 kept.
        const qsizetype sent = reply.hold ? 0 : head.size() + std::min(*reply.holdAfterBodyBytes, body.size());
        socket->write(whole.left(sent));
        m_held.append({ QPointer<QTcpSocket>(socket), whole.mid(sent) });
        return;
    }
    socket->write(whole);
    socket->disconnectFromHost();
}

bool processEventsUntil(const std::function<bool()> &condition, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    // Wakes the wait below now and then, so the deadline is looked at even
    // when nothing else happens.
    QTimer wake;
    wake.start(50);
    // The condition is looked at before the deadline, so one that already holds returns true
    // without running any events.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace sleevebox::test
