/*
 * Checks the fixed texts of the cloud errors, how failures compare, and how progress counts become
 * a fraction and a line of text. A failure wraps either a cloud error or a library merge failure,
 * and the conflict tested here comes from the merge side. Progress brings its counts into range on
 * construction, so what it reports later rests on normalised values.
 */
#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_progress.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

TEST(PhoneCloudError, EachCaseHasItsFixedText)
{
    const std::pair<PhoneCloudError, QString> cases[] = {
        { PhoneCloudError::invalid, u"Cloud data could not be verified. Your local collection has been kept."_s },
        { PhoneCloudError::missingContent,
            u"Some cloud data is still missing. Your local collection has been kept."_s },
        { PhoneCloudError::unsupported, u"This cloud collection requires a newer version of Sleevebox."_s },
        { PhoneCloudError::accountChanged,
            u"The cloud account changed. Sync is paused; your local collection has not been uploaded to the new account."_s },
        { PhoneCloudError::notEnabled, u"Cloud sync is not enabled for this collection."_s },
        { PhoneCloudError::staleOperation, u"The sync operation changed. Refresh before trying again."_s },
        { PhoneCloudError::pendingApplication,
            u"A downloaded change needs to finish before another sync can start."_s },
    };
    for (const auto &[error, text] : cases) {
        EXPECT_EQ(errorDescription(error), text);
        // The failure must pass on the same text, so a message reads alike whichever of the two it
        // is taken from.
        EXPECT_EQ(PhoneCloudFailure(error).message(), text);
    }
}

TEST(PhoneCloudError, FailuresCompareByCase)
{
    EXPECT_EQ(PhoneCloudFailure(PhoneCloudError::invalid), PhoneCloudFailure(PhoneCloudError::invalid));
    // Casts the numbers 1 to 6 to the other cases. The value of invalid must stay outside this
    // range, or it would be compared with itself, and a case added beyond 6 needs a higher bound
    // to be covered.
    for (int other = 1; other <= 6; ++other)
        EXPECT_NE(PhoneCloudFailure(PhoneCloudError::invalid), PhoneCloudFailure(PhoneCloudError(other)));
    EXPECT_TRUE(PhoneCloudFailure(LibraryMergeFailure(LibrarySyncError::conflict)).isConflict());
    EXPECT_FALSE(PhoneCloudFailure(LibraryMergeFailure(LibrarySyncError::invalid)).isConflict());
    EXPECT_FALSE(PhoneCloudFailure(PhoneCloudError::staleOperation).isConflict());
}

TEST(PhoneCloudProgress, NormalisesCounts)
{
    using Stage = PhoneCloudProgress::Stage;
    struct Case {
        qint64 completed;
        std::optional<qint64> total;
        qint64 expectedCompleted;
        std::optional<qint64> expectedTotal;
    };
    // A negative total becomes 0 and then limits the completed count, so 5 of -2 ends as 0 of 0,
    // and 12 of 10 as 10 of 10. Without a total there is a lower bound but no upper one.
    const Case cases[] = {
        { -3, 10, 0, 10 },
        { 12, 10, 10, 10 },
        { 5, -2, 0, 0 },
        { -1, std::nullopt, 0, std::nullopt },
        { 7, std::nullopt, 7, std::nullopt },
    };
    for (const Case &c : cases) {
        const PhoneCloudProgress progress(Stage::uploading, c.completed, c.total);
        EXPECT_EQ(progress.completed(), c.expectedCompleted) << c.completed;
        EXPECT_EQ(progress.total(), c.expectedTotal) << c.completed;
    }
}

TEST(PhoneCloudProgress, FractionAndDetail)
{
    using Stage = PhoneCloudProgress::Stage;
    // The expected texts group digits as 1,234, which depends on the default locale, so it is
    // fixed here instead of taken from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FALSE(PhoneCloudProgress(Stage::preparing).fraction());
    EXPECT_FALSE(PhoneCloudProgress(Stage::preparing).detail());
    // A total of 0 leaves nothing to divide by, so there is no fraction, yet it is a known total
    // and still has a text.
    EXPECT_FALSE(PhoneCloudProgress(Stage::uploading, 0, 0).fraction());
    EXPECT_EQ(PhoneCloudProgress(Stage::uploading, 0, 0).detail(), u"0 of 0 items"_s);
    EXPECT_EQ(PhoneCloudProgress(Stage::uploading, 3, 4).fraction(), 0.75);
    EXPECT_EQ(PhoneCloudProgress(Stage::downloading, 1234, 5000).detail(), u"1,234 of 5,000 items"_s);
    EXPECT_NE(PhoneCloudProgress(Stage::uploading, 0, std::nullopt), PhoneCloudProgress(Stage::uploading, 0, 0));
    EXPECT_EQ(PhoneCloudProgress::title(Stage::checkingAccount), u"Connecting to the cloud"_s);
    EXPECT_EQ(PhoneCloudProgress::title(Stage::applying), u"Saving changes on this device"_s);
    // Sets the C locale, not the default found at the start, so later tests in this process run
    // under C.
    QLocale::setDefault(QLocale::c());
}
