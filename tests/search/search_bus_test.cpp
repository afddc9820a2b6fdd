// The provider and the app's automation on a private session bus, called as
// a desktop or a script would call them: with gdbus.
#include "app/model/app_model.h"
#include "app/desktop/desktop_automation.h"
#include "app/model/app_model_edits_support.h"
#include "core/values/text.h"
#include "platform/file_search_index.h"
#include "platform/instance_handover.h"
#include "search/search_provider.h"
#include "support/private_bus.h"
#include "support/programs.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The exit code is nonzero when the called method answers with an error, whose name and text then
// stand in error.
struct GdbusAnswer {
    bool finished = false;
    int exitCode = -1;
    QString output;
    QString error;
};

// The provider process, the test's own app model on the bus, and gdbus.
struct SearchBus {
    // Declared first and so destroyed last: the bus outlives the app's automation and the provider
    // process that use it.
    PrivateBus bus;
    QTemporaryDir data;
    QProcess provider;
    ModelHarness h;
    // Built on h's model and declared after h, so it is destroyed before the model.
    std::unique_ptr<AutomationBus> automation;
    // A name that was never connected gives a disconnected object. It only fills the member until
    // startApp() assigns the real connection.
    QDBusConnection app { u"none"_s };

    QString gdbusProgram = requiredProgram(u"gdbus"_s, "libglib2.0-bin");

    // Tests that use call() assert this first, since an empty program path means gdbus was not
    // found.
    bool ready() const { return bus.available() && !gdbusProgram.isEmpty(); }

    // Lies below the directory that startProvider() hands over as XDG_DATA_HOME, so the provider
    // looks for its index here.
    QString indexPath() const { return data.filePath(u"ZQ8 Sleevebox/"_s + SearchIndexFile::fileName); }

    // Returns void because the ASSERT macros need it. The file is closed on leaving the function,
    // so its bytes are written out before a test asks the provider.
    void writeIndex(const QList<RecordItem> &records)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(indexPath()).absolutePath()));
        QFile file(indexPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SearchIndexFile::encode(SystemRecord::fromRecords(records)));
    }

    // Starts the provider as D-Bus activation would, in a session of the test's own.
    void startProvider()
    {
        // Changes only the child's environment; the test process keeps its own bus address and
        // data directory.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, bus.address());
        environment.insert(u"XDG_DATA_HOME"_s, data.path());
        provider.setProcessEnvironment(environment);
        provider.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        provider.start(QStringLiteral(SLEEVEBOX_SEARCH_PROGRAM), {});
        ASSERT_TRUE(provider.waitForStarted());
        QDBusConnection watcher = bus.connect(u"watcher"_s);
        // A started process has not necessarily claimed its name yet. Waiting for the name on a
        // second connection keeps the first call from coming too early.
        ASSERT_TRUE(spinUntilBus(
            [&] { return watcher.interface()->isServiceRegistered(SearchProviderBus::serviceName).value(); }));
    }

    // The running app: the test's model with its automation beside the handover's name.
    void startApp(const QList<RecordItem> &records)
    {
        // The model is started and filled before the automation is exported, so no caller can meet
        // an empty collection.
        h.start();
        ASSERT_TRUE(seed(h, records));
        app = bus.connect(u"app"_s);
        ASSERT_TRUE(app.registerService(DBusInstanceHandover::serviceName));
        automation = std::make_unique<AutomationBus>(*h.model);
        ASSERT_TRUE(automation->exportOn(app));
    }

    // gdbus, while this process's event loop answers for the app.
    GdbusAnswer call(
        const QString &destination, const QString &path, const QString &method, const QStringList &arguments)
    {
        QProcess gdbus;
        QStringList command { u"call"_s, u"--address"_s, bus.address(), u"--dest"_s, destination, u"--object-path"_s,
            path, u"--method"_s, method };
        // The arguments are in GVariant text form, so a string carries its own quotes, as in
        // 'blue', and a list its brackets, as in ['blue'].
        command.append(arguments);
        gdbus.start(gdbusProgram, command);
        GdbusAnswer answer;
        // A blocking waitForFinished() would stop the event loop. A call that needs the app would
        // then wait for an answer this process could not give.
        answer.finished = gdbus.waitForStarted() && spinUntilBus([&] { return gdbus.state() == QProcess::NotRunning; });
        answer.exitCode = gdbus.exitCode();
        // Trimmed of the closing newline, so that tests can compare the whole output.
        answer.output = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
        answer.error = QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
        return answer;
    }
    GdbusAnswer gnome(const QString &method, const QStringList &arguments)
    {
        return call(SearchProviderBus::serviceName, SearchProviderBus::gnomePath,
            u"org.gnome.Shell.SearchProvider2."_s + method, arguments);
    }
    GdbusAnswer automate(const QString &method, const QStringList &arguments)
    {
        return call(DBusInstanceHandover::serviceName, DBusInstanceHandover::automationPath,
            u"app.zq8.Sleevebox.Automation1."_s + method, arguments);
    }

    // Runs before the members are destroyed, so the provider is stopped while its bus is still up.
    // waitForFinished() makes sure the process has ended before the QProcess goes.
    ~SearchBus()
    {
        if (provider.state() != QProcess::NotRunning) {
            provider.kill();
            provider.waitForFinished();
        }
    }
};

