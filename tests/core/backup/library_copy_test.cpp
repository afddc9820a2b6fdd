// A copy of the library file, read as a backup: its images come from the
// assets folder beside it, and those that are not there are named.
#include "core/backup/collection_backup.h"
#include "core/store/library_store.h"

#include "archive_samples.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using MissingImages = CollectionBackup::MissingImages;

// A library saved by the store, then its file (and, when asked, its assets
// folder) copied to another folder the way a user copies them.
struct LibraryCopy {
    QTemporaryDir support;
    QTemporaryDir elsewhere;
    LibraryDocument saved;
    QString copy;

    explicit LibraryCopy(bool withAssets)
    {
        const QString file = support.filePath(u"collection.json"_s);
        LibraryStore store(file);
        EXPECT_FALSE(store.save(imageBackup().document(), false));
        saved = store.loadDocument().value();
        copy = elsewhere.filePath(u"collection.json"_s);
        EXPECT_TRUE(QFile::copy(file, copy));
        if (!withAssets)
            return;
        EXPECT_TRUE(QDir().mkdir(copy + u".assets"_s));
        for (const QString &blob : QDir(file + u".assets"_s).entryList(QDir::Files))
            EXPECT_TRUE(QFile::copy(file + u".assets/"_s + blob, copy + u".assets/"_s + blob));
    }

    void removeBlob(const QByteArray &image) const
    {
        EXPECT_TRUE(QFile::remove(copy + u".assets/"_s + LibraryAssets::digestOf(image)));
    }
};

QString name(const RecordItem &record, const char *what)
{
    return record.artist() + u" – "_s + record.title() + u": "_s + QLatin1StringView(what);
}

TEST(LibraryCopy, RestoresWithTheImagesOfItsAssetsFolder)
{
    LibraryCopy library(true);
    // Images as blob references, as the store keeps them.
    ASSERT_TRUE(fileBytes(library.copy).contains("\"sha256\""));
    test::ManualClock clock;
    const auto read = CollectionBackup::read(library.copy, clock);
    ASSERT_TRUE(read) << qPrintable(read.error().message());
    EXPECT_EQ(read->document(), library.saved);
    EXPECT_EQ(read->document().records().at(1).photos().size(), 2);
    EXPECT_EQ(read->createdAt().secondsSinceReferenceDate(), Timestamp::now(clock).secondsSinceReferenceDate());
}

TEST(LibraryCopy, MissingImagesAreNamedAndCanBeLeftOut)
{
    LibraryCopy library(true);
    library.removeBlob(sharedImage()); // the custom cover of copies 1 and 2
    library.removeBlob("label photo");
    const QList<RecordItem> records = library.saved.records();

    const auto refused = CollectionBackup::read(library.copy);
    ASSERT_FALSE(refused);
    const auto *missing = refused.error().as<MissingImagesError>();
    ASSERT_TRUE(missing) << qPrintable(refused.error().message());
    EXPECT_EQ(missing->folder, u"collection.json.assets"_s);
    EXPECT_EQ(missing->images,
        QStringList({ name(records.at(0), "cover"), name(records.at(1), "cover"), name(records.at(1), "photo") }));
    EXPECT_TRUE(refused.error().message().startsWith(
        u"3 images of this library copy are missing from the folder \"collection.json.assets\" beside it: "_s))
        << qPrintable(refused.error().message());
    EXPECT_TRUE(refused.error().message().contains(name(records.at(1), "photo")));

    const auto without = CollectionBackup::read(library.copy, SystemClock::instance(), {}, MissingImages::leaveOut);
    ASSERT_TRUE(without) << qPrintable(without.error().message());
    const QList<RecordItem> restored = without->document().records();
    EXPECT_FALSE(restored.at(0).customCoverData());
    EXPECT_FALSE(restored.at(1).customCoverData());
    ASSERT_EQ(restored.at(1).photos().size(), 1);
    EXPECT_EQ(restored.at(1).photos().constFirst().data, "matrix photo");
    // Everything else is as saved.
    EXPECT_EQ(without->document().wantlist(), library.saved.wantlist());
    EXPECT_EQ(without->document().sales(), library.saved.sales());
}

TEST(LibraryCopy, WithoutItsAssetsFolderEveryImageIsNamed)
{
    LibraryCopy library(false);
    const auto refused = CollectionBackup::read(library.copy);
    ASSERT_FALSE(refused);
    const auto *missing = refused.error().as<MissingImagesError>();
    ASSERT_TRUE(missing) << qPrintable(refused.error().message());
    // Three custom covers (one empty) and two photos owned, the wanted cover,
    // the sold cover and photo.
    EXPECT_EQ(missing->images.size(), 8) << qPrintable(missing->images.join(u"\n"_s));
    EXPECT_TRUE(CollectionBackup::read(library.copy, SystemClock::instance(), {}, MissingImages::leaveOut));
}

} // namespace
