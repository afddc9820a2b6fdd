/*
 * Runs link strings through two readers, a screen on the raw text, and a small state object that
 * holds a received name until it can be shown. In the link table, every link the mobile reader
 * takes is also taken by the native one, which accepts sleevebox: links as well. The navigation
 * test works on one object from start to end, so its steps depend on their order.
 */
#include "library_samples.h"

#include "core/library/box_location_link.h"
#include "core/library/saved_box.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Adds no separator, so rest must bring its own slash, query or fragment. That lets a row test the
// bare host followed directly by #location=Crate.
QString mobile(const QString &rest)
{
    return u"https://"_s + SavedBox::mobileWebHost() + rest;
}

TEST(BoxLocationLinkTest, AcceptedAndRefusedLinks)
{
    // An empty optional means that the reader must refuse the link.
    struct Case {
        QString link;
        std::optional<QString> mobileName; // location(from:)
        std::optional<QString> nativeName; // nativeLocation(from:)
    };
    const QString boxA = u"Box 1/A"_s;
    // Several rows sit in pairs on either side of a rule: port 443 passes and 8443 fails, 80
    // letters pass and 81 fail. A bare ? is refused just like ?a=b. %FF and a lone %C3 are not
    // complete UTF-8, so decoding has to fail rather than substitute a character.
    const QList<Case> cases = {
        { mobile(u"/#location=Box%201%2FA"_s), boxA, boxA },
        { mobile(u"/#location=Box+1%2FA"_s), boxA, boxA },
        { u"HTTPS://"_s + SavedBox::mobileWebHost().toUpper() + u"/#location=Box%201%2FA"_s, boxA, boxA },
        { u"https://"_s + SavedBox::mobileWebHost() + u":443/#location=Crate"_s, u"Crate"_s, u"Crate"_s },
        { mobile(u"#location=Crate"_s), u"Crate"_s, u"Crate"_s },
        { mobile(u"/#location=%20Crate%20"_s), u" Crate "_s, u" Crate "_s }, // untrimmed
        { mobile(u"/#location=A%26B"_s), u"A&B"_s, u"A&B"_s },
        { mobile(u"/#location=caf%C3%A9"_s), u"caf\u00E9"_s, u"caf\u00E9"_s },
        { u"https://"_s + SavedBox::mobileWebHost() + u":8443/#location=Crate"_s, {}, {} },
        { mobile(u"/box#location=Crate"_s), {}, {} },
        { mobile(u"/?a=b#location=Crate"_s), {}, {} },
        { mobile(u"/?#location=Crate"_s), {}, {} },
        { mobile(u"/"_s), {}, {} },
        { u"https://user@"_s + SavedBox::mobileWebHost() + u"/#location=Crate"_s, {}, {} },
        { u"http://"_s + SavedBox::mobileWebHost() + u"/#location=Crate"_s, {}, {} },
        { u"https://example.com/#location=Crate"_s, {}, {} },
        { mobile(u"/#location=Crate&x=1"_s), {}, {} },
        { mobile(u"/#Location=Crate"_s), {}, {} },
        { mobile(u"/#location"_s), {}, {} },
        { mobile(u"/#location=%20%20"_s), {}, {} },
        { mobile(u"/#location="_s + QString(81, u'x')), {}, {} },
        { mobile(u"/#location="_s + QString(80, u'x')), QString(80, u'x'), QString(80, u'x') },
        { mobile(u"/#location=Crate%0A"_s), {}, {} },
        { mobile(u"/#location=Crate%FF"_s), {}, {} },
        { mobile(u"/#location=Crate%C3"_s), {}, {} },
        { mobile(u"/#location=Crate%2"_s), {}, {} },
        { mobile(u"/#location=Crate%zz"_s), {}, {} },
        { mobile(u"/#location=Cr\u200Bate"_s), {}, {} },
        { u"sleevebox://box?location=Box%201%2FA"_s, {}, boxA },
        { u"SleeveBox://BOX?location=Crate"_s, {}, u"Crate"_s },
        { u"sleevebox://box?location=Crate#top"_s, {}, {} },
        { u"sleevebox://box:80?location=Crate"_s, {}, {} },
        { u"sleevebox://box/x?location=Crate"_s, {}, {} },
        { u"sleevebox://shelf?location=Crate"_s, {}, {} },
        { u"sleevebox://box"_s, {}, {} },
        { u"sleevebox://box?location=%FF"_s, {}, {} },
        { u"sleevebox://box?location=a%0Ab"_s, {}, {} },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BoxLocationLink::location(c.link), c.mobileName) << c.link.toStdString();
        EXPECT_EQ(BoxLocationLink::nativeLocation(c.link), c.nativeName) << c.link.toStdString();
    }
}

