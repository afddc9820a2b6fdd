/*
 * Tests how AppModel stores, replaces, removes and refuses a Discogs token. The harness supplies a
 * secret store that can be read directly, counted and told to fail, so a test can compare what was
 * written with what hasDiscogsToken reports. Those two can differ: with services off, a token is
 * written while the model still reports none.
 */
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
    // A second token replaces the first under the same service and account, so the count stays at
    // one.
    model.setDiscogsToken(QStringLiteral("def456"));
    EXPECT_EQ(h.secrets.itemCount(), 1);

    // Trimming leaves nothing of this text, so the stored token is removed. The empty string after
    // it covers a removal when there is no item left.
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
        {-25293, QStringLiteral("Your Discogs token couldn't be saved to the keyring (error -25293). Check that your "
                                "keyring is unlocked and try again.")},
        {-67049, QStringLiteral("Your Discogs token couldn't be saved because the installed copy of Sleevebox could "
                                "not be verified (error -67049). Install a fresh copy of Sleevebox and try again.")},
    };
    for (const Case &c : cases) {
        test::ModelHarness h;
        AppModel &model = h.start(true);
        model.setDiscogsToken(QStringLiteral("old-token"));
        // Set after the old token is stored, since otherwise that first write would fail too and
        // there would be nothing to keep.
        h.secrets.failWritesWith(c.status);
        model.setDiscogsToken(QStringLiteral("new-secret-token"));
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Token could not be saved"));
        EXPECT_EQ(model.alert()->message, c.message);
        // The refused token contains the word "secret" and the expected messages do not, so
        // finding it would mean the token had leaked into the alert.
        EXPECT_FALSE(model.alert()->message.contains(QStringLiteral("secret")));
        EXPECT_TRUE(model.hasDiscogsToken()); // the older token is still there
    }
}

TEST(AppModelToken, WithoutServicesTheTokenIsWrittenButNotAnnounced)
{
    test::ModelHarness h;
    // Written before the model starts, so the check below shows that an already stored token is
    // not reported either.
    h.secrets.write(AppModel::keychainService, AppModel::discogsTokenAccount, QStringLiteral("stored"));
    AppModel &model = h.start(false);
    EXPECT_FALSE(model.hasDiscogsToken());
    model.setDiscogsToken(QStringLiteral("fresh"));
    EXPECT_FALSE(model.hasDiscogsToken());
    EXPECT_EQ(h.secrets.read(AppModel::keychainService, AppModel::discogsTokenAccount), QStringLiteral("fresh"));
}

TEST(AppModelToken, ATokenWithControlCharactersIsRefusedAndNotStored)
{
    // The line breaks here stand inside the token, where trimming cannot reach them, unlike the
    // trailing one in the first test. The QChar pieces are joined on because a hex escape in the
    // literal would also swallow the "cd" after it, both being hex digits.
    const QString tokens[] = {
        QStringLiteral("abc\r\nX-Injected: 1"),
        QStringLiteral("abc\ndef"),
        QStringLiteral("ab\tcd"),
        QStringLiteral("ab") + QChar(0x7F) + QStringLiteral("cd"),
        QStringLiteral("ab") + QChar(0x85) + QStringLiteral("cd"),
        QStringLiteral("ab") + QChar(0) + QStringLiteral("cd"),
    };
    for (const QString &token : tokens) {
        test::ModelHarness h;
        AppModel &model = h.start(true);
        model.setDiscogsToken(QStringLiteral("old-token"));
        // With a valid token already stored, a refusal can be told apart from a removal.
        model.setDiscogsToken(token);
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Token could not be saved"));
        EXPECT_EQ(model.alert()->message,
            QStringLiteral("Your Discogs token couldn't be saved because it contains a line break or another control "
                           "character. Paste the token again without it."));
        // The older token stays; the refused one is never written.
        EXPECT_EQ(h.secrets.read(AppModel::keychainService, AppModel::discogsTokenAccount), QStringLiteral("old-token"));
        EXPECT_TRUE(model.hasDiscogsToken());
    }
}
