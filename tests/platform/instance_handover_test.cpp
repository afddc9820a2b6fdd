#include "platform/fake_instance_handover.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

TEST(InstanceHandover, TheLinkArgument)
{
    EXPECT_EQ(InstanceHandover::linkArgument({ u"sleevebox"_s }), QString());
    EXPECT_EQ(InstanceHandover::linkArgument({ u"sleevebox"_s, u"sleevebox://box?location=A"_s }),
        u"sleevebox://box?location=A"_s);
    EXPECT_EQ(InstanceHandover::linkArgument({ u"sleevebox"_s, u"-platform"_s, u"https://x/#location=A"_s }),
        u"https://x/#location=A"_s);
}

TEST(InstanceHandover, ALaterProcessHandsItsLinkToTheFirst)
{
    FakeInstanceHandover::Bus bus;
    FakeInstanceHandover first(bus);
    QStringList received;
    QObject::connect(&first, &InstanceHandover::linkReceived, [&](const QString &link) { received.append(link); });
    EXPECT_EQ(first.claim(u"sleevebox://box?location=A"_s), InstanceHandover::Role::primary);

    int activations = 0;
    QObject::connect(&first, &InstanceHandover::activationRequested, [&] { ++activations; });
    FakeInstanceHandover second(bus);
    EXPECT_EQ(second.claim(u"sleevebox://box?location=B"_s), InstanceHandover::Role::handedOver);
    EXPECT_EQ(received, QStringList { u"sleevebox://box?location=B"_s });
    EXPECT_EQ(activations, 0);
    // Without a link the running one is asked to show itself.
    FakeInstanceHandover third(bus);
    EXPECT_EQ(third.claim(QString()), InstanceHandover::Role::handedOver);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(received.size(), 1);

    FakeInstanceHandover::Bus noBus { {}, false };
    FakeInstanceHandover lonely(noBus);
    EXPECT_EQ(lonely.claim(u"sleevebox://box?location=C"_s), InstanceHandover::Role::alone);
}

// The support folder's lock: one holder at a time, made in a folder that did
// not exist yet, private, and free again once its holder has gone.
TEST(InstanceLock, OneHolderAtATime)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = home.filePath(u"ZQ8 Sleevebox"_s);
    {
        InstanceLock first(folder);
        EXPECT_EQ(first.acquire(), InstanceLock::State::held);
        EXPECT_EQ(first.acquire(), InstanceLock::State::held);
        EXPECT_EQ(first.path(), QDir(folder).filePath(u".sleevebox.lock"_s));
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(first.path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // Another open of the same file is another holder, as another process is.
        InstanceLock second(folder);
        EXPECT_EQ(second.acquire(), InstanceLock::State::busy);
        EXPECT_TRUE(second.errorText().isEmpty());
    }
    InstanceLock later(folder);
    EXPECT_EQ(later.acquire(), InstanceLock::State::held);
}

// A folder that cannot be made is a failure with its reason, never a hold.
TEST(InstanceLock, AFolderThatCannotBeMadeFails)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile blocker(home.filePath(u"file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    InstanceLock lock(home.filePath(u"file/ZQ8 Sleevebox"_s));
    EXPECT_EQ(lock.acquire(), InstanceLock::State::failed);
    EXPECT_FALSE(lock.errorText().isEmpty());
}

} // namespace

namespace {

// The desktop's search hands a copy to show, the desktop entry's action Play Next.
TEST(InstanceHandover, TheStartRequest)
{
    using Request = InstanceHandover::StartRequest;
    const Request link = Request::fromArguments({ u"sleevebox"_s, u"sleevebox://box?location=A"_s });
    EXPECT_EQ(link.link, u"sleevebox://box?location=A"_s);
    EXPECT_TRUE(link.recordID.isEmpty());
    EXPECT_FALSE(link.showPlayNext);

    const Request record = Request::fromArguments({ u"sleevebox"_s, u"--show-record"_s, u"0000-X"_s });
    EXPECT_EQ(record.recordID, u"0000-X"_s);
    EXPECT_TRUE(record.link.isEmpty()) << "the id is no link";

    const Request playNext = Request::fromArguments({ u"sleevebox"_s, u"--play-next"_s });
    EXPECT_TRUE(playNext.showPlayNext);
    EXPECT_TRUE(playNext.link.isEmpty());

    // A trailing option without its id asks for nothing.
    const Request cut = Request::fromArguments({ u"sleevebox"_s, u"--show-record"_s });
    EXPECT_TRUE(cut.recordID.isEmpty());
    EXPECT_TRUE(cut.link.isEmpty());
}

} // namespace
