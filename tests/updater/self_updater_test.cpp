/*
 * Installs updates over a program laid out in a temporary folder, from packages a loopback server
 * publishes, and checks the folders afterwards. With InstallFixture a test publishes a package,
 * gets an offer back, and hands it to install(), which pumps events until the updater answers.
 * Success only prepares the swap: it waits until the fixture's sleeping process is killed, and is
 * then followed by polling the disk. A refusal has to leave the installed tree as it was. The
 * leftovers test does without the fixture and runs the cleanup on folders it arranges itself.
 */
#include "update_test_support.h"

#include "core/base/clock.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/scheduler.h"
#include "support/fixture_server.h"
#include "updater/package_manifest.h"
#include "updater/self_updater.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;
using InstallKind = SelfUpdateError::Kind;

// Makes the folders on the way. A failed ASSERT_ here only leaves this helper, not the test that
// called it. Empty permissions leave the file with the mode it was created with.
void writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Every path below `root` with its bytes or link target.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Links are listed but not entered, as FollowSymlinks is not asked for; System brings in links
    // whose target is missing.
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QFile file(info.filePath());
        // isFile() follows links, so links have to be told apart first, or one would be recorded
        // by the bytes of its target.
        tree.insert(QDir(root).relativeFilePath(info.filePath()),
            info.isSymLink()    ? info.symLinkTarget().toUtf8()
                : info.isFile() ? (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?"))
                                : QByteArray("folder"));
    }
    return tree;
}

// An installed program of version 2.0.1 in "<root>/opt/sleevebox", a cache
// folder, the loopback server that publishes packages, and a process the
// swap waits for.
struct InstallFixture {
    // Declared first and so destroyed last: the folder goes only after the server, the transport
    // and the process.
    QTemporaryDir root;
    FixtureServer server;
    NetworkHttpTransport transport { SystemClock::instance(), TimerScheduler::instance() };
    TestSigner signer;
    QProcess waiting;
    QObject context;

    InstallFixture()
    {
        EXPECT_TRUE(server.start());
        writeInstalled(installed(), u"2.0.1"_s);
        // Ten minutes outlast the waits in these tests, so the swap is held back until a test
        // kills the process.
        waiting.start(u"sleep"_s, { u"600"_s });
        EXPECT_TRUE(waiting.waitForStarted());
    }
    ~InstallFixture()
    {
        // A test may have killed the process already; the wait sees to it that it is gone before
        // QProcess and the folder are destroyed.
        waiting.kill();
        waiting.waitForFinished();
    }

    QString opt() const { return root.path() + u"/opt"_s; }
    QString installed() const { return opt() + u"/sleevebox"_s; }
    QString cache() const { return root.path() + u"/cache"_s; }

    SelfUpdateInstallation installation() const
    {
        SelfUpdateInstallation made;
        made.folder = installed();
        made.cacheFolder = cache();
        made.waitForProcess = waiting.processId();
        // Ties the installation to this fixture's signer, so a package signed with any other key
        // is refused.
        made.publicKey = signer.publicKey();
        // Answers in place of the system's package manager, so the outcome does not depend on the
        // machine the tests run on.
        made.ownedByPackage = [](const QString &) { return false; };
        return made;
    }

    // Publishes the package and its signature and returns the feed's offer.
    UpdateInfo publish(const QByteArray &package, const QByteArray &signature)
    {
        // The signature is served under the package's path plus ".sig". Digest and size are taken
        // from the same bytes, so the offer fits the package until a case changes one of them.
        server.addReply(u"/sleevebox-9.0.tar.xz"_s, rawReply(package));
        server.addReply(u"/sleevebox-9.0.tar.xz.sig"_s, rawReply(signature));
        return { u"9.0"_s, server.url(u"/sleevebox-9.0.tar.xz"_s), {}, sha256Hex(package), package.size() };
    }
    UpdateInfo publish(const QByteArray &package) { return publish(package, signer.sign(package)); }

    // Turns the callback into a return value by pumping events for up to a minute. Nothing means
    // accepted, but a timeout returns nothing as well, and then only the failed expectation tells
    // the two apart.
    std::optional<SelfUpdateError> install(const UpdateInfo &update, const SelfUpdateInstallation &where)
    {
        bool finished = false;
        std::optional<SelfUpdateError> refused;
        SelfUpdater::install(update, where, transport, &context, [&](std::optional<SelfUpdateError> error) {
            refused = error;
            finished = true;
        });
        EXPECT_TRUE(processEventsUntil([&finished] { return finished; }, 60000));
        return refused;
    }
    std::optional<SelfUpdateError> install(const UpdateInfo &update) { return install(update, installation()); }

