/*
 * Feeds timed key presses to a ScannerBurst and checks when a run of digits counts as a scanned
 * code. For the table of bursts, one helper builds the stamped keys and another plays them in and
 * returns what the last key gave. The other tests call receive directly to look at the state it
 * keeps between keys.
 */
#include "core/capture/scanner_burst.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

struct Key {
    QString characters;
    double time;
};

// Digits `step` seconds apart from 0, then `end` `endGap` after the last digit.
std::vector<Key> burst(const QString &digits, double step = 0.02, const QString &end = u"\r"_s, double endGap = 0.02)
{
    std::vector<Key> keys;
    double t = 0.0;
    for (QChar digit : digits) {
        keys.push_back({ QString(digit), t });
        t += step;
    }
    // The loop leaves t one step past the last digit, so the step is taken off again: 13 digits at
    // 0.02 end at 0.24, and an endGap of 0.1 puts the end key at 0.34.
    keys.push_back({ end, t - step + endGap });
    return keys;
}

std::optional<QString> type(ScannerBurst &scanner, const std::vector<Key> &keys)
{
    std::optional<QString> last;
    for (const Key &key : keys) {
        last = scanner.receive(key.characters, key.time);
        // A code given before the last key comes back with a prefix that no expected value has, so
        // the comparison fails. The address test needs the loop to go by reference.
        if (last && &key != &keys.back())
            return u"early:"_s + *last;
    }
    return last;
}

} // namespace

TEST(ScannerBurst, Bursts)
{
    const QString thirteen = u"5012345678900"_s;
    struct Case {
        const char *name;
        std::vector<Key> keys;
        std::optional<QString> code;
    };
    std::vector<Key> withLetter = burst(thirteen);
    // Lands between the digits at 0.04 and 0.06, so the stamps still rise; ten digits follow it, a
    // length the table refuses by itself.
    withLetter.insert(withLetter.begin() + 3, { u"a"_s, 0.05 });
    std::vector<Key> slowDigit = burst(thirteen);
    slowDigit[6].time += 0.5; // a gap mid-burst; the rest follows that late digit closely
    // The end key moves too, so the only long gap is from 0.10 to 0.62 and seven digits remain
    // after it.
    for (size_t i = 7; i < slowDigit.size(); ++i)
        slowDigit[i].time += 0.5;
    const std::vector<Case> cases = {
        { "13 digits and Return", burst(thirteen), thirteen },
        { "line feed ends it too", burst(thirteen, 0.02, u"\n"_s), thirteen },
        { "late Return", burst(thirteen, 0.02, u"\r"_s, 0.1), std::nullopt },
        { "Return exactly 80 ms later", burst(thirteen, 0.02, u"\r"_s, 0.08), thirteen },
        { "8 digits", burst(u"96385074"_s), u"96385074"_s },
        { "12 digits", burst(u"036000291452"_s), u"036000291452"_s },
        { "14 digits", burst(u"15012345678907"_s), u"15012345678907"_s },
        { "9 digits", burst(u"123456789"_s), std::nullopt },
        { "10 digits", burst(u"1234567890"_s), std::nullopt },
        { "11 digits", burst(u"12345678901"_s), std::nullopt },
        { "15 digits overflow", burst(u"150123456789071"_s), std::nullopt },
        { "20 digits overflow", burst(u"15012345678907123456"_s), std::nullopt },
        { "person typing", burst(thirteen, 0.2), std::nullopt },
        { "a letter empties", withLetter, std::nullopt },
        { "a pause splits", slowDigit, std::nullopt },
        { "several characters at once", { { u"50"_s, 0.0 }, { u"\r"_s, 0.01 } }, std::nullopt },
        { "no characters", { { u"5"_s, 0.0 }, { QString(), 0.01 }, { u"\r"_s, 0.02 } }, std::nullopt },
    };
    for (const Case &c : cases) {
        ScannerBurst scanner;
        EXPECT_EQ(type(scanner, c.keys), c.code) << c.name;
        // Refused bursts must also leave nothing behind for the next scan.
        EXPECT_TRUE(scanner.digits().isEmpty()) << c.name;
    }
}

TEST(ScannerBurst, EarlierStampStartsANewBurst)
{
    ScannerBurst scanner;
    scanner.receive(u"1"_s, 1.0);
    scanner.receive(u"2"_s, 1.01);
    // The gap here is negative, so an upper limit on the gap alone would let this digit join the
    // old burst.
    scanner.receive(u"3"_s, 0.5);
    EXPECT_EQ(scanner.digits(), u"3"_s);
    EXPECT_EQ(scanner.lastTime(), 0.5);
}

TEST(ScannerBurst, EndKeyDoesNotMoveTheLastTime)
{
    ScannerBurst scanner;
    scanner.receive(u"1"_s, 1.0);
    EXPECT_FALSE(scanner.receive(u"\r"_s, 1.05));
    EXPECT_FALSE(scanner.lastTime());
    scanner.receive(u"2"_s, 2.0);
    EXPECT_EQ(scanner.lastTime(), 2.0);
}

TEST(ScannerBurst, OverflowKeepsFourteenDigits)
{
    ScannerBurst scanner;
    // No end key is sent, so the held digits and the overflow mark can still be read afterwards.
    for (int i = 0; i < 16; ++i)
        scanner.receive(u"9"_s, i * 0.01);
    EXPECT_EQ(scanner.digits().size(), 14);
    EXPECT_TRUE(scanner.overflow());
}
