/*
 * Fills a library with listed copies and sales, shows the sales workspace and saves one picture of
 * each list as PNG. The order matters: the view is laid out and a copy is selected before each
 * grab, and the events are processed in between. The checks cover only the commit and the saving;
 * how the pictures look is left to the reader.
 */
#include "sales_fixture.h"

#include "app/sales/sales_view.h"

#include <QApplication>
#include <QDir>
#include <QIcon>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

// Writes pictures of the workspace for a look by eye when
// SLEEVEBOX_SCREENSHOTS names a folder; run on demand under Xvfb
// (--gtest_also_run_disabled_tests).
TEST(SalesViewLook, DISABLED_BothListsWithRealisticCopies)
{
    // An unset variable and an empty one both come back as an empty string, so either skips the
    // test.
    const QString folder = qEnvironmentVariable("SLEEVEBOX_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "SLEEVEBOX_SCREENSHOTS not set";
    struct Copy {
        const char16_t *title;
        const char16_t *artist;
        MediaFormat format;
        int asking;
        const char16_t *channel;
    };
    const Copy copies[] = {
        { u"Kind of Blue", u"Miles Davis", MediaFormat::vinyl, 45, u"Record fair" },
        { u"A Love Supreme", u"John Coltrane", MediaFormat::vinyl, 60, u"Web shop" },
        { u"Blue Train", u"John Coltrane", MediaFormat::cd, 12, u"" },
        { u"Mingus Ah Um", u"Charles Mingus", MediaFormat::vinyl, 38, u"Record fair" },
        { u"Time Out", u"The Dave Brubeck Quartet", MediaFormat::cassette, 9, u"Flea market" },
    };
    QList<RecordItem> records;
    // Listed copies take the numbers 1 to 5 and the sold ones below 20 to 22, so no two share an
    // id.
    int n = 1;
    for (const Copy &copy : copies) {
        RecordItem record = listedRecord(n, QString::fromUtf16(copy.title), QString::fromUtf16(copy.artist),
            listing(copy.asking, QString::fromUtf16(copy.channel)));
        record.setFormat(copy.format);
        record.setNotes(u"Plays through cleanly; light sleeve wear."_s);
        // This is an integer division: an asking price of 45 gives a purchase price of 22, and 9
        // gives 4.
        record.setPurchasePrice(Decimal(copy.asking / 2));
        record.setPurchaseCurrency(u"EUR"_s);
        records.append(record);
        ++n;
    }
    QList<SoldRecord> sales;
    sales.append(saleOf(makeRecord(20, u"Moanin'"_s, u"Art Blakey & The Jazz Messengers"_s), 42, 3));
    sales.append(saleOf(makeRecord(21, u"Somethin' Else"_s, u"Cannonball Adderley"_s), 55, 4, u"USD"_s));
    sales.append(saleOf(makeRecord(22, u"Saxophone Colossus"_s, u"Sonny Rollins"_s), 30, 0));
    SalesFixture f(records, sales);
    ASSERT_TRUE(f.ok);
    QIcon::setFallbackThemeName(u"Adwaita"_s);
    SalesView view(f.model());
    view.resize(1400, 900);
    view.show();
    view.setSelectedID(samples::uuid(2));
    QApplication::processEvents();
    // Saving a pixmap does not create folders, so the whole path has to exist first.
    QDir().mkpath(folder);
    EXPECT_TRUE(view.grab().save(folder + u"/sales-for-sale.png"_s));
    view.setSold(true);
    // Switching lists drops the selection, so the sold copy is chosen only after setSold.
    view.setSelectedID(samples::uuid(20));
    QApplication::processEvents();
    EXPECT_TRUE(view.grab().save(folder + u"/sales-sold.png"_s));
}
