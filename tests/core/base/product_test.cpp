/*
 * Checks the values that identify the program: where its support folder lies, how build settings
 * turn into a version and a preview flag, and how its web addresses and user agent fit together.
 * The folder tests create a TemporaryHome first, and the expected paths are built from it.
 */
#include "core/base/product.h"
#include "support/temporary_home.h"

#include <QStandardPaths>
#include <QVariant>

#include <gtest/gtest.h>

using namespace sleevebox;

TEST(Product, SupportFolderFollowsTheDataLocation)
{
    test::TemporaryHome home;
    const QString normal = Product::applicationSupportFolder(false);
    const QString preview = Product::applicationSupportFolder(true);

    EXPECT_EQ(normal, home.path() + QStringLiteral("/.local/share/ZQ8 Sleevebox/"));
    EXPECT_EQ(preview, home.path() + QStringLiteral("/.local/share/ZQ8 Sleevebox Preview/"));
    EXPECT_NE(normal, preview);
    EXPECT_TRUE(normal.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(preview.endsWith(QLatin1Char('/')));
}

TEST(Product, XdgDataHomeMovesTheSupportFolder)
{
    test::TemporaryHome home;
    const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
    // Set after the TemporaryHome is made, so that this value is the one in force. It replaces the
    // whole .local/share part, and only the product's folder is added to it.
    qputenv("XDG_DATA_HOME", elsewhere.toLocal8Bit());
    EXPECT_EQ(Product::applicationSupportFolder(false), elsewhere + QStringLiteral("/ZQ8 Sleevebox/"));
}

TEST(Product, BuildValuesOnlyCountInTheirOwnType)
{
    struct Case {
        QVariant value;
        QString version;
        bool preview;
    };
    // Each value goes through both functions. The text "true" is taken as a version but not as the
    // preview flag, the Boolean true does the reverse, and the number 301 counts for neither, so
    // the version falls back to 2.0.1.
    const Case cases[] = {
        {QVariant(QStringLiteral("3.1")), QStringLiteral("3.1"), false},
        {QVariant(301), QStringLiteral("2.0.1"), false},
        {QVariant(), QStringLiteral("2.0.1"), false},
        {QVariant(QStringLiteral("true")), QStringLiteral("true"), false},
        {QVariant(true), QStringLiteral("2.0.1"), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Product::versionFromBuild(c.value), c.version) << c.value.toString().toStdString();
        EXPECT_EQ(Product::previewFromBuild(c.value), c.preview) << c.value.toString().toStdString();
    }
}

TEST(Product, AddressesAndUserAgent)
{
    // Plain joining works only because the website address ends in a slash.
    EXPECT_EQ(Product::help().toString(), Product::website().toString() + QStringLiteral("help/"));
    EXPECT_EQ(Product::website().scheme(), QStringLiteral("https"));
    EXPECT_EQ(Product::website().path(), QStringLiteral("/sleevebox/"));
    EXPECT_EQ(Product::privacy().path(), QStringLiteral("/sleevebox/privacy/"));
    EXPECT_EQ(Product::privacy().host(), Product::website().host());
    EXPECT_EQ(Product::updateManifest().path(), QStringLiteral("/sleevebox/latest.json"));
    EXPECT_EQ(Product::feedback().path(), QStringLiteral("/"));
    EXPECT_TRUE(Product::feedback().query().startsWith(QStringLiteral("app=")));
    EXPECT_EQ(Product::version(), QStringLiteral(SLEEVEBOX_VERSION));
    EXPECT_EQ(Product::userAgent(),
              QStringLiteral("ZQ8 Sleevebox/") + Product::version() + QStringLiteral(" (")
                  + Product::website().toString() + QStringLiteral(")"));
}
