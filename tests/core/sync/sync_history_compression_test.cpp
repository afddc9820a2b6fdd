/*
 * Checks that compressed history comes back unchanged and that decode refuses data which does not
 * fit the length its caller states. Decode takes that expected length and, optionally, a memory
 * budget. A mismatch is reported as invalid, a length over the budget as limit.
 */
#include "core/sync/sync_history_compression.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// 18 bytes repeated 200 times make 3600; the repetition is what lets the size test expect a
// smaller result.
const QByteArray text = QByteArray("sleevebox history ").repeated(200);

QByteArray stream()
{
    return SyncHistoryCompression::encode(text).value();
}

} // namespace

TEST(SyncHistoryCompression, RoundTripsAndCompressesEmptyInput)
{
    const auto compressed = SyncHistoryCompression::encode(text);
    ASSERT_TRUE(compressed);
    EXPECT_LT(compressed->size(), text.size());
    const auto expanded = SyncHistoryCompression::decode(*compressed, text.size());
    ASSERT_TRUE(expanded);
    EXPECT_EQ(*expanded, text);
    const auto empty = SyncHistoryCompression::encode({});
    ASSERT_TRUE(empty);
    // Even empty input encodes to some bytes, which fits with decode refusing an empty stream
    // below.
    EXPECT_FALSE(empty->isEmpty());
}

TEST(SyncHistoryCompression, RefusesWrongLengthsTrailingBytesAndBadCounts)
{
    struct Case {
        const char *name;
        QByteArray data;
        qint64 count;
        LibrarySyncError error;
    };
    // The length must match exactly: 3599 and 3601 are both refused for 3600 bytes. 536'870'913 is
    // one above 512 MiB, while 400'000'000 lies below it and so needs a different check.
    const Case cases[] = {
        { "one short", stream(), text.size() - 1, LibrarySyncError::invalid },
        { "one long", stream(), text.size() + 1, LibrarySyncError::invalid },
        { "trailing byte", stream() + 'x', text.size(), LibrarySyncError::invalid },
        { "count 0", stream(), 0, LibrarySyncError::invalid },
        { "count over 512 MiB", stream(), 536'870'913, LibrarySyncError::invalid },
        { "empty input", QByteArray(), 10, LibrarySyncError::invalid },
        { "not a stream", QByteArray(64, 'z'), 10, LibrarySyncError::invalid },
        // A hostile length is refused before it is allocated.
        { "impossible ratio", stream(), 400'000'000, LibrarySyncError::invalid },
    };
    for (const Case &c : cases) {
        const auto result = SyncHistoryCompression::decode(c.data, c.count);
        // Stops at the first accepted case, because error() is read next.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.error) << c.name;
    }
}

TEST(SyncHistoryCompression, LengthBeyondTheBudgetIsTheLimit)
{
    // 512 MiB is in range, so only the caller's memory budget refuses it.
    const auto result = SyncHistoryCompression::decode(stream(), 536'870'912, 1'000);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), LibrarySyncError::limit);
    // A budget equal to the length is enough, so the bound is inclusive.
    EXPECT_TRUE(SyncHistoryCompression::decode(stream(), text.size(), text.size()));
}
