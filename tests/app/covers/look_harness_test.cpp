// Not a test: run under Xvfb with --gtest_also_run_disabled_tests to write
// pictures of the photo gallery and its zoom view for a look by eye.
#include "app/covers/copy_photos_view.h"
#include "app/inspector/record_editing.h"
#include "app/model/app_model_edits_support.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QRadialGradient>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray sleevePhoto(QColor colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, width, height);
    light.setColorAt(0, colour.lighter(140));
    light.setColorAt(1, colour.darker(160));
    painter.fillRect(image.rect(), light);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPoint centre(width / 2, height / 2);
    // The shorter side sets the size, so the disc stays whole in any shape: 1600 by 1000 gives
    // 1000 * 2 / 5 = 400, a disc 800 pixels across.
    const int radius = std::min(width, height) * 2 / 5;
    painter.setBrush(QColor(20, 20, 20));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(centre, radius, radius);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    for (int r = radius / 3; r < radius; r += 9)
        painter.drawEllipse(centre, r, r);
    painter.setBrush(colour.lighter(120));
    painter.drawEllipse(centre, radius / 3, radius / 3);
    // Painting has to be finished before the image is read for encoding.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace

TEST(CoversLookHarness, DISABLED_GalleryAndZoomPictures)
{
    ModelHarness h;
    h.start();
    RecordItem record = makeRecord(1, u"Blue Train"_s, u"John Coltrane"_s);
    record.setLocation(u"Shelf B3"_s);
    // Square, landscape and portrait photos, one of them without a caption, so that the layout is
    // seen with uneven content.
    record.setPhotos({
        RecordPhoto(samples::uuid(301), RecordPhotoCategory::front, u"Front sleeve, original 1957 pressing"_s,
            Timestamp(800000000), sleevePhoto(QColor(0x2e, 0x5c, 0x8a), 1600, 1600)),
        RecordPhoto(samples::uuid(302), RecordPhotoCategory::label, u"Side A label, deep groove"_s,
            Timestamp(800000100), sleevePhoto(QColor(0xa8, 0x3a, 0x2f), 1200, 1200)),
        RecordPhoto(samples::uuid(303), RecordPhotoCategory::matrix, QString(), Timestamp(800000200),
            sleevePhoto(QColor(0x3f, 0x7d, 0x4a), 1600, 1000)),
        RecordPhoto(samples::uuid(304), RecordPhotoCategory::damage, u"Seam split at the top"_s, Timestamp(800000300),
            sleevePhoto(QColor(0x8a, 0x6d, 0x2e), 1000, 1400)),
    });
    ASSERT_TRUE(seed(h, { record }));

    // The sheet opens on the second photo rather than the first. It has no parent, so the test
    // deletes it at the end.
    QDialog *sheet = CopyPhotosView::sheet(*h.model, record, true, samples::uuid(302), nullptr);
    auto *view = sheet->findChild<CopyPhotosView *>();
    ASSERT_TRUE(view);
    sheet->show();
    // The new text extends the stored caption, so the picture shows the view with a caption draft
    // that differs from the record.
    view->state().setCaptionText(view->state().selected().value(), u"Side A label, deep groove, NY 23"_s);
    // Layout and updates queued by showing the sheet and changing its state must run before the
    // grab.
    QApplication::processEvents();
    sheet->grab().save(u"/tmp/covers_gallery.png"_s);

    view->state().setZoom(2.5);
    QApplication::processEvents();
    sheet->grab().save(u"/tmp/covers_zoom.png"_s);
    delete sheet;
}

// Prints where the import controls end up in a 900 by 600 view. Nothing is compared; the output is
// for reading.
TEST(CoversLookHarness, DISABLED_ControlGeometry)
{
    ModelHarness h;
    h.start();
    ASSERT_TRUE(seed(h, { makeRecord(1, u"Blue Train"_s) }));
    CopyPhotosView view(*h.model, h.model->records().first(), {});
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    for (const char *name : { "photo-import-category", "photo-add", "photo-camera", "photo-undo" }) {
        auto *w = view.findChild<QWidget *>(QString::fromLatin1(name));
        // A widget's geometry is relative to its parent, so the parent's name is needed to make
        // sense of the numbers.
        qWarning() << name << w->geometry() << w->parentWidget()->objectName() << w->isVisible();
    }
}
