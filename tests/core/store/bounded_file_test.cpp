#include "core/store/bounded_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using sleevebox::BoundedFile;
using sleevebox::FileError;

TEST(BoundedFileTest, ReadsOnlyPlainFilesWithinTheLimit)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(u"ten"_s, "0123456789");
    write(u"empty"_s, QByteArray());
    ASSERT_TRUE(QFile::link(dir.filePath(u"ten"_s), dir.filePath(u"link"_s)));
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600), 0);

    using Kind = FileError::Kind;
    const struct {
        QString name;
        qint64 limit;
        BoundedFile::Links links;
        std::optional<Kind> failure;
    } cases[] = {
        { u"ten"_s, 10, BoundedFile::Links::Refuse, std::nullopt },
        { u"ten"_s, 9, BoundedFile::Links::Refuse, Kind::TooLarge },
        { u"empty"_s, 0, BoundedFile::Links::Refuse, std::nullopt },
        { u"missing"_s, 10, BoundedFile::Links::Refuse, Kind::NotFound },
        { u"link"_s, 10, BoundedFile::Links::Refuse, Kind::NotRegularFile },
        { u"link"_s, 10, BoundedFile::Links::Follow, std::nullopt },
        { u"folder"_s, 10, BoundedFile::Links::Follow, Kind::NotRegularFile },
        // A pipe would block a naive reader forever.
        { u"pipe"_s, 10, BoundedFile::Links::Follow, Kind::NotRegularFile },
    };
    for (const auto &c : cases) {
        const auto result = BoundedFile::read(dir.filePath(c.name), c.limit, c.links);
        if (c.failure) {
            ASSERT_FALSE(result) << qPrintable(c.name);
            EXPECT_EQ(result.error().kind(), *c.failure) << qPrintable(c.name);
            EXPECT_FALSE(result.error().message().isEmpty());
        } else {
            ASSERT_TRUE(result) << qPrintable(c.name) << qPrintable(result.error().message());
            EXPECT_EQ(result->size(), QFileInfo(dir.filePath(c.name)).size());
        }
    }
}

TEST(BoundedFileTest, HoldsComparesTheWholeFileInChunks)
{
    QTemporaryDir dir;
    // Larger than one chunk, so a difference past the first one must be found.
    QByteArray big(3 * 1024 * 1024 + 17, 'x');
    big[big.size() - 1] = 'y';
    QByteArray bigChanged = big;
    bigChanged[2 * 1024 * 1024 + 5] = 'z';
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(u"big"_s, big);
    write(u"short"_s, "0123");
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));

    using Kind = FileError::Kind;
    const struct {
        QString name;
        std::optional<QByteArray> expected;
        std::optional<bool> holds;
        std::optional<Kind> failure;
    } cases[] = {
        { u"big"_s, big, true, std::nullopt },
        { u"big"_s, bigChanged, false, std::nullopt },
        { u"big"_s, big.left(big.size() - 1), false, std::nullopt },
        { u"short"_s, QByteArray("0123"), true, std::nullopt },
        { u"short"_s, QByteArray("0124"), false, std::nullopt },
        { u"short"_s, std::nullopt, false, std::nullopt },
        { u"missing"_s, std::nullopt, true, std::nullopt },
        { u"missing"_s, QByteArray("0123"), false, std::nullopt },
        { u"folder"_s, QByteArray(), std::nullopt, Kind::NotRegularFile },
    };
    for (const auto &c : cases) {
        const auto result = BoundedFile::holds(dir.filePath(c.name),
            c.expected ? std::optional<QByteArrayView>(*c.expected) : std::nullopt, 1 << 30);
        if (c.failure) {
            ASSERT_FALSE(result) << qPrintable(c.name);
            EXPECT_EQ(result.error().kind(), *c.failure);
        } else {
            ASSERT_TRUE(result) << qPrintable(c.name);
            EXPECT_EQ(*result, *c.holds) << qPrintable(c.name);
        }
    }
}
