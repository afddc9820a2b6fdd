#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace sleevebox {
class Clock;
}

namespace sleevebox::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QString path; // percent-decoded path, without the query
    QByteArray rawPath; // the path exactly as sent
    QByteArray rawQuery; // the query exactly as sent, without "?"
    QList<QPair<QString, QString>> queryItems; // decoded, in the order sent
    HeaderList headers; // in the order sent, names as sent
    std::optional<std::chrono::milliseconds> at; // the server clock's reading, when it has one

    // The first header of that name (case-insensitive), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
    QString queryValue(const QString &name) const;
};

// What the server answers to one request.
struct CannedReply {
    int status = 200;
    HeaderList headers;
    QByteArray body;
    // Held back until releaseHeld(): the whole reply, or everything after the
    // first `holdAfterBodyBytes` bytes of the body.
    bool hold = false;
    std::optional<qsizetype> holdAfterBodyBytes;
    // The connection is closed after this many body bytes, while the
    // Content-Length still announces the whole body.
    std::optional<qsizetype> closeAfterBodyBytes;

    static CannedReply json(const QByteArray &body, int status = 200);
    // A file served as JSON. An unreadable file fails the test that asked for it.
    static CannedReply jsonFile(const QString &path, int status = 200);
    static CannedReply withStatus(int status, HeaderList headers = {});

    CannedReply &header(const QByteArray &name, const QByteArray &value);
};

// An HTTP/1.1 server on 127.0.0.1 with a free port. It answers by method and
// path with canned replies and records every request. Replies for one route
// are served in the order they were added; the last one keeps being served.
// Unrouted requests get 404 with an empty body.
class FixtureServer : public QObject {
    Q_OBJECT
public:
    explicit FixtureServer(QObject *parent = nullptr);
    ~FixtureServer() override;

    // Starts listening; false when no port could be had.
    bool start();
    // "http://127.0.0.1:<port>/"
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;
    quint16 port() const;

    // Requests are stamped with this clock's monotonic reading.
    void setClock(const Clock *clock) { m_clock = clock; }

    void addReply(const QByteArray &method, const QString &path, const CannedReply &reply);
    void addReply(const QString &path, const CannedReply &reply) { addReply("GET", path, reply); }
    // Served, before the path's own replies, for every GET request of `path`
    // with a decoded query value that holds `queryPart`.
    void addReplyForQuery(const QString &path, const QString &queryPart, const CannedReply &reply);

    QList<RecordedRequest> requests() const { return m_requests; }
    qsizetype requestCount() const { return m_requests.size(); }
    // Replies held back at this moment.
    qsizetype heldCount() const;
    // Sends the held part of every held reply.
    void releaseHeld();

Q_SIGNALS:
    void requestReceived();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request);
    void writeReply(QTcpSocket *socket, const CannedReply &reply);

    QTcpServer *m_server = nullptr;
    const Clock *m_clock = nullptr;
    QHash<QString, QList<CannedReply>> m_routes;
    struct QueryRoute {
        QString path;
        QString queryPart;
        CannedReply reply;
    };
    QList<QueryRoute> m_queryRoutes;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    struct Held {
        QPointer<QTcpSocket> socket;
        QByteArray rest;
    };
    QList<Held> m_held;
};

// Runs the event loop until the condition holds. The deadline only keeps a
// broken test from hanging; nothing in a test depends on real time passing.
bool processEventsUntil(const std::function<bool()> &condition, int deadlineMs = 10000);

} // namespace sleevebox::test
