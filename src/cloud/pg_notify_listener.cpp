/*
 * Turns the server's notifications into Qt signals. start() makes a new connection and subscribes
 * on its pool thread; the continuation returns to this object's thread and puts a socket notifier
 * on the connection, which calls readNotifications() when data arrives. m_notifier doubles as the
 * listening flag, so each path that ends listening clears it.
 */
#include "cloud/pg_notify_listener.h"

#include "cloud/pg_connection.h"
#include "core/values/text.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libpq-fe.h>

namespace sleevebox {

PgNotifyListener::PgNotifyListener(QString uri, QString password, QObject *parent)
    : QObject(parent)
    , m_uri(std::move(uri))
    , m_password(std::move(password))
{ }

PgNotifyListener::~PgNotifyListener()
{
    // As a child object the notifier would otherwise go only in the QObject destructor, after
    // m_connection and its socket.
    delete m_notifier;
}

void PgNotifyListener::start()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_connection = std::make_unique<PgConnection>(m_uri, m_password);
    // Marks results of an earlier start() as stale: if start() runs twice, the first continuation
    // holds 1, finds 2 and returns without touching the new connection.
    const int generation = ++m_generation;
    QFuture<std::optional<PgError>> subscribed = m_connection->run([](PgConnection &connection) {
        // The channel is our own constant name, never data.
        return connection.command("LISTEN sleevebox_collection");
    });
    QPointer<PgNotifyListener> self(this);
    subscribed.then(this, [self, generation](const std::optional<PgError> &error) {
        if (!self || generation != self->m_generation)
            return;
        if (error) {
            self->drop(error->failure());
            return;
        }
        const int socket = PQsocket(self->m_connection->handle());
        if (socket < 0) {
            self->drop(self->m_connection->connectionError().failure());
            return;
        }
        self->m_notifier = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, self);
        connect(self->m_notifier, &QSocketNotifier::activated, self, &PgNotifyListener::readNotifications);
        Q_EMIT self->listening();
        // Anything that arrived while subscribing.
        self->readNotifications();
    });
}

void PgNotifyListener::readNotifications()
{
    // A slot on listening() may call start() again, which clears the notifier before the
    // continuation reaches this call.
    if (!m_notifier)
        return;
    PGconn *handle = m_connection->handle();
    if (!PQconsumeInput(handle) || PQstatus(handle) != CONNECTION_OK) {
        drop(m_connection->connectionError().failure());
        return;
    }
    bool any = false;
    bool unreadable = false;
    QList<qint64> sequences;
    while (PGnotify *notification = PQnotifies(handle)) {
        any = true;
        // The server's trigger sends the head record's change number.
        const std::optional<qint64> sequence = Text::parseInt64(QString::fromUtf8(notification->extra));
        // Payloads "12" and "0" in one batch give the list [12] with unreadable set, since change
        // numbers start at 1.
        if (sequence && *sequence > 0)
            sequences.append(*sequence);
        else
            unreadable = true;
        PQfreemem(notification);
    }
    if (any)
        Q_EMIT notified(sequences, unreadable);
}

void PgNotifyListener::drop(const PhoneCloudFailure &failure)
{
    delete m_notifier;
    // Cleared before the signal, so isListening() is already false in slots on lost().
    m_notifier = nullptr;
    Q_EMIT lost(failure);
}

} // namespace sleevebox