// The overlaps are what the tests count on: "blue" finds copies 1 and 2 by title, "coltrane" finds
// 2 and 3 by artist.
QList<RecordItem> busCopies()
{
    RecordItem blue = makeRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s);
    blue.setBarcodeNormalized(u"5099902894225"_s);
    return { blue, makeRecord(2, u"Blue Train"_s, u"John Coltrane"_s),
        makeRecord(3, u"Giant Steps"_s, u"John Coltrane"_s) };
}

// Relies on makeRecord(n) giving its record the id samples::uuid(n).
QString busId(int n)
{
    return Text::uuidString(samples::uuid(n));
}

TEST(SearchProviderOnTheBus, AnswersGnomeShellAndKRunner)
{
    SearchBus f;
    ASSERT_TRUE(f.ready());
    f.writeIndex(busCopies());
    f.startProvider();

    const GdbusAnswer initial = f.gnome(u"GetInitialResultSet"_s, { u"['blue']"_s });
    ASSERT_EQ(initial.exitCode, 0) << initial.error.toStdString();
    // gdbus prints the reply as a tuple, and a tuple of one value ends in a comma.
    EXPECT_EQ(initial.output, u"(['%1', '%2'],)"_s.arg(busId(1), busId(2)));

    const GdbusAnswer narrowed
        = f.gnome(u"GetSubsearchResultSet"_s, { u"['%1', '%2']"_s.arg(busId(1), busId(2)), u"['blue', 'trane']"_s });
    // Both copies match "blue", but "trane" is found only inside Coltrane, so copy 2 remains.
    EXPECT_EQ(narrowed.output, u"(['%1'],)"_s.arg(busId(2)));

    const GdbusAnswer metas = f.gnome(u"GetResultMetas"_s, { u"['%1']"_s.arg(busId(1)) });
    ASSERT_EQ(metas.exitCode, 0) << metas.error.toStdString();
    // The angle brackets are how gdbus prints a variant, the value type of the metadata map.
    EXPECT_TRUE(metas.output.contains(u"'name': <'Miles Davis \u2014 Kind of Blue'>"_s)) << metas.output.toStdString();
    EXPECT_TRUE(metas.output.contains(u"'id': <'%1'>"_s.arg(busId(1)))) << metas.output.toStdString();

    const GdbusAnswer match = f.call(SearchProviderBus::serviceName, SearchProviderBus::krunnerPath,
        u"org.kde.krunner1.Match"_s, { u"'coltrane steps'"_s });
    ASSERT_EQ(match.exitCode, 0) << match.error.toStdString();
    // KRunner sends the query as one string, so it has to be split into words: Giant Steps has
    // both, Blue Train only "coltrane". Just the start of the match is compared, which leaves its
    // further fields open.
    EXPECT_TRUE(match.output.startsWith(u"([('%1', 'John Coltrane \u2014 Giant Steps'"_s.arg(busId(3))))
        << match.output.toStdString();
    EXPECT_FALSE(match.output.contains(busId(2)));

    // The index follows the file the app rewrites.
    f.writeIndex({ busCopies().at(1) });
    EXPECT_EQ(f.gnome(u"GetInitialResultSet"_s, { u"['blue']"_s }).output, u"(['%1'],)"_s.arg(busId(2)));
}