    // A cache folder that was never made counts as empty too, since QDir lists nothing for a
    // missing folder. Hidden files count as content.
    bool cacheIsEmpty() const
    {
        return QDir(cache()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    }
};

TEST(SelfUpdaterInstall, AGoodPackageSwapsAndStartsTheNewProgram)
{
    for (const bool cacheBehindALink : { false, true }) {
        SCOPED_TRACE(cacheBehindALink ? "the cache folder behind a link" : "the cache folder");
        InstallFixture f;
        if (cacheBehindALink) {
            // A cache moved to another disk and linked back.
            ASSERT_TRUE(QDir().mkpath(f.root.path() + u"/disk/cache"_s));
            // The link has to stand before the install, which then finds its cache folder's path
            // taken by a link to a real, empty folder.
            ASSERT_TRUE(QFile::link(f.root.path() + u"/disk/cache"_s, f.cache()));
        }
        const UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
        SelfUpdateInstallation where = f.installation();
        where.ownedByPackage = nullptr; // dpkg itself: it owns no temporary folder
        // No error means that the swap is prepared and waiting, not that it has happened: the
        // version read next is still the old one.
        ASSERT_EQ(f.install(update, where), std::nullopt);
        // Nothing moves while the process it waits for still runs.
        EXPECT_EQ(SelfUpdater::readProductFile(f.installed())->version, u"2.0.1"_s);

        // Releases the swap. install() has already given its answer, so from here on progress can
        // only be seen on disk.
        f.waiting.kill();
        const QString marker = f.opt() + u"/marker"_s;
        ASSERT_TRUE(processEventsUntil([&marker] { return QFileInfo::exists(marker); }, 30000));
        QFile written(marker);
        // A file can exist before its text is written, so the size is waited for as well before
        // the marker is read.
        ASSERT_TRUE(processEventsUntil([&written] { return written.size() > 0; }, 30000));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), "9.0");
        EXPECT_EQ(SelfUpdater::readProductFile(f.installed())->version, u"9.0"_s);
        EXPECT_FALSE(QFileInfo::exists(f.installed() + u".bak"_s));
        EXPECT_FALSE(QFileInfo::exists(f.installed() + u".new"_s));
        // Waited for, because the new program may write its marker before the cache has been
        // cleared.
        EXPECT_TRUE(processEventsUntil([&f] { return f.cacheIsEmpty(); }, 30000));
        // The new copy carries the manifest of its package, so it can update itself again.
        const auto manifest = PackageManifest::read(f.installed());
        ASSERT_TRUE(manifest.has_value());
        EXPECT_EQ(manifest->firstStranger(f.installed()), std::nullopt);
        EXPECT_EQ(SelfUpdater::checkLocation(f.installation()), std::nullopt);
    }
}

