/*
 * Drives importing and removing a record's custom cover through a started model harness, then
 * checks the record the model holds. Each test writes an encoded JPEG into the harness folder,
 * hands its path to the model's cover actions and waits for the change, because the record is only
 * worth reading again after that wait.
 */
#include "app/model/app_model_edits_support.h"

#include "app/covers/cover_actions.h"
#include "app/inspector/record_editing.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

struct Covers {
    test::ModelHarness h;
    Covers()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, { test::makeRecord(1, u"Kind of Blue"_s) }));
    }
    RecordItem record() const { return *h.model->recordEditing().record(samples::uuid(1)); }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(h.dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }
};

} // namespace

TEST(CoverActions, ImportedCoverIsPreparedAndRemovable)
{
    Covers f;
    const qsizetype steps = f.h.model->undoSnapshotCount();
    f.h.model->covers().importCover(f.writeFile(u"cover.jpg"_s, jpeg(3000, 1500)), samples::uuid(1));
    f.h.waitForChange();
    const auto stored = f.record().customCoverData();
    ASSERT_TRUE(stored);
    QBuffer buffer;
    buffer.setData(*stored);
    buffer.open(QIODevice::ReadOnly);
    // The 3000 by 1500 source is stored as 1600 by 800: the longer side comes down to 1600 and the
    // 2:1 shape is kept.
    EXPECT_EQ(QImageReader(&buffer).size(), QSize(1600, 800));
    EXPECT_GT(f.h.model->undoSnapshotCount(), steps);

    f.h.model->covers().removeCover(samples::uuid(1));
    f.h.waitForChange();
    EXPECT_FALSE(f.record().customCoverData());
}

TEST(CoverActions, ADamagedImageIsRefusedWithItsMessageAndChangesNothing)
{
    Covers f;
    const RecordItem before = f.record();
    // The first 30 bytes hold the start of a JPEG but no picture data, so the file opens yet
    // cannot be decoded.
    f.h.model->covers().importCover(f.writeFile(u"broken.jpg"_s, jpeg(64, 64).left(30)), samples::uuid(1));
    f.h.waitForChange();
    EXPECT_EQ(f.record(), before);
    ASSERT_TRUE(f.h.model->alert());
    EXPECT_TRUE(f.h.model->alert()->message.contains(u"damaged"_s)) << f.h.model->alert()->message.toStdString();
}
