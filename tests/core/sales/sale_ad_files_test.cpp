/*
 * Exports sale advertisements to real temporary directories and checks the resulting tree, the
 * photos and what is left after a failure. A SaleAdvertisement is made from listed records, a
 * photo choice maps copy ids to photo ids, and exportFolder() turns both into one new target
 * folder. The export is all or nothing: on an error or a cancel the parent directory must look as
 * it did before. The tests see this through entries(), which lists hidden names too, so a leftover
 * working folder would show up.
 */
#include "core/sales/sale_ad_files.h"

#include "core/model/record_item_samples.h"
#include "core/values/text.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

QByteArray jpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    // The text gives the source photo something to lose: the export test expects the written JPEG
    // to come without it.
    image.setText(u"Comment"_s, u"taken at home"_s);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Id, title and price all follow from n, so several copies in one advertisement stay distinct;
// copy 2, for instance, asks 12 EUR.
RecordItem listed(int n, QList<RecordPhoto> photos = {})
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = u"Album %1"_s.arg(n);
    RecordItem record(fields);
    record.setSaleListing(SaleListing(Decimal(10 + n), u"EUR"_s, Timestamp(700000000), u"Market"_s, {}));
    record.setPhotos(photos);
    return record;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(const QString &folder)
{
    // Sorted by name, because the tests compare the whole list with one in a fixed order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(SaleAdFiles, WritesTextsAndReencodedPhotosPerCopy)
{
    QTemporaryDir dir;
    const RecordPhoto front(samples::uuid(91), RecordPhotoCategory::front, {}, Timestamp(1), jpeg(3000, 1000));
    const RecordPhoto back(samples::uuid(92), RecordPhotoCategory::back, {}, Timestamp(1), jpeg(40, 40));
    const auto ad = SaleAdvertisement::make({ listed(1, { front, back }), listed(2), listed(3) });
    ASSERT_TRUE(ad);
    SaleAdPhotoChoice photos;
    // Only the front photo of copy 1 is chosen. The back photo must therefore be absent from the
    // export, and copies 2 and 3 must get no photos folder at all.
    photos[samples::uuid(1)] = { front.id };
    const QString target = dir.filePath(u"Sleevebox Sale X"_s);

    const auto error = SaleAdFiles::exportFolder(*ad, SaleAdTemplate(), photos, target);
    ASSERT_FALSE(error) << error->message().toStdString();

    const QString first = Text::uuidString(samples::uuid(1));
    EXPECT_EQ(entries(target),
        QStringList({ first, Text::uuidString(samples::uuid(2)), Text::uuidString(samples::uuid(3)), u"Sale-list.md"_s,
            u"Sale-list.txt"_s }));
    EXPECT_EQ(entries(target + u"/"_s + first),
        QStringList({ u"Advertisement.md"_s, u"Advertisement.txt"_s, u"photos"_s }));
    EXPECT_EQ(entries(target + u"/"_s + Text::uuidString(samples::uuid(2))),
        QStringList({ u"Advertisement.md"_s, u"Advertisement.txt"_s }));
    const QString photoName = Text::uuidString(front.id) + u".jpg"_s;
    EXPECT_EQ(entries(target + u"/"_s + first + u"/photos"_s), QStringList({ photoName }));

    const QString list = QString::fromUtf8(read(target + u"/Sale-list.md"_s));
    // Links are relative to the file that holds them: the list in the target folder needs the
    // copy's folder in front, while the copy's own advertisement starts at photos/.
    EXPECT_TRUE(list.contains(first + u"/photos/"_s + photoName)) << list.toStdString();
    const QString own = QString::fromUtf8(read(target + u"/"_s + first + u"/Advertisement.md"_s));
    EXPECT_TRUE(own.contains(u"photos/"_s + photoName));
    EXPECT_FALSE(own.contains(first + u"/photos/"_s));
    EXPECT_EQ(QString::fromUtf8(read(target + u"/Sale-list.txt"_s)),
        ad->render(SaleAdTemplate(), false, photos).value());

    QImageReader photo(target + u"/"_s + first + u"/photos/"_s + photoName);
    EXPECT_EQ(photo.format(), "jpeg");
    // The longer side is brought down to 2048 and the other follows: 1000 * 2048 / 3000 is 682.7.
    // The tolerance of 1 leaves the rounding direction open.
    EXPECT_EQ(photo.size().width(), 2048);
    EXPECT_NEAR(photo.size().height(), 683, 1);
    EXPECT_TRUE(photo.read().text(u"Comment"_s).isEmpty());
    // Only the target is left: no staging folder.
    EXPECT_EQ(entries(dir.path()), QStringList({ u"Sleevebox Sale X"_s }));
}

TEST(SaleAdFiles, AFailedExportLeavesNothing)
{
    QTemporaryDir dir;
    // Forty bytes are too few to decode as an image. The photo belongs to the second copy, so the
    // export fails when there is already a sound first copy to give up.
    const RecordPhoto broken(samples::uuid(93), RecordPhotoCategory::label, {}, Timestamp(1), jpeg(50, 50).left(40));
    const auto ad = SaleAdvertisement::make({ listed(1), listed(2, { broken }) });
    ASSERT_TRUE(ad);
    SaleAdPhotoChoice photos;
    photos[samples::uuid(2)] = { broken.id };
    const QString target = dir.filePath(u"Sleevebox Sale Y"_s);

    const auto error = SaleAdFiles::exportFolder(*ad, SaleAdTemplate(), photos, target);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), u"A selected photo could not be exported. No advertisement folder was created."_s);
    EXPECT_TRUE(entries(dir.path()).isEmpty());

    // Cancelled before the first copy: nothing either.
    std::stop_source stop;
    stop.request_stop();
    // No photos are chosen this time, so the broken one cannot be the cause and the error must
    // come from the stop token.
    const auto cancelled = SaleAdFiles::exportFolder(*ad, SaleAdTemplate(), {}, target, stop.get_token());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->kind, SaleAdExportError::Kind::cancelled);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(SaleAdFiles, RefusesAnExistingTargetAndAnInvalidAdvertisement)
{
    QTemporaryDir dir;
    const auto ad = SaleAdvertisement::make({ listed(1) });
    ASSERT_TRUE(ad);
    const QString target = dir.filePath(u"taken"_s);
    ASSERT_TRUE(QDir().mkdir(target));
    // Even an empty folder counts as taken. That needs care, since a plain POSIX rename replaces
    // an empty directory.
    const auto exists = SaleAdFiles::exportFolder(*ad, SaleAdTemplate(), {}, target);
    ASSERT_TRUE(exists);
    EXPECT_EQ(exists->kind, SaleAdExportError::Kind::exists);
    EXPECT_EQ(entries(dir.path()), QStringList({ u"taken"_s }));
    EXPECT_TRUE(entries(target).isEmpty());

    SaleAdTemplate unnamed;
    unnamed.name.clear();
    // The target is a free name, so only the template without a name can cause the refusal; no
    // folder may appear for it.
    const auto invalid = SaleAdFiles::exportFolder(*ad, unnamed, {}, dir.filePath(u"new"_s));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind, SaleAdExportError::Kind::advertisement);
    EXPECT_EQ(entries(dir.path()), QStringList({ u"taken"_s }));
}

TEST(SaleAdFiles, MoveNeverReplaces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkdir(dir.filePath(u"a"_s)));
    ASSERT_TRUE(QDir().mkdir(dir.filePath(u"b"_s)));
    EXPECT_TRUE(SaleAdFiles::moveWithoutReplacing(dir.filePath(u"a"_s), dir.filePath(u"b"_s)));
    // Succeeds only if the refused move left `a` where it was, so this also checks that the first
    // call had no effect.
    EXPECT_FALSE(SaleAdFiles::moveWithoutReplacing(dir.filePath(u"a"_s), dir.filePath(u"c"_s)));
    EXPECT_EQ(entries(dir.path()), QStringList({ u"b"_s, u"c"_s }));
}
