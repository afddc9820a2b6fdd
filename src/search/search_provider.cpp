/*
 * Answers desktop searches from GNOME Shell and KRunner over D-Bus. Both providers share one
 * ProviderIndex, which they refresh before each query, and one RunningApp, to which they hand the
 * chosen result. RunningApp calls the program on the bus when its service is registered and
 * otherwise starts it. The streaming operators define how KRunner's structures travel.
 */
#include "search/search_provider.h"

#include "core/values/text.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

const QString sleeveboxService = u"app.zq8.Sleevebox"_s;
const QString recordIcon = u"media-optical"_s;
// A running program answers at once; one that hangs must not hold the desktop's search.
constexpr int callTimeoutMilliseconds = 5000;
// KRunner's "possible match": found by a part of its text.
constexpr int possibleMatch = 30;

} // namespace

RunningApp::RunningApp(QDBusConnection bus, QString program)
    : m_bus(std::move(bus))
    , m_program(std::move(program))
{ }

void RunningApp::showRecord(const QString &id)
{
    // Only a copy's id goes on to the program, never other text from the bus.
    if (!Text::parseUuid(id))
        return;
    // interface() is null on a connection that isn't up; the program is then started instead.
    if (m_bus.interface() && m_bus.interface()->isServiceRegistered(sleeveboxService)) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            sleeveboxService, u"/app/zq8/Sleevebox/Automation"_s, u"app.zq8.Sleevebox.Automation1"_s, u"ShowRecord"_s);
        call << id;
        // A copy that is gone is reported by the program itself.
        m_bus.call(call, QDBus::Block, callTimeoutMilliseconds);
        // Returns whatever came of the call, so a timeout doesn't start a second program.
        return;
    }
    // The id is an argument of its own and passes through no shell. Detached, the program outlives
    // this provider.
    QProcess::startDetached(m_program, { u"--show-record"_s, id });
}

// Makes the same choice as showRecord(), but with nothing to validate or pass on.
void RunningApp::activate()
{
    if (m_bus.interface() && m_bus.interface()->isServiceRegistered(sleeveboxService)) {
        m_bus.call(QDBusMessage::createMethodCall(
                       sleeveboxService, u"/app/zq8/Sleevebox"_s, u"app.zq8.Sleevebox.Links"_s, u"Activate"_s),
            QDBus::Block, callTimeoutMilliseconds);
        return;
    }
    QProcess::startDetached(m_program, {});
}

// Qt can't send or receive these types in slots until they are registered. A list needs a
// registration of its own beside that of its element.
void SearchProviderBus::registerTypes()
{
    qDBusRegisterMetaType<QList<QVariantMap>>();
    qDBusRegisterMetaType<RunnerMatch>();
    qDBusRegisterMetaType<QList<RunnerMatch>>();
    qDBusRegisterMetaType<RunnerAction>();
    qDBusRegisterMetaType<QList<RunnerAction>>();
}

// Index and app are held by reference and must outlive the provider.
GnomeSearchProvider::GnomeSearchProvider(ProviderIndex &index, RunningApp &app, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_app(app)
{ }

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList &terms)
{
    m_index.refresh();
    return m_index.matching(terms);
}

// The refresh may have replaced the index since the previous results were given; ids it no longer
// holds drop out.
QStringList GnomeSearchProvider::GetSubsearchResultSet(const QStringList &previousResults, const QStringList &terms)
{
    m_index.refresh();
    return m_index.matchingAmong(previousResults, terms);
}

QList<QVariantMap> GnomeSearchProvider::GetResultMetas(const QStringList &identifiers)
{
    m_index.refresh();
    QList<QVariantMap> metas;
    for (const QString &id : identifiers) {
        // Points into the index's own list, so it is good only until the next refresh.
        const SystemRecord *record = m_index.find(id);
        // Unknown ids are left out, so the answer can be shorter than the request.
        if (!record)
            continue;
        metas.append({ { u"id"_s, id }, { u"name"_s, record->displayTitle() }, { u"description"_s, record->detail },
            { u"gicon"_s, recordIcon } });
    }
    return metas;
}

void GnomeSearchProvider::ActivateResult(const QString &identifier, const QStringList &, uint)
{
    m_app.showRecord(identifier);
}

// The terms aren't handed on; the program is only brought forward.
void GnomeSearchProvider::LaunchSearch(const QStringList &, uint)
{
    m_app.activate();
}

// The order and types of the fields make up the D-Bus signature, here (sssida{sv}). Reordering
// them would break the exchange with KRunner.
QDBusArgument &operator<<(QDBusArgument &argument, const RunnerMatch &match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.icon << match.type << match.relevance << match.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order the operator above writes them.
const QDBusArgument &operator>>(const QDBusArgument &argument, RunnerMatch &match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.icon >> match.type >> match.relevance >> match.properties;
    argument.endStructure();
    return argument;
}

// Three strings, so the signature is (sss).
QDBusArgument &operator<<(QDBusArgument &argument, const RunnerAction &action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.icon;
    argument.endStructure();
    return argument;
}

// Reads in the same order as it is written.
const QDBusArgument &operator>>(const QDBusArgument &argument, RunnerAction &action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.icon;
    argument.endStructure();
    return argument;
}

KRunnerProvider::KRunnerProvider(ProviderIndex &index, RunningApp &app, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_app(app)
{ }

QList<RunnerAction> KRunnerProvider::Actions()
{
    // Running a match opens the copy; there is nothing else to choose.
    return {};
}

QList<RunnerMatch> KRunnerProvider::Match(const QString &query)
{
    m_index.refresh();
    QList<RunnerMatch> matches;
    // The whole query goes in as one term, under the same bounds as GNOME's list of terms.
    for (const QString &id : m_index.matching({ query })) {
        // Needs no null test: the id has just come from this index, with no refresh in between.
        const SystemRecord *record = m_index.find(id);
        // Every match has the same relevance, so this provider ranks none above another.
        matches.append(
            { id, record->displayTitle(), recordIcon, possibleMatch, 1.0, { { u"subtext"_s, record->detail } } });
    }
    return matches;
}

// The action id is ignored, since Actions() offers none.
void KRunnerProvider::Run(const QString &matchId, const QString &)
{
    m_app.showRecord(matchId);
}

} // namespace sleevebox