TEST(SelfUpdaterInstall, ARefusedPackageChangesNothing)
{
    // publish is a function because each case gets a fresh fixture, and the offer needs that
    // fixture's server address and signing key. kind is the step that has to refuse, so a case
    // must be good in whatever is checked earlier.
    struct Case {
        const char *what;
        std::function<UpdateInfo(InstallFixture &)> publish;
        InstallKind kind;
    };
    const auto withEntry = [](const PackageEntry &entry) {
        QList<PackageEntry> entries = programEntries(u"9.0"_s);
        entries.append(entry);
        return tarXz(entries);
    };
    const Case cases[] = {
        { "a digest of other bytes",
            [](InstallFixture &f) {
                UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
                // The package and its signature stay good; only the digest in the offer is wrong.
                update.sha256 = sha256Hex("other bytes");
                return update;
            },
            InstallKind::checksum },
        { "a package signed by another key",
            [](InstallFixture &f) {
                const QByteArray package = tarXz(programEntries(u"9.0"_s));
                // A new TestSigner has a key of its own. The digest still matches the package,
                // which leaves the signature as the only reason to refuse.
                return f.publish(package, TestSigner().sign(package));
            },
            InstallKind::badSignature },
        { "a package without its signature",
            [](InstallFixture &f) {
                const QByteArray package = tarXz(programEntries(u"9.0"_s));
                // Only the package gets a reply. The signature that cannot be fetched is reported
                // as badSignature, not as download.
                f.server.addReply(u"/sleevebox-9.0.tar.xz"_s, rawReply(package));
                return UpdateInfo { u"9.0"_s, f.server.url(u"/sleevebox-9.0.tar.xz"_s), {}, sha256Hex(package),
                    package.size() };
            },
            InstallKind::badSignature },
        { "a package over its signed size",
            [](InstallFixture &f) {
                UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
                // The digest is still that of the whole package, so the size alone is wrong. A
                // size that is off in either direction is reported as checksum, like a wrong
                // digest.
                update.size -= 100;
                return update;
            },
            InstallKind::checksum },
        { "a package under its signed size",
            [](InstallFixture &f) {
                UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
                update.size += 100;
                return update;
            },
            InstallKind::checksum },
        { "a climbing entry",
            [&](InstallFixture &f) { return f.publish(withEntry(PackageEntry::file(u"sleevebox/../../evil"_s, "x"))); },
            InstallKind::unpack },
        { "a link leading outside",
            [&](InstallFixture &f) {
                // From sleevebox/lib, ../../.. ends one level above the folder the package is
                // unpacked into. The package is signed properly, so a good signature does not
                // spare it the unpacker's checks.
                return f.publish(withEntry(PackageEntry::link(u"sleevebox/lib/up"_s, "../../..")));
            },
            InstallKind::unpack },
        { "another version in product.json",
            [](InstallFixture &f) {
                QList<PackageEntry> entries = programEntries(u"9.0"_s);
                // Relies on product.json being the last of the program's entries. It now says 9.1
                // while the offer says 9.0.
                entries.last().content = productJson(u"app.zq8.Sleevebox"_s, u"9.1"_s);
                return f.publish(tarXz(entries));
            },
            InstallKind::wrongApp },
        { "another program",
            [](InstallFixture &f) { return f.publish(tarXz(programEntries(u"9.0"_s, u"app.example.Other"_s))); },
            InstallKind::wrongApp },
        { "no program",
            [](InstallFixture &f) {
                QList<PackageEntry> entries = programEntries(u"9.0"_s);
                // Relies on the program's file being the third entry; a new order in
                // programEntries() would make this case take out something else.
                entries.removeAt(2);
                return f.publish(tarXz(entries));
            },
            InstallKind::notFound },
        { "not found",
            [](InstallFixture &f) {
                // No reply is set up for this path, so the digest and the size of 1 are never
                // reached.
                return UpdateInfo { u"9.0"_s, f.server.url(u"/missing.tar.xz"_s), {}, sha256Hex("x"), 1 };
            },
            InstallKind::download },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstallFixture f;
        // Taken of opt and not only of the installed folder, so a .new or .bak copy left beside it
        // would show as well.
        const QMap<QString, QByteArray> before = treeOf(f.opt());
        const std::optional<SelfUpdateError> refused = f.install(c.publish(f));
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, c.kind) << refused->detail.toStdString();
        EXPECT_EQ(treeOf(f.opt()), before);
        EXPECT_TRUE(processEventsUntil([&f] { return f.cacheIsEmpty(); }));
        // Lies outside opt, where the comparison above would not see a file that the climbing
        // entry had written.
        EXPECT_FALSE(QFileInfo::exists(f.root.path() + u"/evil"_s));
    }
}

TEST(SelfUpdaterInstall, ALocationItCannotReplaceIsRefusedBeforeAnyDownload)
{
    InstallFixture f;
    const UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
    // Differs from a good installation only in the answer about ownership; the other one has a bin
    // folder but neither a program nor a manifest in it.
    SelfUpdateInstallation owned = f.installation();
    owned.ownedByPackage = [](const QString &) { return true; };
    SelfUpdateInstallation elsewhere = f.installation();
    elsewhere.folder = f.root.path() + u"/build"_s;
    QDir().mkpath(elsewhere.folder + u"/bin"_s);
    for (const SelfUpdateInstallation &where : { owned, elsewhere }) {
        const std::optional<SelfUpdateError> refused = f.install(update, where);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, InstallKind::readOnlyLocation);
        EXPECT_EQ(refused->description(),
            u"Sleevebox cannot update itself where it is installed. Update it with your system's package manager."_s);
    }
    // The package on offer is a good one, so a count of 0 shows that the location is judged before
    // anything is fetched.
    EXPECT_EQ(f.server.requestCount(), 0);
}

TEST(SelfUpdaterInstall, AMergedPrefixIsRefusedBeforeAnyDownloadAndKeepsEveryFile)
{
    // A package unpacked into ~/.local with --strip-components=1, beside the
    // library and another program's data.
    for (const bool withManifest : { true, false }) {
        // The prefix holds a complete program but shares its folders with files of others, and a
        // swap of the whole folder would take those along. It has to be refused both with a
        // manifest, which does not list them, and with none to compare against.
        SCOPED_TRACE(withManifest ? "with the package's manifest" : "without a manifest");
        InstallFixture f;
        const QString prefix = f.root.path() + u"/home/.local"_s;
        writeInstalled(prefix, u"2.0.1"_s);
        if (!withManifest) {
            ASSERT_TRUE(QFile::remove(prefix + u'/' + PackageManifest::relativePath));
        }
        writeFile(prefix + u"/share/zq8/Sleevebox/Library.sleevebox"_s, "the library");
        writeFile(prefix + u"/share/zq8/Sleevebox/Backups/Library 1.sleevebox"_s, "a backup");
        writeFile(prefix + u"/share/other-program/data.db"_s, "another program's data");
        writeFile(prefix + u"/bin/other-program"_s, "#!/bin/sh\n");
        // Covers the whole root, where no cache folder exists yet, so even an empty one left
        // behind would show in the comparison.
        const QMap<QString, QByteArray> before = treeOf(f.root.path());

        SelfUpdateInstallation where = f.installation();
        where.folder = prefix;
        const UpdateInfo update = f.publish(tarXz(programEntries(u"9.0"_s)));
        const std::optional<SelfUpdateError> refused = f.install(update, where);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->kind, InstallKind::readOnlyLocation) << refused->detail.toStdString();
        EXPECT_EQ(f.server.requestCount(), 0);
        // The cleanup gets the same prefix and must not touch it either.
        SelfUpdater::removeLeftovers(where);
        EXPECT_TRUE(processEventsUntil([&f] { return f.cacheIsEmpty(); }));
        // The names are compared first, so a lost file is reported without the contents of the
        // others around it.
        EXPECT_EQ(treeOf(f.root.path()).keys(), before.keys());
        EXPECT_EQ(treeOf(f.root.path()), before);
    }
}

