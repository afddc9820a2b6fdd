/*
 * Decides whether a typed server URI may be used and returns either the URI to store or a message
 * for the user, never both. libpq's own parser splits the text, so the checks see the options as
 * the client would. Settings missing from the URI are then filled in from the environment, and the
 * result depends on whether each named host is on this computer.
 */
#include "cloud/cloud_server_settings.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>

#include <libpq-fe.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace sleevebox::CloudServerSettings {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("CloudServerSettings", text);
}

// An empty host, a path and a name starting with "@" all mean a Unix socket to libpq. Loopback is
// matched only in the three exact spellings below; any other name counts as another computer.
bool isLocal(const QString &host)
{
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') || host == u"localhost"_s
        || host == u"127.0.0.1"_s || host == u"::1"_s;
}

} // namespace

Checked check(const QString &typed, const QProcessEnvironment &environment)
{
    const QString uri = typed.trimmed();
    if (uri.isEmpty())
        return { std::nullopt, tr("Enter the server's connection URI.") };
    const QByteArray utf8 = uri.toUtf8();
    char *error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption *)> options(
        PQconninfoParse(utf8.constData(), &error), PQconninfoFree);
    if (error)
        PQfreemem(error); // its text may quote the URI, password and all
    if (!options)
        return { std::nullopt, tr("This is not a connection URI the server client can read.") };
    std::optional<QStringList> hosts;
    std::optional<QStringList> addresses;
    QString sslmode;
    QString service;
    bool password = false;
    // The array ends with an entry whose keyword is null. Options the URI does not give have a
    // null value and are skipped, so `hosts` stays unset and the environment can step in.
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option) {
        if (!option->val)
            continue;
        const QByteArray keyword(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (keyword == "password")
            password = true;
        else if (keyword == "sslmode")
            sslmode = value;
        else if (keyword == "host")
            hosts = value.split(u',');
        else if (keyword == "hostaddr")
            addresses = value.split(u',');
        else if (keyword == "service")
            service = value;
    }
    // Tested before any branch that returns the URI, so this holds for local servers too.
    if (password)
        return { std::nullopt, tr("Leave the password out of the URI and enter it in the password field.") };
    // What the URI leaves out, libpq takes from the environment (and a
    // service from its service file, which may name any computer).
    const auto fromEnvironment = [&](const char *name) {
        const QString value = environment.value(QString::fromLatin1(name));
        return value.isEmpty() ? QStringList() : value.split(u',');
    };
    // Host names and numeric addresses are pooled, because a numeric address decides where libpq
    // connects: host=localhost with a hostaddr elsewhere must not pass as local.
    QStringList all = hosts.value_or(fromEnvironment("PGHOST")) + addresses.value_or(fromEnvironment("PGHOSTADDR"));
    if (service.isEmpty())
        service = environment.value(u"PGSERVICE"_s);
    const bool checkable = service.isEmpty();
    // With no host given anywhere the list is empty and all_of is true, which fits libpq's default
    // of a local connection. One remote entry among several makes the whole list remote.
    const bool local = checkable && std::all_of(all.cbegin(), all.cend(), isLocal);
    if (local)
        return { uri, QString() };
    if (sslmode.isEmpty()) {
        const bool isUrl = uri.startsWith(u"postgresql://"_s) || uri.startsWith(u"postgres://"_s);
        // A URL with a query gets "&", one without gets "?", and the keyword form gets a space:
        // "host=db" becomes "host=db sslmode=verify-full".
        const QString added
            = isUrl ? (uri.contains(u'?') ? u"&"_s : u"?"_s) + u"sslmode=verify-full"_s : u" sslmode=verify-full"_s;
        return { uri + added, QString() };
    }
    if (sslmode != u"verify-full"_s && !checkable)
        return { std::nullopt,
            tr("A connection service may name a server on another computer: give sslmode=verify-full in the "
               "URI, or name the server's host in the URI instead of the service.") };
    if (sslmode != u"verify-full"_s)
        return { std::nullopt,
            tr("A server on another computer must be reached with sslmode=verify-full, so the password and the "
               "library never cross the network unencrypted.") };
    return { uri, QString() };
}

} // namespace sleevebox::CloudServerSettings
