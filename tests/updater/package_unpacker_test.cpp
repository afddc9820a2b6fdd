#include "update_test_support.h"

#include "updater/package_unpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    entries.append(PackageEntry::file(u"./sleevebox/bin/helper"_s, "x", 06777));
    entries.append(PackageEntry::link(u"sleevebox/lib/libsleevebox.so.9"_s, "libsleevebox.so"));
    entries.append(PackageEntry::link(u"sleevebox/share/doc"_s, "../lib"));
    entries.append({ u"sleevebox/lib/copy.so"_s, Type::hardlink, "sleevebox/lib/libsleevebox.so", 0644 });
    ASSERT_EQ(PackageUnpacker::unpackBytes(tarXz(entries), dir.path()), std::nullopt);

    const QString root = dir.path() + u"/sleevebox"_s;
    EXPECT_TRUE(QFileInfo(root + u"/bin/sleevebox"_s).isExecutable());
    EXPECT_EQ(QFileInfo(root + u"/lib/libsleevebox.so.9"_s).symLinkTarget(),
        QFileInfo(root + u"/lib/libsleevebox.so"_s).absoluteFilePath());
    EXPECT_EQ(QFileInfo(root + u"/lib/copy.so"_s).size(), 3000);
    const QFile::Permissions helper = QFileInfo(root + u"/bin/helper"_s).permissions();
    EXPECT_FALSE(helper & (QFile::WriteGroup | QFile::WriteOther));
    EXPECT_EQ(QFileInfo(root + u"/bin/helper"_s).isExecutable(), true);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { u"sleevebox"_s });
}

TEST(PackageUnpacker, RefusesEntriesThatLeaveTheFolderOrAreNotFiles)
{
    const QByteArray program = "#!/bin/sh\n";
    struct Case {
        const char *what;
        PackageEntry entry;
    };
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
        EXPECT_FALSE(QFileInfo::exists(u"/tmp/sleevebox-evil"_s));
    }
}

TEST(PackageUnpacker, KeepsToItsLimits)
{
    QTemporaryDir dir;
    const QByteArray package = tarXz(programEntries(u"9.0"_s));
    EXPECT_EQ(PackageUnpacker::unpackBytes(package, dir.path(), { 5, 1 << 20 }), std::nullopt);
    QTemporaryDir fewer;
    EXPECT_NE(PackageUnpacker::unpackBytes(package, fewer.path(), { 4, 1 << 20 }), std::nullopt);
    QTemporaryDir smaller;
    EXPECT_NE(PackageUnpacker::unpackBytes(package, smaller.path(), { 20000, 2000 }), std::nullopt);
}

TEST(PackageUnpacker, RefusesWhatIsNotATarXz)
{
    QTemporaryDir dir;
    const QByteArray package = tarXz(programEntries(u"9.0"_s));
    EXPECT_NE(PackageUnpacker::unpackBytes(package.left(package.size() / 2), dir.path()), std::nullopt);
    EXPECT_NE(PackageUnpacker::unpackBytes("just text", dir.path()), std::nullopt);
    EXPECT_NE(PackageUnpacker::unpackBytes(QByteArray(), dir.path()), std::nullopt);
}

} // namespace
} // namespace sleevebox::test
