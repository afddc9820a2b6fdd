/*
 * Checks how applied phone actions are recorded: which receipts count as valid, how lists of them
 * are limited and united, and how a receipt is written to and read from JSON. The tests start from
 * receipt(), which builds a valid receipt for an operation number, then alter one part and expect
 * a specific answer. Validation reports an optional error, while uniting and decoding return a
 * result that holds a value or an error. The last test covers the text helpers for kinds, errors
 * and hashes.
 */
#include "library_samples.h"

#include "core/library/mobile_mutation_receipt.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Validation looks at the form, so a repeated digit will do where 64 lower-case hex digits are
// asked for.
const QString digest = QString(64, u'a');

MobileMutationReceipt receipt(int operation, MobileMutationKind kind = MobileMutationKind::listen)
{
    MobileMutationReceipt result;
    result.deviceID = uuid(900);
    result.operationID = uuid(operation);
    result.digest = digest;
    result.kind = kind;
    // A want or purchase creates an entry under the operation's own id, so its result must equal
    // operationID. The other kinds point at an existing copy, here 500.
    result.resultID
        = kind == MobileMutationKind::want || kind == MobileMutationKind::purchase ? uuid(operation) : uuid(500);
    // A purchase must name the wanted entry it used up, and a listen must not name one.
    if (kind == MobileMutationKind::purchase)
        result.consumedWantedID = uuid(700);
    result.appliedAt = Timestamp(100.0);
    return result;
}

TEST(MobileMutationReceiptTest, ValidatesEachInvariant)
{
    struct Case {
        const char *name;
        std::function<void(MobileMutationReceipt &)> change;
        bool valid;
    };
    const Case cases[] = {
        { "unchanged", [](MobileMutationReceipt &) {}, true },
        { "upper-case digest", [](MobileMutationReceipt &r) { r.digest = QString(64, u'A'); }, false },
        { "63 digits", [](MobileMutationReceipt &r) { r.digest = QString(63, u'a'); }, false },
        { "65 digits", [](MobileMutationReceipt &r) { r.digest = QString(65, u'a'); }, false },
        { "letter g", [](MobileMutationReceipt &r) { r.digest[10] = u'g'; }, false },
        { "applied at 1970", [](MobileMutationReceipt &r) { r.appliedAt = Timestamp::fromUnixSeconds(0); }, true },
        { "applied before 1970", [](MobileMutationReceipt &r) { r.appliedAt = Timestamp::fromUnixSeconds(-1); },
            false },
        { "applied at NaN", [](MobileMutationReceipt &r) { r.appliedAt = Timestamp(std::nan("")); }, false },
        { "purchase without wanted id",
            [](MobileMutationReceipt &r) {
                r.kind = MobileMutationKind::purchase;
                // Set as well, so that the missing wanted id is the sole reason for the refusal.
                r.resultID = r.operationID;
            },
            false },
        { "listen with wanted id", [](MobileMutationReceipt &r) { r.consumedWantedID = uuid(700); }, false },
        { "want with another result",
            [](MobileMutationReceipt &r) {
                r.kind = MobileMutationKind::want;
                r.resultID = uuid(2);
            },
            false },
        { "listen with another result", [](MobileMutationReceipt &r) { r.resultID = uuid(3); }, true },
    };
    for (const Case &c : cases) {
        MobileMutationReceipt changed = receipt(1);
        c.change(changed);
        // validate() returns the error, so a value here means the receipt was refused.
        EXPECT_EQ(MobileMutationReceipt::validate({ changed }).has_value(), !c.valid) << c.name;
    }
}

TEST(MobileMutationReceiptTest, ListLimitsAndDuplicateOperations)
{
    EXPECT_FALSE(MobileMutationReceipt::validate({}));
    // One list may not hold an operation twice, even as equal receipts; unite() is what folds such
    // pairs across lists.
    EXPECT_EQ(MobileMutationReceipt::validate({ receipt(1), receipt(1) }), MobileMutationError::invalid);

    QList<MobileMutationReceipt> full;
    for (int i = 0; i < MobileMutationReceipt::maximumCount; ++i)
        full.append(receipt(i));
    EXPECT_FALSE(MobileMutationReceipt::validate(full));
    // Operations 0 to maximumCount - 1 just fit; this one more tips the list over the limit.
    full.append(receipt(MobileMutationReceipt::maximumCount));
    EXPECT_EQ(MobileMutationReceipt::validate(full), MobileMutationError::invalid);

    QList<MobileMutationReceipt> first, second;
    for (int i = 0; i < 60000; ++i) {
        first.append(receipt(i));
        // The halves cover 0 to 59,999 and 60,000 to 119,999, so nothing folds and the union would
        // hold 120,000 receipts.
        second.append(receipt(60000 + i));
    }
    const auto united = MobileMutationReceipt::unite({ first, second });
    ASSERT_FALSE(united.ok());
    EXPECT_EQ(united.error(), MobileMutationError::invalid);
}

