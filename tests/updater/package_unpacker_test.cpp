/*
 * Builds small packages in memory, unpacks them into temporary folders and checks the answer
 * together with what lies on disk afterwards. unpackBytes() answers nothing on success and a
 * message on refusal; the text is compared where the reason matters. Packages come from a list of
 * entries through tarXz() or, where the tar itself has to be odd, from single members joined by
 * hand and compressed by xz(). The tests for bad names and links unpack one level down in a folder
 * of their own, so a write that climbs out shows up beside the destination.
 */
#include "update_test_support.h"

#include "updater/package_unpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;
using Type = PackageEntry::Type;

TEST(PackageUnpacker, UnpacksTheFolderWithoutSpecialBits)
{
    QTemporaryDir dir;
    QList<PackageEntry> entries = programEntries(u"9.0"_s);
    // Mode 06777 is setuid, setgid and writable by all; below, the write bits of group and others
    // must be gone and the execute bit kept.
    entries.append(PackageEntry::file(u"./sleevebox/bin/helper"_s, "x", 06777));
    entries.append(PackageEntry::link(u"sleevebox/lib/libsleevebox.so.9"_s, "libsleevebox.so"));
    entries.append(PackageEntry::link(u"sleevebox/share/doc"_s, "../lib"));
    // A hard link names its target from the top of the archive and a symbolic link from its own
    // folder, hence the full path here and "../lib" above.
    entries.append({ u"sleevebox/lib/copy.so"_s, Type::hardlink, "sleevebox/lib/libsleevebox.so", 0644 });
    // A link may end at another link: each was judged from its own place.
    entries.append(PackageEntry::link(u"sleevebox/lib/libsleevebox.so.9.0"_s, "libsleevebox.so.9"));
    PackageManifest unpacked;
    ASSERT_EQ(PackageUnpacker::unpackBytes(tarXz(entries), dir.path(), {}, &unpacked), std::nullopt);

    const QString root = dir.path() + u"/sleevebox"_s;
    EXPECT_TRUE(QFileInfo(root + u"/bin/sleevebox"_s).isExecutable());
    EXPECT_EQ(QFileInfo(root + u"/lib/libsleevebox.so.9"_s).symLinkTarget(),
        QFileInfo(root + u"/lib/libsleevebox.so"_s).absoluteFilePath());
    EXPECT_EQ(QFileInfo(root + u"/lib/copy.so"_s).size(), 3000);
    const QFile::Permissions helper = QFileInfo(root + u"/bin/helper"_s).permissions();
    EXPECT_FALSE(helper & (QFile::WriteGroup | QFile::WriteOther));
    EXPECT_EQ(QFileInfo(root + u"/bin/helper"_s).isExecutable(), true);
    // Hidden entries are listed too, so a working file left beside the program would fail this.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { u"sleevebox"_s });

    // What was written, the folders made on the way included.
    using Kind = PackageManifest::Kind;
    // Names are relative to the sleevebox folder, which has no entry of its own. The hard link
    // counts as a file, and share/doc as a link although it leads to a folder.
    const QMap<QString, Kind> expected {
        { u"bin"_s, Kind::folder },
        { u"bin/sleevebox"_s, Kind::file },
        { u"bin/helper"_s, Kind::file },
        { u"lib"_s, Kind::folder },
        { u"lib/libsleevebox.so"_s, Kind::file },
        { u"lib/libsleevebox.so.9"_s, Kind::link },
        { u"lib/libsleevebox.so.9.0"_s, Kind::link },
        { u"lib/copy.so"_s, Kind::file },
        { u"share"_s, Kind::folder },
        { u"share/doc"_s, Kind::link },
        { u"share/sleevebox"_s, Kind::folder },
        { u"share/sleevebox/product.json"_s, Kind::file },
    };
    EXPECT_EQ(unpacked.entries, expected);
    EXPECT_EQ(unpacked.firstStranger(root), std::nullopt);
}

