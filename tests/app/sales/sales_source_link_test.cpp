/*
 * Runs a table of stored source addresses through the detail pane of the sales workspace and
 * checks which of them become a link and under which title. Each case gets its own model and view,
 * so no label of an earlier case can be found by a later one.
 */
#include "sales_fixture.h"

#include "app/sales/sales_view.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

// The stored source address may come from anywhere: only a safe web address
// is linked, and only a provider's own site is named after the provider.
TEST(SalesDetailSource, LinksOnlySafeAddressesAndNamesOnlyProviderSites)
{
    // The near misses matter most: one address has the provider's name only in its path, another
    // has a host that merely ends in the same letters, and one puts a user name before the right
    // host. Plain http is refused even for a provider's own host.
    const struct {
        const char *stored;
        const char *title; // nullptr: no link
    } cases[] = {
        { "https://www.discogs.com/release/1", "Data provided by Discogs" },
        { "https://discogs.com/release/1", "Data provided by Discogs" },
        { "https://musicbrainz.org/release/0e3f3f12-4f5c-4a2b-9d0e-6a1b2c3d4e5f", "View on MusicBrainz" },
        { "https://www.musicbrainz.org/release/1", "View on MusicBrainz" },
        { "https://shop.example/discogs.com", "Open saved source" },
        { "https://notdiscogs.com/release/1", "Open saved source" },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "http://www.discogs.com/release/1", nullptr },
        { "https://someone@www.discogs.com/release/1", nullptr },
        { "https:/no-host", nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        RecordItem record = listedRecord(1, u"Kind of Blue"_s, u"Miles Davis"_s, listing(40));
        record.setSourceURL(QUrl(QString::fromLatin1(c.stored)));
        SalesFixture f({ record });
        ASSERT_TRUE(f.ok);
        SalesView view(f.model());
        view.setSelectedID(samples::uuid(1));
        auto *link = view.findChild<QLabel *>(u"sales-detail-source"_s);
        // For a refused address the label must be missing altogether, not just lack an anchor.
        if (!c.title) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->accessibleName(), QString::fromLatin1(c.title));
        // The address has to appear in the anchor exactly as stored, so a rewritten or shortened
        // one fails here.
        EXPECT_TRUE(link->text().contains(u"href=\""_s + QString::fromLatin1(c.stored) + u"\">"_s + QString::fromLatin1(c.title) + u"</a>"_s))
            << link->text().toStdString();
    }
}