TEST(MobileMutationReceiptTest, UnionKeepsOneReceiptPerOperationSortedByText)
{
    // uuid() writes its number in decimal, so 0xB gives an id ending in 11, not 0B.
    MobileMutationReceipt early = receipt(0xB);
    early.appliedAt = Timestamp(9.0);
    MobileMutationReceipt late = early;
    late.appliedAt = Timestamp(10.0);
    // Ordered by the upper-case text: "...01" < "...0A" < "...11".
    MobileMutationReceipt digitLast = receipt(2);
    // uuid() cannot produce a letter, hence the id written out in full.
    digitLast.operationID = QUuid(u"00000000-0000-4000-8000-00000000000A"_s);

    // Five receipts go in and three come out. The later copy stands before the early one, so the
    // result shows that the smaller time, 9 over 10, wins and not the first one seen.
    const auto united = MobileMutationReceipt::unite({ { late, receipt(1) }, { receipt(1), early }, { digitLast } });
    ASSERT_TRUE(united.ok());
    ASSERT_EQ(united->size(), 3);
    EXPECT_EQ(united->at(0), receipt(1));
    EXPECT_EQ(united->at(1), digitLast);
    EXPECT_EQ(united->at(2), early);

    EXPECT_EQ(MobileMutationReceipt::unite({}).value(), QList<MobileMutationReceipt>());
    EXPECT_EQ(MobileMutationReceipt::unite({ {}, {} }).value(), QList<MobileMutationReceipt>());
    // Input lists need not be sorted, and uniting a list with itself adds nothing.
    const QList<MobileMutationReceipt> unsorted = { receipt(3), receipt(1) };
    EXPECT_EQ(MobileMutationReceipt::unite({ unsorted, unsorted }).value(),
        (QList<MobileMutationReceipt> { receipt(1), receipt(3) }));
}

TEST(MobileMutationReceiptTest, UnionRefusesReusedOperationsAndInvalidLists)
{
    // Each change leaves the receipt valid by itself, so the refusal must come from one operation
    // id standing for different data. A differing appliedAt is no such conflict, as the test above
    // shows.
    const std::function<void(MobileMutationReceipt &)> changes[] = {
        [](MobileMutationReceipt &r) { r.deviceID = uuid(901); },
        [](MobileMutationReceipt &r) { r.digest = QString(64, u'b'); },
        [](MobileMutationReceipt &r) { r.resultID = uuid(501); },
        [](MobileMutationReceipt &r) { r.kind = MobileMutationKind::edit; },
    };
    for (const auto &change : changes) {
        MobileMutationReceipt other = receipt(1);
        change(other);
        const auto united = MobileMutationReceipt::unite({ { receipt(1) }, { other } });
        ASSERT_FALSE(united.ok());
        EXPECT_EQ(united.error(), MobileMutationError::reusedID);
    }
    // This is a different operation, so the upper-case digest and not a reused id causes the
    // error.
    MobileMutationReceipt upper = receipt(2);
    upper.digest = QString(64, u'F');
    const auto united = MobileMutationReceipt::unite({ { receipt(1) }, { upper } });
    ASSERT_FALSE(united.ok());
    EXPECT_EQ(united.error(), MobileMutationError::invalid);
}

TEST(MobileMutationReceiptTest, JsonRoundTripLeavesOutAbsentWantedID)
{
    const MobileMutationReceipt purchase = receipt(4, MobileMutationKind::purchase);
    const MobileMutationReceipt listen = receipt(5);
    for (const MobileMutationReceipt &original : { purchase, listen }) {
        const QByteArray json = toJson(original);
        EXPECT_EQ(json.contains("consumedWantedID"), original.consumedWantedID.has_value());
        const auto decoded = decodeJson<MobileMutationReceipt>(json);
        ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
        EXPECT_EQ(decoded.value(), original);
    }
    // Kinds match by exact case, and the error's path names the member that failed.
    const auto wrongKind = decodeJson<MobileMutationReceipt>(toJson(listen).replace("\"listen\"", "\"Listen\""));
    ASSERT_FALSE(wrongKind.ok());
    EXPECT_EQ(wrongKind.error().kind(), CodingError::Kind::dataCorrupted);
    EXPECT_EQ(wrongKind.error().codingPath(), u"kind"_s);
}

TEST(MobileMutationTest, KindsErrorsAndDigestTexts)
{
    EXPECT_EQ(mobileMutationKindFromString(u"purchase"), MobileMutationKind::purchase);
    EXPECT_EQ(mobileMutationKindFromString(u"Purchase"), std::nullopt);
    EXPECT_EQ(mobileMutationKindFromString(u"buy"), std::nullopt);
    EXPECT_TRUE(isValidMutationHash(QString(64, u'0')));
    EXPECT_EQ(errorMessage(MobileMutationError::saveFailed),
        u"The computer could not save this action. It can be retried safely."_s);
    EXPECT_EQ(errorMessage(MobileMutationError::reusedID),
        u"This action ID was already used for different data. Nothing was changed."_s);
    EXPECT_EQ(mobileMutationErrorFromString(u"photoRequired"_s), MobileMutationError::photoRequired);
}

} // namespace