TEST(PackageUnpacker, UnpacksIntoAFolderReachedThroughALink)
{
    // A cache folder moved to another disk and linked back.
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + u"/elsewhere/cache"_s));
    ASSERT_TRUE(QFile::link(root.path() + u"/elsewhere"_s, root.path() + u"/home"_s));
    // Really elsewhere/cache, as home leads to elsewhere: the link here is part of the
    // destination's path and comes from no package entry.
    const QString destination = root.path() + u"/home/cache"_s;
    QList<PackageEntry> entries = programEntries(u"9.0"_s);
    entries.append(PackageEntry::link(u"sleevebox/lib/libsleevebox.so.9"_s, "libsleevebox.so"));
    EXPECT_EQ(PackageUnpacker::unpackBytes(tarXz(entries), destination), std::nullopt);
    EXPECT_TRUE(QFileInfo(root.path() + u"/elsewhere/cache/sleevebox/bin/sleevebox"_s).isExecutable());
}

// Reading a target as plain text is not enough once another link is part of it. With t pointing at
// ".", the target t/.. reads as sleevebox itself, but following t lands in sleevebox and the ..
// then climbs to its parent. The first two pairs are tried in both orders, because a link may be
// unpacked before the one it goes through.
TEST(PackageUnpacker, RefusesLinksThatReachOutThroughOtherLinks)
{
    const auto link = PackageEntry::link;
    const auto hardlink = [](const QString &name, const QByteArray &target) {
        return PackageEntry { name, Type::hardlink, target, 0644 };
    };
    struct Case {
        const char *what;
        QList<PackageEntry> entries;
    };
    // The deep case in steps: t3 climbs three folders from a/b/c and lands in sleevebox, and the
    // two further .. in x end two levels above that. As plain text, a/b/c/t3/../.. would be a/b.
    const Case cases[] = {
        { "a link climbing through a link to the top",
            { link(u"sleevebox/t"_s, "."), link(u"sleevebox/esc"_s, "t/..") } },
        { "the same, the climbing link first",
            { link(u"sleevebox/esc"_s, "t/.."), link(u"sleevebox/t"_s, ".") } },
        { "a link climbing two levels through a deep link",
            { link(u"sleevebox/a/b/c/t3"_s, "../../.."), link(u"sleevebox/x"_s, "a/b/c/t3/../..") } },
        { "the same, the climbing link first",
            { link(u"sleevebox/x"_s, "a/b/c/t3/../.."), link(u"sleevebox/a/b/c/t3"_s, "../../..") } },
        { "a link through a link to the top twice",
            { link(u"sleevebox/x"_s, "."), link(u"sleevebox/y"_s, "x/x/../../../etc") } },
        { "a hard link to a link", { link(u"sleevebox/lib/l"_s, "libsleevebox.so"), hardlink(u"sleevebox/l"_s,
                                                                                     "sleevebox/lib/l") } },
        { "a hard link through a link",
            { link(u"sleevebox/d"_s, "lib"), hardlink(u"sleevebox/copy.so"_s, "sleevebox/d/libsleevebox.so") } },
        { "the top folder as a link", { link(u"sleevebox"_s, ".") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir parent;
        const QString destination = parent.path() + u"/unpacked"_s;
        ASSERT_TRUE(QDir().mkdir(destination));
        // The program's entries would make sleevebox a real folder before the link of that name
        // arrives, so the last case goes without them.
        QList<PackageEntry> entries = c.entries.first().name == u"sleevebox"_s ? QList<PackageEntry>()
                                                                                 : programEntries(u"9.0"_s);
        entries.append(c.entries);
        EXPECT_EQ(PackageUnpacker::unpackBytes(tarXz(entries), destination),
            u"The package holds a link leading outside its folder."_s);
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { u"unpacked"_s });
    }
}

TEST(PackageUnpacker, RefusesEntriesThatLeaveTheFolderOrAreNotFiles)
{
    const QByteArray program = "#!/bin/sh\n";
    struct Case {
        const char *what;
        PackageEntry entry;
    };
    // Leaving the sleevebox folder is enough to be refused, even inside the destination: from
    // sleevebox/lib, ../../outside ends beside sleevebox. The climbing hard link counts from the
    // archive's top, so sleevebox/../../x is one level above the destination.
    const Case cases[] = {
        { "a climbing name", PackageEntry::file(u"sleevebox/../evil"_s, program) },
        { "a climbing name at the top", PackageEntry::file(u"../sleevebox/evil"_s, program) },
        { "an absolute name", PackageEntry::file(u"/tmp/sleevebox-evil"_s, program) },
        { "another top folder", PackageEntry::file(u"other/evil"_s, program) },
        { "a file at the top", PackageEntry::file(u"evil"_s, program) },
        { "a link leading up", PackageEntry::link(u"sleevebox/lib/up"_s, "../../outside") },
        { "a link to the top's parent", PackageEntry::link(u"sleevebox/up"_s, "..") },
        { "an absolute link", PackageEntry::link(u"sleevebox/lib/etc"_s, "/etc") },
        { "a hard link outside", { u"sleevebox/lib/passwd"_s, Type::hardlink, "/etc/passwd", 0644 } },
        { "a hard link climbing", { u"sleevebox/lib/passwd"_s, Type::hardlink, "sleevebox/../../x", 0644 } },
        { "a FIFO", { u"sleevebox/fifo"_s, Type::fifo, {}, 0644 } },
        { "a device", { u"sleevebox/null"_s, Type::device, {}, 0644 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir parent;
        const QString destination = parent.path() + u"/unpacked"_s;
        ASSERT_TRUE(QDir().mkdir(destination));
        QList<PackageEntry> entries = programEntries(u"9.0"_s);
        entries.append(c.entry);
        EXPECT_NE(PackageUnpacker::unpackBytes(tarXz(entries), destination), std::nullopt);
        EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { u"unpacked"_s });
        // An absolute name taken as it stands would be written outside the parent folder, where
        // the listing above cannot see it.
        EXPECT_FALSE(QFileInfo::exists(u"/tmp/sleevebox-evil"_s));
    }
}

TEST(PackageUnpacker, KeepsToItsLimits)
{
    QTemporaryDir dir;
    const QByteArray package = tarXz(programEntries(u"9.0"_s));
    // The package's five entries are exactly at the limit and pass, while a limit of four refuses
    // them; folders made on the way do not count.
    EXPECT_EQ(PackageUnpacker::unpackBytes(package, dir.path(), { 5, 1 << 20 }), std::nullopt);
    QTemporaryDir fewer;
    EXPECT_NE(PackageUnpacker::unpackBytes(package, fewer.path(), { 4, 1 << 20 }), std::nullopt);
    QTemporaryDir smaller;
    // Plenty of room for entries, but 2000 bytes are fewer than the 3000 of the library alone.
    EXPECT_NE(PackageUnpacker::unpackBytes(package, smaller.path(), { 20000, 2000 }), std::nullopt);
}

TEST(PackageUnpacker, CountsEveryDecompressedByteAndEveryApparentSize)
{
    // The limit is 524288 bytes. Four hard link bodies of 256 KiB make 1 MiB and three sparse
    // files of 256 KiB make 768 KiB, so those two cases pass it only as sums; the global header
    // brings 1000000 bytes at once.
    const UnpackLimits limits { 20000, 512 * 1024 };
    const QByteArray top = tarMember("sleevebox/", '5', 0) + tarMember("sleevebox/f", '0', 0);
    QByteArray hardLinkBodies = top;
    for (int i = 0; i < 4; ++i)
        hardLinkBodies += paxHeader() + tarMember("sleevebox/h" + QByteArray::number(i), '1', 256 * 1024, "sleevebox/f");
    QList<PackageEntry> sparse = programEntries(u"9.0"_s);
    // One byte of content is stored and the last field is the size the file claims, so a count of
    // stored bytes would miss it.
    for (int i = 0; i < 3; ++i)
        sparse.append({ u"sleevebox/hole%1"_s.arg(i), Type::file, "x", 0644, 256 * 1024 });
    struct Case {
        const char *what;
        QByteArray package;
    };
    const Case cases[] = {
        { "hard links with bodies", xz(hardLinkBodies + tarEnd()) },
        // Read by the tar reader on its own, never handed out as data.
        { "a global header's body", xz(tarMember("pax_global_header", 'g', 1000 * 1000) + top + tarEnd()) },
        { "sparse members", tarXz(sparse) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        EXPECT_EQ(PackageUnpacker::unpackBytes(c.package, dir.path(), limits),
            u"The package unpacks to more than 524288 bytes."_s);
    }
}

TEST(PackageUnpacker, RefusesSparseMembersAddingUpPastTheDefaultLimit)
{
    // A few hundred bytes that would write gigabytes of apparent size.
    QList<PackageEntry> entries = programEntries(u"9.0"_s);
    // One file of 900 MiB fits under the default of 1 GiB and two do not, so the sizes have to be
    // added up across members.
    for (int i = 0; i < 9; ++i)
        entries.append({ u"sleevebox/hole%1"_s.arg(i), Type::file, "x", 0644, 900LL << 20 });
    QTemporaryDir dir;
    EXPECT_EQ(PackageUnpacker::unpackBytes(tarXz(entries), dir.path()),
        u"The package unpacks to more than 1073741824 bytes."_s);
}

TEST(PackageUnpacker, AHardLinksBodyLeavesTheLinkedFileAsItIs)
{
    // f is 3 bytes long and the link to it brings 1000 of its own, so a body written through the
    // link would show at once.
    const QByteArray package = xz(tarMember("sleevebox/", '5', 0) + tarMember("sleevebox/f", '0', 3, {}, "abc")
        + paxHeader() + tarMember("sleevebox/h", '1', 1000, "sleevebox/f", QByteArray(1000, 'z')) + tarEnd());
    QTemporaryDir dir;
    ASSERT_EQ(PackageUnpacker::unpackBytes(package, dir.path()), std::nullopt);
    // Both names are one file, so reading h shows what became of f.
    QFile linked(dir.path() + u"/sleevebox/h"_s);
    ASSERT_TRUE(linked.open(QIODevice::ReadOnly));
    EXPECT_EQ(linked.readAll(), "abc");
}

TEST(PackageUnpacker, BoundsTheDecodersMemory)
{
    // The package is tiny and only the dictionary size it asks for is changed, so the refusal
    // rests on the memory needed and not on the data.
    const QByteArray package = xz(tarMember("sleevebox/", '5', 0) + tarEnd());
    // Code 37: a 1.5 GiB dictionary; code 22: 8 MiB, as "xz -6" writes.
    QTemporaryDir refused;
    EXPECT_EQ(PackageUnpacker::unpackBytes(withDictionarySizeCode(package, 37), refused.path()),
        u"The package needs more than 128 MiB of memory to unpack."_s);
    QTemporaryDir accepted;
    EXPECT_EQ(PackageUnpacker::unpackBytes(withDictionarySizeCode(package, 22), accepted.path()), std::nullopt);
}

TEST(PackageUnpacker, RefusesWhatIsNotATarXz)
{
    QTemporaryDir dir;
    const QByteArray package = tarXz(programEntries(u"9.0"_s));
    // Half a package starts as valid xz and breaks off, text is no xz at all, and empty input is
    // an error, not a package without entries.
    EXPECT_NE(PackageUnpacker::unpackBytes(package.left(package.size() / 2), dir.path()), std::nullopt);
    EXPECT_NE(PackageUnpacker::unpackBytes("just text", dir.path()), std::nullopt);
    EXPECT_NE(PackageUnpacker::unpackBytes(QByteArray(), dir.path()), std::nullopt);
}

} // namespace
} // namespace sleevebox::test