// A name ending in .bak or .new does not make a folder the swap's: without the marker its content
// stays, even when it is a complete older program. With the marker the program's files go, but a
// file added by the user stays along with the folder holding it. An empty .new folder is removed
// without a marker, as nothing can be lost with it.
TEST(SelfUpdaterLeftovers, ALaunchRemovesOnlyWhatTheSwapMarkedAsItsOwn)
{
    struct Case {
        const char *what;
        std::function<void(const QString &installed)> leave;
        QStringList kept; // relative to the installed folder's parent
        QStringList removed;
    };
    // The marker is an empty file; its being in the folder is what counts, not its content.
    const auto marked = [](const QString &folder) { writeFile(folder + u'/' + SelfUpdater::leftoverMarker, {}); };
    const Case cases[] = {
        { "a backup of the user's own",
            [](const QString &installed) { writeFile(installed + u".bak/notes.txt"_s, "mine"); },
            { u"sleevebox.bak/notes.txt"_s }, {} },
        { "a copy of the previous version of the user's own",
            [](const QString &installed) { writeInstalled(installed + u".bak"_s, u"1.0"_s); },
            { u"sleevebox.bak/bin/sleevebox"_s }, {} },
        { "a folder of the user's at the copy's name",
            [](const QString &installed) { writeFile(installed + u".new/notes.txt"_s, "mine"); },
            { u"sleevebox.new/notes.txt"_s }, {} },
        { "the swap's backup with a file of the user's",
            [&marked](const QString &installed) {
                writeInstalled(installed + u".bak"_s, u"1.0"_s);
                // Put inside lib on purpose: the library next to it has to go while lib itself
                // stays for this file.
                writeFile(installed + u".bak/lib/notes.txt"_s, "mine");
                marked(installed + u".bak"_s);
            },
            // Still marked: what is left of it beside the user's file is the swap's.
            { u"sleevebox.bak/lib/notes.txt"_s, u"sleevebox.bak/"_s + SelfUpdater::leftoverMarker },
            { u"sleevebox.bak/bin"_s, u"sleevebox.bak/lib/libsleevebox.so"_s, u"sleevebox.bak/share"_s } },
        { "the swap's backup and copy",
            [&marked](const QString &installed) {
                writeInstalled(installed + u".bak"_s, u"1.0"_s);
                marked(installed + u".bak"_s);
                writeInstalled(installed + u".new"_s, u"9.0"_s);
                marked(installed + u".new"_s);
                // The installed program is marked too. There only the marker is removed, and the
                // program has to stay.
                marked(installed);
            },
            {}, { u"sleevebox.bak"_s, u"sleevebox.new"_s, u"sleevebox/"_s + SelfUpdater::leftoverMarker } },
        { "an empty copy the swap had just made", [](const QString &installed) { QDir().mkpath(installed + u".new"_s); },
            {}, { u"sleevebox.new"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString installed = root.path() + u"/sleevebox"_s;
        writeInstalled(installed, u"2.0.1"_s);
        c.leave(installed);
        SelfUpdateInstallation where;
        where.folder = installed;
        where.cacheFolder = root.path() + u"/cache"_s;
        // The result is checked right after the call, so the removal has to be finished when it
        // returns.
        SelfUpdater::removeLeftovers(where);
        for (const QString &path : c.kept)
            EXPECT_TRUE(QFileInfo::exists(root.path() + u'/' + path)) << path.toStdString();
        for (const QString &path : c.removed)
            EXPECT_FALSE(QFileInfo::exists(root.path() + u'/' + path)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(installed + u"/bin/sleevebox"_s).isExecutable());
    }
}

} // namespace
} // namespace sleevebox::test