// Choosing a result opens the copy in the running app; a script logs listenings there.
TEST(SearchProviderOnTheBus, OpensResultsAndLogsListeningsInTheRunningApp)
{
    SearchBus f;
    ASSERT_TRUE(f.ready());
    // The same copies go into the index file and the app's model: the provider answers from the
    // first, while an opened id is looked up in the second.
    f.writeIndex(busCopies());
    f.startApp(busCopies());
    f.startProvider();

    const GdbusAnswer activated = f.gnome(u"ActivateResult"_s, { u"'%1'"_s.arg(busId(2)), u"['blue']"_s, u"0"_s });
    ASSERT_EQ(activated.exitCode, 0) << activated.error.toStdString();
    // The reply to gdbus does not prove that the app has acted, so the test waits for the model to
    // show the request.
    ASSERT_TRUE(spinUntilBus([&] { return f.h.model->systemNavigation().has_value(); }));
    EXPECT_EQ(f.h.model->systemNavigation()->recordID, samples::uuid(2));

    const GdbusAnswer run = f.call(SearchProviderBus::serviceName, SearchProviderBus::krunnerPath,
        u"org.kde.krunner1.Run"_s, { u"'%1'"_s.arg(busId(3)), u"''"_s });
    ASSERT_EQ(run.exitCode, 0) << run.error.toStdString();
    // The navigation to copy 2 is still set, so waiting for any value would pass at once. Only the
    // new id shows that Run arrived.
    ASSERT_TRUE(spinUntilBus([&] { return f.h.model->systemNavigation()->recordID == samples::uuid(3); }));

    const GdbusAnswer found = f.automate(u"FindOwnedRecords"_s, { u"'coltrane'"_s });
    ASSERT_EQ(found.exitCode, 0) << found.error.toStdString();
    // The reply holds the list of copies and then a sentence. The two copies are Blue Train and
    // Giant Steps.
    EXPECT_TRUE(found.output.endsWith(u"], '2 owned copies found.')"_s)) << found.output.toStdString();

    const GdbusAnswer logged = f.automate(u"LogListening"_s, { u"'%1'"_s.arg(busId(1)) });
    ASSERT_EQ(logged.exitCode, 0) << logged.error.toStdString();
    EXPECT_EQ(logged.output, u"('Listening saved.',)"_s);
    // The records are read only after the model has reported its change.
    f.h.waitForChange();
    EXPECT_EQ(f.h.model->records().first().listeningLog().size(), 1);

    // A copy deleted meanwhile: the error names it, nothing is logged.
    ASSERT_TRUE(seed(f.h, busCopies().mid(1)));
    const GdbusAnswer gone = f.automate(u"LogListening"_s, { u"'%1'"_s.arg(busId(1)) });
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_TRUE(gone.error.contains(u"app.zq8.Sleevebox.Error.MissingRecord"_s)) << gone.error.toStdString();
    EXPECT_TRUE(gone.error.contains(u"This copy is no longer in the collection."_s)) << gone.error.toStdString();

    // Show Play Next: a request without a copy.
    ASSERT_EQ(f.automate(u"ShowPlayNext"_s, {}).exitCode, 0);
    // The navigation itself stays set, so it can be dereferenced; its id goes from copy 3 to none.
    EXPECT_FALSE(f.h.model->systemNavigation()->recordID.has_value());
}

// One call from a connection of the test's own, answered while this process's
// event loop runs (the app answers from it too).
QDBusMessage callOnBus(QDBusConnection &caller, const QDBusMessage &call)
{
    // Sent without blocking, for the same reason as in SearchBus::call(). The limit of 120,000 ms
    // leaves time for messages of many megabytes.
    QDBusPendingCall pending = caller.asyncCall(call, 120000);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal form.
    EXPECT_TRUE(spinUntilBus([&] { return pending.isFinished(); }));
    return pending.reply();
}

QDBusMessage automationCall(const QString &method, const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(DBusInstanceHandover::serviceName,
        DBusInstanceHandover::automationPath, u"app.zq8.Sleevebox.Automation1"_s, method);
    call.setArguments(arguments);
    return call;
}

