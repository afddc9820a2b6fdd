/*
 * Feeds timed barcode reads to two gates and checks which read gets the code back.
 * BarcodeDetectionGate returns a code once enough equal reads in a row have come close together,
 * then starts again from nothing. ContinuousBarcodeDetectionGate exposes such a gate through
 * detectionGate() and also holds back the code it delivered last, until a codeless frame comes
 * late enough after the last read. Times are plain seconds passed in by the tests, so no clock is
 * involved.
 */
#include "core/capture/barcode_detection_gate.h"

#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

const QString ean13 = u"5012345678900"_s;
const QString other = u"4006381333931"_s;

struct Read {
    QString value;
    double at;
};

// Feeds the reads in order; the codes returned, one entry per read.
std::vector<std::optional<QString>> feed(BarcodeDetectionGate &gate, const std::vector<Read> &reads)
{
    std::vector<std::optional<QString>> out;
    for (const Read &read : reads)
        out.push_back(gate.observe(read.value, read.at));
    return out;
}

} // namespace

// A hit count below 1 becomes 1, and a negative or NaN interval becomes 0. NaN is tested apart
// because NaN < 0 is false, so a plain check for negative values would let it through.
TEST(BarcodeDetectionGate, ConfigurationIsClamped)
{
    EXPECT_EQ(BarcodeDetectionGate(0, 1.0).requiredHits(), 1);
    EXPECT_EQ(BarcodeDetectionGate(-2, 1.0).requiredHits(), 1);
    EXPECT_EQ(BarcodeDetectionGate(3, -5.0).maximumInterval(), 0.0);
    EXPECT_EQ(BarcodeDetectionGate(3, std::numeric_limits<double>::quiet_NaN()).maximumInterval(), 0.0);
    EXPECT_EQ(ContinuousBarcodeDetectionGate(3, 1.0, -1.0).rearmInterval(), 0.0);
}

// The hit count 0 is raised to 1, so the first read confirms. The series is emptied in the same
// call, which is why no value, time or hits are left once the code is returned.
TEST(BarcodeDetectionGate, SingleHitConfirmsAtOnceAndEmpties)
{
    BarcodeDetectionGate gate(0, 1.0);
    EXPECT_EQ(gate.observe(ean13, 0.0), ean13);
    EXPECT_TRUE(gate.lastValue().isEmpty());
    EXPECT_FALSE(gate.lastSeen());
    EXPECT_EQ(gate.hitCount(), 0);
}

