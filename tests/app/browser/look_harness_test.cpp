// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write
// pictures of the table and the shelf with a 40-copy library for a look by eye.
#include "browser_harness.h"
#include "core/base/settings_store.h"
#include "core/library/record_loan.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Returns a PNG cover: five white concentric circles, of radii 40, 62, 84, 106 and 128, on a plain
// colour, so the pictures have covers to show without image files.
QByteArray coverImage(QColor colour)
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::NoBrush);
    for (int r = 40; r < 150; r += 22)
        painter.drawEllipse(QPoint(150, 150), r, r);
    // The painter ends before the image is encoded, so the PNG is made from a finished image that
    // nothing is still painting on.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(LookHarness, DISABLED_TableAndShelfPictures)
{
    test::BrowserHarness h(0);
    QList<RecordItem> records = test::sampleLibrary(40);
    const QColor colours[] = { QColor(0x2e, 0x5c, 0x8a), QColor(0xa8, 0x3a, 0x2f), QColor(0x3f, 0x7d, 0x4a) };
    // Copies 0, 5, 10, 15, 20 and 25 get covers and the three colours repeat, so copies 0 and 15
    // share one; the other 34 have no custom cover.
    for (int i = 0; i < 6; ++i)
        records[i * 5].setCustomCoverData(coverImage(colours[i % 3]));
    h.app().setRecords(records);
    h.app().setLoans({ RecordLoan(QUuid::createUuid(), records[2], u"Sam"_s, Timestamp(700000000), std::nullopt,
        std::nullopt, QString()) });
    h.browser->resize(1400, 900);
    h.browse().setSelectedRecordIDs({ records[8].id() });
    h.browse().setSelectedRecordID(records[8].id());
    QCoreApplication::processEvents();
    h.browser->grab().save(u"/tmp/browser_table.png"_s);
    // The view mode is written straight to the settings, so refresh() has to follow for the
    // browser to take it up before the grab.
    h.app().settings().setValue(u"zq8.sleevebox.collectionViewMode"_s, u"shelf"_s);
    h.browser->refresh();
    QCoreApplication::processEvents();
    h.browser->grab().save(u"/tmp/browser_shelf.png"_s);
    h.search(u"blue"_s);
    h.browser->grab().save(u"/tmp/browser_shelf_search.png"_s);
    h.app().settings().setValue(u"zq8.sleevebox.collectionViewMode"_s, u"table"_s);
    h.browser->refresh();
    QCoreApplication::processEvents();
    h.browser->grab().save(u"/tmp/browser_table_search.png"_s);
}

} // namespace
} // namespace sleevebox
