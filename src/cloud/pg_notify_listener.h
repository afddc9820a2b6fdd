#pragma once

#include "core/replica/phone_cloud_error.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace sleevebox {

class PgConnection;

// Listens for head changes on a connection of its own: it connects and
// subscribes off the main thread, then wakes through a socket notifier on the
// connection's socket, so no thread waits for the server.
class PgNotifyListener : public QObject {
    Q_OBJECT
public:
    static constexpr const char *channel = "sleevebox_collection";

    PgNotifyListener(QString uri, QString password, QObject *parent = nullptr);
    ~PgNotifyListener() override;

    // Connects and subscribes; listening() or lost() follows.
    void start();
    bool isListening() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void listening();
    // A head changed: the change numbers the notifications carried, and
    // whether one carried anything else (which counts as a change unknown).
    void notified(const QList<qint64> &sequences, bool unreadable);
    // The connection failed or was lost; the poll carries on alone until
    // start() is called again (the driver does, on its retry schedule).
    void lost(const PhoneCloudFailure &failure);

private:
    void readNotifications();
    void drop(const PhoneCloudFailure &failure);

    QString m_uri;
    QString m_password;
    std::unique_ptr<PgConnection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    int m_generation = 0;
};

} // namespace sleevebox
