#pragma once

#include "cloud/pg_connection.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "support/pg_server.h"

#include <QFile>
#include <QRegularExpression>

#include <QByteArray>
#include <QFuture>
#include <QRandomGenerator>

namespace sleevebox::cloudtest {

// The result of a job on a connection's thread; the test has nothing else to do.
template <class T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

inline QString hashOf(int n)
{
    return PhoneCloudSnapshot::digest(QByteArray::number(n));
}

inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// The URI of `uri`'s database for a role that must log in with the password
// "right-one" over the socket; nothing when it could not be set up.
inline QString passwordLoginUri(const QString &uri)
{
    using namespace Qt::StringLiterals;
    PgConnection admin(uri, QString());
    if (wait(admin.run([](PgConnection &c) {
            return c.command("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'sleevebox_login') "
                             "THEN CREATE ROLE sleevebox_login LOGIN PASSWORD 'right-one'; END IF; END$$");
        })))
        return {};
    QFile hba(test::PgServer::shared().folder() + u"/data/pg_hba.conf"_s);
    if (!hba.open(QIODevice::ReadWrite))
        return {};
    const QByteArray rules = hba.readAll();
    if (!rules.startsWith("local all sleevebox_login")) {
        hba.resize(0);
        hba.write("local all sleevebox_login scram-sha-256\n" + rules);
    }
    hba.close();
    if (wait(admin.run([](PgConnection &c) { return c.command("SELECT pg_reload_conf()"); })))
        return {};
    QString login = uri;
    login.replace(QRegularExpression(u"user=[^&]*"_s), u"user=sleevebox_login"_s);
    return login;
}

} // namespace sleevebox::cloudtest