// The names use characters that have a meaning in URLs, such as #, ?, +, & and %, so a missed
// escape would cut or change them. QString equality compares code units, so e followed by U+0301
// must come back in two parts, not composed.
TEST(BoxLocationLinkTest, MobileLinksOfValidBoxesReadBackExactly)
{
    for (const QString &name : { u"Box 1/A"_s, u"Crate #3?"_s, u"A+B=C&D"_s, u"\u00C5 100% \u2192 \U0001F4E6"_s,
             u"e\u0301"_s, u" padded "_s }) {
        const SavedBox box { uuid(1), name, 10, {}, {}, CollectionSort::artist, true };
        ASSERT_TRUE(box.isValid()) << name.toStdString();
        EXPECT_EQ(BoxLocationLink::location(box.mobileURL()), name) << name.toStdString();
    }
}

TEST(BoxLocationLinkTest, ScreeningRefusesBeforeParsing)
{
    EXPECT_TRUE(BoxLocationLink::validURLText(mobile(u"/#location=%2f"_s)));
    EXPECT_FALSE(BoxLocationLink::validURLText(u"https://a/%"_s));
    EXPECT_FALSE(BoxLocationLink::validURLText(u"https://a/\n"_s));
    EXPECT_FALSE(BoxLocationLink::validURLText(u"https://a/\u200E"_s));
    const QString prefix = mobile(u"/#location=A"_s);
    // The filler length subtracts size(), which counts UTF-16 units, from a limit in bytes. The
    // two agree as long as the prefix is plain ASCII.
    const QString atLimit = prefix + QString(BoxLocationLink::maximumLinkBytes - prefix.size(), u'a');
    EXPECT_TRUE(BoxLocationLink::validURLText(atLimit));
    EXPECT_FALSE(BoxLocationLink::validURLText(atLimit + u'a'));
    // Counted in UTF-8 bytes: one two-byte letter tips it over.
    EXPECT_FALSE(BoxLocationLink::validURLText(atLimit.chopped(1) + u"\u00E9"_s));
}

TEST(BoxLinkNavigationTest, PendingAndPresented)
{
    BoxLinkNavigation navigation;
    // A refused link returns false and leaves the object equal to a newly built one.
    EXPECT_FALSE(navigation.receive(QUrl(u"sleevebox://shelf?location=A"_s)));
    EXPECT_EQ(navigation, BoxLinkNavigation());
    ASSERT_TRUE(navigation.receive(QUrl(u"sleevebox://box?location=First"_s)));
    ASSERT_TRUE(navigation.receive(QUrl(u"sleevebox://box?location=Second"_s)));
    EXPECT_EQ(navigation.pendingLocation, u"Second"_s); // a second link before open replaces the first

    // With false the name stays pending, so a link can arrive early and be opened later.
    navigation.open(false);
    EXPECT_EQ(navigation.pendingLocation, u"Second"_s);
    EXPECT_FALSE(navigation.presentedLocation);

    // Opening moves the name: the pending slot is emptied as the presented one is filled.
    navigation.open(true);
    EXPECT_FALSE(navigation.pendingLocation);
    EXPECT_EQ(navigation.presentedLocation, u"Second"_s);

    ASSERT_TRUE(navigation.receive(QUrl(mobile(u"/#location=Third"_s))));
    navigation.open(true); // another box is presented: it waits
    EXPECT_EQ(navigation.pendingLocation, u"Third"_s);
    EXPECT_EQ(navigation.presentedLocation, u"Second"_s);
    // Without this call the next open(true) would leave Third waiting, as the one before did.
    navigation.dismissPresented();
    navigation.open(true);
    EXPECT_EQ(navigation.presentedLocation, u"Third"_s);
    // Nothing is pending any more at this point, so this covers dismissing an empty slot.
    navigation.dismissPending();
    EXPECT_FALSE(navigation.pendingLocation);
}

} // namespace
