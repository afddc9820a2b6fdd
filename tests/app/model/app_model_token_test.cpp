#include "app_model_harness.h"

#include <gtest/gtest.h>

using namespace sleevebox;

TEST(AppModelToken, StoresTheTrimmedTokenAndRemovesABlankOne)
{
    test::ModelHarness h;
    AppModel &model = h.start(true);
    EXPECT_FALSE(model.hasDiscogsToken());

    model.setDiscogsToken(QStringLiteral("  abc123\n"));
    EXPECT_TRUE(model.hasDiscogsToken());
    EXPECT_EQ(h.secrets.read(AppModel::keychainService, AppModel::discogsTokenAccount), QStringLiteral("abc123"));
    model.setDiscogsToken(QStringLiteral("def456"));
    EXPECT_EQ(h.secrets.itemCount(), 1);

    model.setDiscogsToken(QStringLiteral(" \n"));
    model.setDiscogsToken(QString());
    EXPECT_FALSE(model.hasDiscogsToken());
    EXPECT_EQ(h.secrets.itemCount(), 0);
}

TEST(AppModelToken, ARefusedWriteSaysWhyAndNeverShowsTheToken)
{
    struct Case {
        int status;
        QString message;
    };
    const Case cases[] = {
        {-25293, QStringLiteral("Your Discogs token couldn't be saved to Keychain (error -25293). Check that your "
                                "keychain is unlocked and try again.")},
        {-67049, QStringLiteral("Your Discogs token couldn't be saved because this copy of Sleevebox has an invalid "
                                "code signature (error -67049). Install a fresh copy in Applications and try again.")},
    };
    for (const Case &c : cases) {
        test::ModelHarness h;
        AppModel &model = h.start(true);
        model.setDiscogsToken(QStringLiteral("old-token"));
        h.secrets.failWritesWith(c.status);
        model.setDiscogsToken(QStringLiteral("new-secret-token"));
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Token could not be saved"));
        EXPECT_EQ(model.alert()->message, c.message);
        EXPECT_FALSE(model.alert()->message.contains(QStringLiteral("secret")));
        EXPECT_TRUE(model.hasDiscogsToken()); // the older token is still there
    }
}

TEST(AppModelToken, WithoutServicesTheTokenIsWrittenButNotAnnounced)
{
    test::ModelHarness h;
    h.secrets.write(AppModel::keychainService, AppModel::discogsTokenAccount, QStringLiteral("stored"));
    AppModel &model = h.start(false);
    EXPECT_FALSE(model.hasDiscogsToken());
    model.setDiscogsToken(QStringLiteral("fresh"));
    EXPECT_FALSE(model.hasDiscogsToken());
    EXPECT_EQ(h.secrets.read(AppModel::keychainService, AppModel::discogsTokenAccount), QStringLiteral("fresh"));
}