// The interval limits the gap between neighbouring reads, not the length of the series: reads at
// 0.0, 0.5 and 1.4 confirm with 1.0 because the gaps are 0.5 and 0.9. With reads at 0.0, 1.1 and
// 1.5 the second read starts a new series, so the third is hit 2 of 3 and a read at 1.9 completes
// it.
TEST(BarcodeDetectionGate, SeriesRules)
{
    struct Case {
        const char *name;
        int hits;
        double interval;
        std::vector<Read> reads;
        std::optional<QString> last; // what the last read returns
    };
    // In the clearing cases the last read would be hit 3 if the bad read were merely skipped;
    // since the series is cleared, it is hit 1. The refused lengths use a hit count of 1, so a
    // missing hit cannot be what holds the code back.
    const std::vector<Case> cases = {
        { "gaps within the interval", 3, 1.0, { { ean13, 0.0 }, { ean13, 0.5 }, { ean13, 1.4 } }, ean13 },
        { "gap too long restarts", 3, 1.0, { { ean13, 0.0 }, { ean13, 1.1 }, { ean13, 1.5 } }, std::nullopt },
        { "restarted series completes", 3, 1.0, { { ean13, 0.0 }, { ean13, 1.1 }, { ean13, 1.5 }, { ean13, 1.9 } },
            ean13 },
        { "zero interval needs the same instant", 3, -5.0, { { ean13, 1.0 }, { ean13, 1.0 }, { ean13, 1.0 } }, ean13 },
        { "zero interval refuses a later read", 3, -5.0, { { ean13, 1.0 }, { ean13, 1.0 }, { ean13, 1.1 } },
            std::nullopt },
        { "an earlier stamp continues", 3, 1.0, { { ean13, 5.0 }, { ean13, 4.0 }, { ean13, 3.0 } }, ean13 },
        { "blanks around are trimmed", 3, 1.0,
            { { u" "_s + ean13 + u"\n"_s, 0.0 }, { ean13, 0.1 }, { ean13 + u" "_s, 0.2 } }, ean13 },
        { "short read clears", 3, 1.0, { { ean13, 0.0 }, { ean13, 0.1 }, { u"12345"_s, 0.2 }, { ean13, 0.3 } },
            std::nullopt },
        { "letter clears", 3, 1.0, { { ean13, 0.0 }, { ean13, 0.1 }, { u"501234567890A"_s, 0.2 }, { ean13, 0.3 } },
            std::nullopt },
        { "empty read clears", 3, 1.0, { { ean13, 0.0 }, { ean13, 0.1 }, { QString(), 0.2 }, { ean13, 0.3 } },
            std::nullopt },
        { "A A B A confirms nothing", 3, 1.0, { { ean13, 0.0 }, { ean13, 0.1 }, { other, 0.2 }, { ean13, 0.3 } },
            std::nullopt },
        { "EAN-8", 2, 1.0, { { u"96385074"_s, 0.0 }, { u"96385074"_s, 0.1 } }, u"96385074"_s },
        { "UPC-A", 2, 1.0, { { u"036000291452"_s, 0.0 }, { u"036000291452"_s, 0.1 } }, u"036000291452"_s },
        { "14 digits", 2, 1.0, { { u"15012345678907"_s, 0.0 }, { u"15012345678907"_s, 0.1 } }, u"15012345678907"_s },
        { "10 digits refused", 1, 1.0, { { u"0123456789"_s, 0.0 } }, std::nullopt },
        { "15 digits refused", 1, 1.0, { { u"012345678901234"_s, 0.0 } }, std::nullopt },
        { "Arabic-Indic digits are numeric", 1, 1.0, { { u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668"_s, 0.0 } },
            u"\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668"_s },
    };
    for (const Case &c : cases) {
        BarcodeDetectionGate gate(c.hits, c.interval);
        const auto out = feed(gate, c.reads);
        EXPECT_EQ(out.back(), c.last) << c.name;
        // The reads before the last must give nothing, so a code confirmed too early fails the
        // case as well.
        for (size_t i = 0; i + 1 < out.size(); ++i)
            EXPECT_FALSE(out[i]) << c.name << " read " << i;
    }
}

// Confirming empties the series, so the nine reads confirm at i = 2, 5 and 8.
TEST(BarcodeDetectionGate, ConfirmedCodeStaysConfirmableEveryThirdRead)
{
    BarcodeDetectionGate gate(3, 1.0);
    int confirmed = 0;
    for (int i = 0; i < 9; ++i)
        confirmed += gate.observe(ean13, i * 0.1).has_value() ? 1 : 0;
    EXPECT_EQ(confirmed, 3);
}

// Resetting drops the reads seen so far but keeps the hit count and the intervals, so a gate can
// be used again without being built anew.
TEST(BarcodeDetectionGate, ResetKeepsConfiguration)
{
    BarcodeDetectionGate gate(4, 0.7);
    gate.observe(ean13, 0.0);
    gate.reset();
    EXPECT_EQ(gate.requiredHits(), 4);
    EXPECT_EQ(gate.maximumInterval(), 0.7);
    EXPECT_EQ(gate.hitCount(), 0);

    ContinuousBarcodeDetectionGate continuous(4, 0.7, 0.3);
    continuous.observe(ean13, 0.0);
    continuous.reset();
    EXPECT_EQ(continuous.detectionGate().requiredHits(), 4);
    EXPECT_EQ(continuous.detectionGate().maximumInterval(), 0.7);
    EXPECT_EQ(continuous.rearmInterval(), 0.3);
    EXPECT_FALSE(continuous.lastSeen());
}

class ContinuousGate : public ::testing::Test {
protected:
    // Three reads 30 ms apart from `start`; the code the last one delivers.
    std::optional<QString> series(const QString &code, double start)
    {
        gate.observe(code, start);
        gate.observe(code, start + 0.03);
        return gate.observe(code, start + 0.06);
    }

    // Three hits, gaps up to 1.0 s, rearming after 0.6 s. The 0.03 s gaps in series() are well
    // inside the limit, so one call completes a series.
    ContinuousBarcodeDetectionGate gate { 3, 1.0, 0.6 };
};

TEST_F(ContinuousGate, HeldCodeIsDeliveredOnceUntilRearmed)
{
    ASSERT_EQ(series(ean13, 0.0), ean13);
    double t = 0.06;
    // About ten seconds of the code staying in view. The inner series would complete again on
    // every third read, so it is the suppression that keeps these reads silent.
    for (int i = 0; i < 333; ++i) {
        t += 0.03;
        ASSERT_FALSE(gate.observe(ean13, t)) << "read at " << t;
    }
    EXPECT_FALSE(gate.observe(std::nullopt, t + 0.3));
    EXPECT_EQ(gate.lastDelivered(), ean13); // 0.3 s changes nothing
    EXPECT_FALSE(series(ean13, t + 0.35)); // still suppressed
    // Suppressed reads count as reads too, so the pause is measured from the last of them. The
    // next line waits 0.61 s rather than 0.6 because rounding in these sums could leave an exact
    // 0.6 just short.
    const double last = t + 0.35 + 0.06;
    EXPECT_FALSE(gate.observe(std::nullopt, last + 0.61));
    EXPECT_TRUE(gate.lastDelivered().isEmpty());
    EXPECT_FALSE(gate.lastSeen());
    EXPECT_EQ(series(ean13, last + 0.7), ean13);
}

TEST(ContinuousBarcodeDetectionGate, RearmsExactlyAtTheInterval)
{
    ContinuousBarcodeDetectionGate gate(1, 1.0, 0.5);
    ASSERT_EQ(gate.observe(ean13, 1.0), ean13);
    gate.observe(std::nullopt, 1.25);
    EXPECT_FALSE(gate.observe(ean13, 1.25)); // suppressed, and moves the last read
    gate.observe(std::nullopt, 1.75);
    EXPECT_TRUE(gate.lastDelivered().isEmpty());
    EXPECT_EQ(gate.observe(ean13, 2.0), ean13);
}

// With no earlier read there is nothing to measure a pause from, and the stamp of a codeless frame
// must not be stored as a read.
TEST_F(ContinuousGate, CodelessFrameWithoutReadsDoesNothing)
{
    EXPECT_FALSE(gate.observe(std::nullopt, 10.0));
    EXPECT_FALSE(gate.lastSeen());
    EXPECT_EQ(gate.detectionGate().hitCount(), 0);
}

TEST_F(ContinuousGate, MalformedReadKeepsSuppressionAndClearsSeries)
{
    ASSERT_EQ(series(ean13, 0.0), ean13);
    gate.observe(other, 0.1);
    gate.observe(other, 0.2);
    EXPECT_FALSE(gate.observe(u"12AB"_s, 0.5));
    EXPECT_EQ(gate.lastSeen(), 0.5);
    EXPECT_EQ(gate.detectionGate().hitCount(), 0);
    // Measured from the last well-formed read at 0.2, the pause would be 0.7 s and would rearm the
    // gate.
    EXPECT_FALSE(gate.observe(std::nullopt, 0.9)); // 0.4 s after the malformed read
    EXPECT_EQ(gate.lastDelivered(), ean13);
}

// Suppression covers just the code delivered last. Delivering the other code replaces it, so the
// first passes again without a pause of 0.6 s.
TEST_F(ContinuousGate, DifferentCodeInBetweenAllowsTheFirstAgain)
{
    ASSERT_EQ(series(ean13, 0.0), ean13);
    ASSERT_EQ(series(other, 0.1), other);
    EXPECT_EQ(series(ean13, 0.2), ean13);
}

// A code that differs in one digit starts a series of its own, and the seven digits clear it.
// Counting therefore begins at 0.12 and reaches three hits at 0.18.
TEST_F(ContinuousGate, PartialOrChangingReadsAreNotDelivered)
{
    EXPECT_FALSE(gate.observe(ean13, 0.0));
    EXPECT_FALSE(gate.observe(ean13.left(12) + u"1"_s, 0.03));
    EXPECT_FALSE(gate.observe(ean13, 0.06));
    EXPECT_FALSE(gate.observe(ean13.left(7), 0.09));
    EXPECT_FALSE(gate.observe(ean13, 0.12));
    EXPECT_FALSE(gate.observe(ean13, 0.15));
    EXPECT_EQ(gate.observe(ean13, 0.18), ean13);
}
