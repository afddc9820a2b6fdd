#pragma once

#include "search/provider_index.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace sleevebox {

// The running Sleevebox, reached on the session bus; started when none runs.
class RunningApp {
public:
    // `program` is the sleevebox executable to start.
    RunningApp(QDBusConnection bus, QString program);

    // Asks the running program to show the copy, or starts one that shows it.
    void showRecord(const QString &id);
    // Brings the running program forward, or starts it.
    void activate();

private:
    QDBusConnection m_bus;
    QString m_program;
};

// What the provider serves on the bus, and where.
namespace SearchProviderBus {
inline const QString serviceName = QStringLiteral("app.zq8.Sleevebox.SearchProvider");
inline const QString gnomePath = QStringLiteral("/app/zq8/Sleevebox/SearchProvider");
inline const QString krunnerPath = QStringLiteral("/app/zq8/Sleevebox/KRunner");
// Registers the types the interfaces carry; once per process.
void registerTypes();
} // namespace SearchProviderBus

// GNOME Shell's search: results are copy ids, their metas the summary's texts.
class GnomeSearchProvider : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    GnomeSearchProvider(ProviderIndex &index, RunningApp &app, QObject *parent = nullptr);

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetInitialResultSet(const QStringList &terms);
    Q_SCRIPTABLE QStringList GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms);
    Q_SCRIPTABLE QList<QVariantMap> GetResultMetas(const QStringList &identifiers);
    Q_SCRIPTABLE void ActivateResult(const QString &identifier, const QStringList &terms, uint timestamp);
    Q_SCRIPTABLE void LaunchSearch(const QStringList &terms, uint timestamp);

private:
    ProviderIndex &m_index;
    RunningApp &m_app;
};

// KRunner's match: (id, text, icon, type, relevance, properties).
struct RunnerMatch {
    QString id;
    QString text;
    QString icon;
    int type = 0;
    double relevance = 0;
    QVariantMap properties;
};
// KRunner's action: (id, text, icon).
struct RunnerAction {
    QString id;
    QString text;
    QString icon;
};
QDBusArgument &operator<<(QDBusArgument &argument, const RunnerMatch &match);
const QDBusArgument &operator>>(const QDBusArgument &argument, RunnerMatch &match);
QDBusArgument &operator<<(QDBusArgument &argument, const RunnerAction &action);
const QDBusArgument &operator>>(const QDBusArgument &argument, RunnerAction &action);

// KDE's KRunner: the same matches, run by opening the copy.
class KRunnerProvider : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    KRunnerProvider(ProviderIndex &index, RunningApp &app, QObject *parent = nullptr);

public Q_SLOTS:
    Q_SCRIPTABLE QList<sleevebox::RunnerAction> Actions();
    Q_SCRIPTABLE QList<sleevebox::RunnerMatch> Match(const QString &query);
    Q_SCRIPTABLE void Run(const QString &matchId, const QString &actionId);

private:
    ProviderIndex &m_index;
    RunningApp &m_app;
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::RunnerMatch)
Q_DECLARE_METATYPE(sleevebox::RunnerAction)
