#include "platform/fake_instance_handover.h"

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

    FakeInstanceHandover second(bus);
    EXPECT_EQ(second.claim(u"sleevebox://box?location=B"_s), InstanceHandover::Role::handedOver);
    EXPECT_EQ(received, QStringList { u"sleevebox://box?location=B"_s });
    // Without a link nothing is handed over.
    FakeInstanceHandover third(bus);
    EXPECT_EQ(third.claim(QString()), InstanceHandover::Role::alone);

    FakeInstanceHandover::Bus noBus { {}, false };
    FakeInstanceHandover lonely(noBus);
    EXPECT_EQ(lonely.claim(u"sleevebox://box?location=C"_s), InstanceHandover::Role::alone);
}

} // namespace