// A hostile caller's arguments: each call is refused with its error, or
// answered within its bound; the app and the provider answer the next call.
TEST(SearchProviderOnTheBus, AnswersHostileArgumentsWithinTheirBounds)
{
    SearchBus f;
    // Asks only for the bus, not ready(): these calls go through QtDBus, since arguments this
    // large do not fit on a command line for gdbus.
    ASSERT_TRUE(f.bus.available()) << "dbus-daemon is needed";
    f.writeIndex(busCopies());
    f.startApp(busCopies());
    f.startProvider();
    QDBusConnection caller = f.bus.connect(u"caller"_s);
    // The letter takes one byte in UTF-8, so 16 * 1024 * 1024 characters are 16 MiB on the bus as
    // well.
    const QString huge(16 * 1024 * 1024, u'e');
    const QString manyWords = QStringList(100000, u"blue"_s).join(u' ');

    struct Case {
        const char *name;
        QString method;
        QVariantList arguments;
        QString error;
    };
    // The two kinds of refusal differ: too many ids or too long a search exceeds the limits, while
    // an overlong id is simply one that no copy has. 10,001 ids is one more than the number
    // accepted below.
    const QList<Case> refused {
        { "Records of 10,001 ids", u"Records"_s, { QStringList(10001, busId(1)) }, AutomationBus::limitsExceededError },
        { "a search of 16 MiB", u"FindOwnedRecords"_s, { huge }, AutomationBus::limitsExceededError },
        { "a search of 100,000 words", u"FindOwnedRecords"_s, { manyWords }, AutomationBus::limitsExceededError },
        { "a listening of a 16 MiB id", u"LogListening"_s, { huge }, AutomationBus::missingRecordError },
        { "a 16 MiB id shown", u"ShowRecord"_s, { huge }, AutomationBus::missingRecordError },
    };
    for (const Case &c : refused) {
        const QDBusMessage reply = callOnBus(caller, automationCall(c.method, c.arguments));
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.name;
        EXPECT_EQ(reply.errorName(), c.error) << c.name;
        EXPECT_FALSE(reply.errorMessage().isEmpty()) << c.name;
    }

    // At the bound: 10,000 ids, each resolved.
    const QDBusMessage records = callOnBus(caller, automationCall(u"Records"_s, { QStringList(10000, busId(2)) }));
    ASSERT_EQ(records.type(), QDBusMessage::ReplyMessage) << records.errorMessage().toStdString();
    // The same id 10,000 times gives 10,000 entries, so repeated ids are not merged.
    QList<AutomationRecord> list;
    // QtDBus delivers a list of structures as a QDBusArgument, which has to be streamed into the
    // typed list.
    records.arguments().constFirst().value<QDBusArgument>() >> list;
    EXPECT_EQ(list.size(), 10000);
    EXPECT_EQ(list.first().title, u"Blue Train"_s);
    const QDBusMessage found = callOnBus(caller, automationCall(u"FindOwnedRecords"_s, { u"coltrane"_s }));
    ASSERT_EQ(found.type(), QDBusMessage::ReplyMessage) << found.errorMessage().toStdString();
    EXPECT_EQ(found.arguments().value(1).toString(), u"2 owned copies found."_s);

    // The provider answers the desktop's hostile terms with no result.
    const auto gnome = [&](const QStringList &terms) {
        QDBusMessage call = QDBusMessage::createMethodCall(SearchProviderBus::serviceName,
            SearchProviderBus::gnomePath, u"org.gnome.Shell.SearchProvider2"_s, u"GetInitialResultSet"_s);
        // Streams the whole list in as one argument, the string array the method takes, not one
        // argument for each term.
        call << terms;
        return callOnBus(caller, call);
    };
    for (const QStringList &terms : { QStringList(20000, u"blue"_s), QStringList { QString(100 * 1024, u'b') },
             QStringList { huge } }) {
        const QDBusMessage reply = gnome(terms);
        // Unlike the app's automation, the provider does not answer with an error here: the reply
        // is a normal one with an empty list.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(reply.arguments().constFirst().toStringList().isEmpty());
    }
    // An ordinary query after the oversized ones shows that the provider still runs and still has
    // its index.
    EXPECT_EQ(gnome({ u"blue"_s }).arguments().constFirst().toStringList(), (QStringList { busId(1), busId(2) }));
}

} // namespace
