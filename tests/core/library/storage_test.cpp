/*
 * Checks boxes, their addresses and the inventory checks made on them. Records belong to a box
 * through their location text, and the box's kept id list then gives them an order, from which
 * insertion positions and layout slots follow. Layout validation needs the current box list,
 * because addresses and running checks refer to boxes by id. Most tests run tables of cases that
 * start from a valid value and change one thing, so a failing row points at one rule.
 */
#include "library_samples.h"

#include "core/library/box_inventory_check.h"
#include "core/library/saved_box.h"
#include "core/library/storage_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// The id lists start empty and the sort is title ascending, so contents follow title order until a
// test fills the kept order.
SavedBox box(int id, const QString &name, qint64 capacity = 10)
{
    return SavedBox { uuid(id), name, capacity, {}, {}, CollectionSort::title, true };
}

// The location is plain text that must equal a box name for the record to count as being in that
// box.
RecordItem boxed(int n, const QString &title, const QString &location, MediaFormat format = MediaFormat::vinyl)
{
    RecordItem result = record(n, title, u"Artist"_s, format);
    result.setLocation(location);
    return result;
}

TEST(SavedBoxTest, Validity)
{
    struct Case {
        const char *name;
        std::function<void(SavedBox &)> change;
        bool valid;
    };
    // A name may have 80 characters but no control or invisible format characters, and a trailing
    // space is not trimmed away to make it fit. Capacity 0 and 501 fall outside the range while
    // 500 is still inside. Packed ids must also appear in the record ids.
    const Case cases[] = {
        { "plain", [](SavedBox &) {}, true },
        { "80 characters", [](SavedBox &b) { b.name = QString(80, u'n'); }, true },
        { "80 characters and a space", [](SavedBox &b) { b.name = QString(80, u'n') + u' '; }, false },
        { "only spaces", [](SavedBox &b) { b.name = u"   "_s; }, false },
        { "tab inside", [](SavedBox &b) { b.name = u"a\tb"_s; }, false },
        { "format character", [](SavedBox &b) { b.name = u"a\u200Eb"_s; }, false },
        { "capacity 0", [](SavedBox &b) { b.capacity = 0; }, false },
        { "capacity 500", [](SavedBox &b) { b.capacity = 500; }, true },
        { "capacity 501", [](SavedBox &b) { b.capacity = 501; }, false },
        { "id twice",
            [](SavedBox &b) {
                b.recordIDs = { uuid(1), uuid(1) };
            },
            false },
        { "packed but not listed", [](SavedBox &b) { b.packedIDs = { uuid(2) }; }, false },
    };
    for (const Case &c : cases) {
        SavedBox value = box(1, u"Crate"_s);
        c.change(value);
        EXPECT_EQ(value.isValid(), c.valid) << c.name;
    }
}

TEST(SavedBoxTest, ContentsAndInsertion)
{
    // Id 9 has no matching record below. It shows that a kept id without a record is skipped
    // instead of leaving a gap.
    SavedBox crate = box(1, u"Crate"_s, 4);
    crate.recordIDs = { uuid(3), uuid(9) };
    // Copies 4 and 5 miss the box because the location must match exactly, including case and
    // trailing spaces. Copy 6 has the right location but is digital, so it takes no place.
    const QList<RecordItem> records = {
        boxed(1, u"B"_s, u"Crate"_s),
        boxed(2, u"A"_s, u"Crate"_s),
        boxed(3, u"Z"_s, u"Crate"_s),
        boxed(4, u"C"_s, u"crate"_s),
        boxed(5, u"D"_s, u"Crate "_s),
        boxed(6, u"E"_s, u"Crate"_s, MediaFormat::digital),
    };
    QList<QUuid> ids;
    for (const RecordItem &copy : crate.contents(records))
        ids.append(copy.id());
    // Kept ids come first, here 3, and the unlisted copies follow by title: A (2), then B (1).
    EXPECT_EQ(ids, (QList<QUuid> { uuid(3), uuid(2), uuid(1) }));

    // The kept order (Z first) is not the title order: no sorted position.
    EXPECT_EQ(crate.insertionIndex(boxed(7, u"M"_s, QString()), records), std::nullopt);
    // Without a kept order the contents are A, B, Z, which is the title order, so a sorted
    // position exists again.
    crate.recordIDs.clear();
    // A second B goes after the one already there: A, B, new B, Z, so the index is 2.
    EXPECT_EQ(crate.insertionIndex(boxed(7, u"B"_s, QString()), records), 2);
    // The box holds vinyl, so a CD gets no position even though there is a free place.
    EXPECT_EQ(crate.insertionIndex(boxed(7, u"M"_s, QString(), MediaFormat::cd), records), std::nullopt);
    // This copy is already in the crate, so there is nothing to insert.
    EXPECT_EQ(crate.insertionIndex(records[0], records), std::nullopt);
    // Three copies now fill the box exactly, and a full box offers no position.
    crate.capacity = 3;
    EXPECT_EQ(crate.insertionIndex(boxed(7, u"M"_s, QString()), records), std::nullopt);
    // An empty box has no neighbours or format to compare with, so even a digital copy gets index
    // 0.
    EXPECT_EQ(box(2, u"Empty"_s).insertionIndex(boxed(7, u"M"_s, QString(), MediaFormat::digital), records), 0);
}

TEST(SavedBoxTest, InsertionTargets)
{
    const QList<SavedBox> boxes = { box(1, u"First"_s), box(2, u"Empty"_s), box(3, u"Second"_s), box(4, u"CDs"_s) };
    const QList<RecordItem> records = {
        boxed(1, u"A"_s, u"First"_s),
        boxed(2, u"C"_s, u"First"_s),
        boxed(3, u"E"_s, u"Second"_s),
        boxed(4, u"G"_s, u"Second"_s),
        boxed(5, u"D"_s, u"CDs"_s, MediaFormat::cd),
    };
    // D falls between C in First and E in Second, so both boxes are offered. The empty box is left
    // out, and so is the CD box, though its own title is also D.
    EXPECT_EQ(
        SavedBox::insertionTargets(boxed(9, u"D"_s, QString()), boxes, records), (QList<QUuid> { uuid(1), uuid(3) }));
    // B falls between A and C, which are both in First. Second is not offered, although B would
    // sort ahead of its E.
    EXPECT_EQ(SavedBox::insertionTargets(boxed(9, u"B"_s, QString()), boxes, records), (QList<QUuid> { uuid(1) }));
    EXPECT_TRUE(
        SavedBox::insertionTargets(boxed(9, u"D"_s, QString(), MediaFormat::digital), boxes, records).isEmpty());
}

TEST(SavedBoxTest, MobileLinkAndCapacityText)
{
    SavedBox named = box(1, u"Box 1/A-\u00E9"_s);
    // Everything but letters and digits is escaped here, even the hyphen, which common URL
    // encoders leave alone. The accented letter becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_TRUE(named.mobileURL().endsWith(u"/#location=Box%201%2FA%2D%C3%A9"_s));
    EXPECT_TRUE(named.mobileURL().startsWith(u"https://"_s));

    struct Case {
        QString text;
        std::optional<qint64> value;
    };
    // Outer spaces and leading zeros are accepted, so "007" gives 7. Signs, decimal points,
    // exponents and full-width digits are refused, and a number too long for 64 bits gives no
    // value instead of wrapping round.
    const Case cases[] = {
        { u" 12 "_s, 12 },
        { u"007"_s, 7 },
        { u"500"_s, 500 },
        { u"501"_s, std::nullopt },
        { u"0"_s, std::nullopt },
        { u"+5"_s, std::nullopt },
        { u"5.0"_s, std::nullopt },
        { u"1e2"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"\uFF11\uFF12"_s, std::nullopt },
        { u"99999999999999999999999"_s, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SavedBoxCapacityEditor::value(c.text), c.value) << c.text.toStdString();
}

TEST(SavedBoxTest, JsonRequiresEveryKey)
{
    SavedBox value = box(1, u"Crate"_s);
    // The ids are deliberately out of numeric order, so the round trip also shows that the kept
    // order survives.
    value.recordIDs = { uuid(3), uuid(2) };
    value.packedIDs = { uuid(2) };
    const QByteArray json = toJson(value);
    EXPECT_EQ(decodeJson<SavedBox>(json).value(), value);
    // The quotes are part of the search text, so just the whole value "Title" is swapped for an
    // unknown sort name.
    const auto badSort = decodeJson<SavedBox>(QByteArray(json).replace("\"Title\"", "\"Name\""));
    ASSERT_FALSE(badSort.ok());
    EXPECT_EQ(badSort.error().kind(), CodingError::Kind::dataCorrupted);
}

// Builds a check that is valid for its status: the address ends in the box name, the start is 100
// and a closed check ends at 200. A running check must have no end.
BoxInventoryCheck check(int id, int boxID, BoxInventoryCheck::Status status)
{
    BoxInventoryCheck result;
    result.id = uuid(id);
    result.boxID = uuid(boxID);
    result.boxName = u"Crate"_s;
    result.address = { u"Crate"_s };
    result.startedAt = Timestamp(100.0);
    result.status = status;
    if (status != BoxInventoryCheck::Status::inProgress)
        result.endedAt = Timestamp(200.0);
    return result;
}

TEST(StorageLayoutTest, AddressesAndChecks)
{
    const QList<SavedBox> boxes = { box(1, u"Crate"_s) };
    // Two UTF-16 units that a reader sees as one character, used to show how level length is
    // counted.
    const QString combining = u"e\u0301"_s;
    struct Case {
        const char *name;
        StorageLayout layout;
        bool valid;
    };
    const QStringList eight(8, u"Level"_s);
    // With 79 more letters the combining text has 81 units but 80 visible characters, and passes;
    // 81 plain letters fail. A path has at most eight levels. A closed check may outlive its box
    // as history, while a running one needs the box to exist.
    const Case cases[] = {
        { "empty", {}, true },
        { "8 levels", { { BoxAddress(uuid(1), eight) }, {} }, true },
        { "9 levels", { { BoxAddress(uuid(1), eight + QStringList { u"Ninth"_s }) }, {} }, false },
        { "80 characters with a combining accent", { { BoxAddress(uuid(1), { combining + QString(79, u'x') }) }, {} },
            true },
        { "81 characters", { { BoxAddress(uuid(1), { QString(81, u'x') }) }, {} }, false },
        { "leading space", { { BoxAddress(uuid(1), { u" Attic"_s }) }, {} }, false },
        { "trailing line break", { { BoxAddress(uuid(1), { u"Attic\n"_s }) }, {} }, false },
        { "tab inside", { { BoxAddress(uuid(1), { u"At\ttic"_s }) }, {} }, false },
        { "empty level", { { BoxAddress(uuid(1), { QString() }) }, {} }, false },
        { "same id twice", { { BoxAddress(uuid(1), { u"A"_s }), BoxAddress(uuid(1), { u"B"_s }) }, {} }, false },
        { "unknown box", { { BoxAddress(uuid(2), { u"A"_s }) }, {} }, false },
        { "one running and closed checks",
            { {},
                { check(10, 1, BoxInventoryCheck::Status::inProgress),
                    check(11, 1, BoxInventoryCheck::Status::completed),
                    check(12, 1, BoxInventoryCheck::Status::cancelled) } },
            true },
        { "two running checks",
            { {},
                { check(10, 1, BoxInventoryCheck::Status::inProgress),
                    check(11, 1, BoxInventoryCheck::Status::inProgress) } },
            false },
        { "closed check of a deleted box", { {}, { check(10, 2, BoxInventoryCheck::Status::completed) } }, true },
        { "running check of a deleted box", { {}, { check(10, 2, BoxInventoryCheck::Status::inProgress) } }, false },
    };
    for (const Case &c : cases) {
        // Validation returns the error, so an empty result means the layout is valid.
        const auto error = c.layout.validate(boxes);
        EXPECT_EQ(!error.has_value(), c.valid) << c.name;
        if (error) {
            EXPECT_EQ(*error, StorageLayoutError::invalid) << c.name;
        }
    }
}

TEST(StorageLayoutTest, Position)
{
    const QList<SavedBox> boxes = { box(1, u"Crate"_s) };
    const StorageLayout layout { { BoxAddress(uuid(1), { u"Attic"_s }) }, {} };
    const QList<RecordItem> records = { boxed(1, u"A"_s, u"Crate"_s), boxed(2, u"B"_s, u"Crate"_s),
        boxed(3, u"C"_s, u"Crate"_s, MediaFormat::digital), boxed(4, u"D"_s, u"Shelf"_s) };
    // The box name is appended to its address, and slots count from 1, so the first copy is at
    // Attic, Crate, slot 1.
    EXPECT_EQ(layout.position(records[0], boxes, records), (StorageLayout::Position { { u"Attic"_s, u"Crate"_s }, 1 }));
    EXPECT_EQ(layout.position(records[1], boxes, records)->slot, 2);
    // A digital copy has no physical slot, even when its location names the box.
    EXPECT_FALSE(layout.position(records[2], boxes, records));
    // No saved box is called Shelf, so there is no address to build a position from.
    EXPECT_FALSE(layout.position(records[3], boxes, records));
}

TEST(BoxInventoryCheckTest, NormalizedScan)
{
    struct Case {
        QString text;
        std::optional<QString> digits;
    };
    // Whitespace is dropped at the ends and between digits, but a hyphen is not. Lengths 8 and 13
    // pass, while 9, 11 and 15 fail, and full-width digits do not count as digits.
    const Case cases[] = {
        { u"4006381333931"_s, u"4006381333931"_s },
        { u" 4006381333931\n"_s, u"4006381333931"_s },
        { u"4 006381 333931"_s, u"4006381333931"_s },
        { u"4006381-333931"_s, std::nullopt },
        { u"40063813339a1"_s, std::nullopt },
        { u"\uFF14006381333931"_s, std::nullopt },
        { u"12345678"_s, u"12345678"_s },
        { u"123456789"_s, std::nullopt },
        { u"12345678901"_s, std::nullopt },
        { u"123456789012345"_s, std::nullopt },
        { u"   "_s, std::nullopt },
    };
    for (const Case &c : cases) {
        const auto scanned = BoxInventoryCheck::normalizedScan(c.text);
        EXPECT_EQ(scanned.ok() ? std::optional<QString>(scanned.value()) : std::nullopt, c.digits)
            << c.text.toStdString();
        if (!scanned) {
            EXPECT_EQ(scanned.error(), StorageLayoutError::invalidBarcode);
        }
    }
}

TEST(BoxInventoryCheckTest, ValidationAndJson)
{
    const InventoryCopy copy { uuid(1), u"Artist"_s, u"Title"_s, MediaFormat::vinyl, u"012345678905"_s, u"Crate"_s };
    // An empty barcode stands for a copy ticked by hand, and an empty copy for a scan that matched
    // nothing.
    const auto observation = [&](int id, double date, const QString &barcode, std::optional<InventoryCopy> seen) {
        return BoxObservation { uuid(id), Timestamp(date), barcode, seen };
    };
    struct Case {
        const char *name;
        std::function<void(BoxInventoryCheck &)> change;
        bool valid;
    };
    // A 12-digit code equals the 13-digit scan with one more leading zero, so that row passes.
    // Observations must lie between the start at 100 and the end at 200, which is why 50 and 250
    // fail. A scan without a copy is allowed, but a manual observation needs one.
    const Case cases[] = {
        { "plain", [](BoxInventoryCheck &) {}, true },
        { "13-digit scan of a 12-digit copy",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 150, u"0012345678905"_s, copy) }; }, true },
        { "scan not matching the copy",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 150, u"12345678"_s, copy) }; }, false },
        { "unnormalized scan",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 150, u" 12345678"_s, std::nullopt) }; },
            false },
        { "manual without copy",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 150, QString(), std::nullopt) }; }, false },
        { "copy observed twice",
            [&](BoxInventoryCheck &c) {
                // The observations differ in id and time, so the row fails on the repeated copy
                // alone.
                c.observations = { observation(20, 150, QString(), copy), observation(21, 160, QString(), copy) };
            },
            false },
        { "observation before the start",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 50, QString(), copy) }; }, false },
        { "ended before the last observation",
            [&](BoxInventoryCheck &c) { c.observations = { observation(20, 250, QString(), copy) }; }, false },
        { "in progress with an end", [](BoxInventoryCheck &c) { c.status = BoxInventoryCheck::Status::inProgress; },
            false },
        { "address not ending in the name", [](BoxInventoryCheck &c) { c.address = { u"Other"_s }; }, false },
        { "digital expected copy",
            [&](BoxInventoryCheck &c) {
                InventoryCopy digital = copy;
                digital.format = MediaFormat::digital;
                c.expected = { digital };
            },
            false },
        { "started at infinity", [](BoxInventoryCheck &c) { c.startedAt = Timestamp(INFINITY); }, false },
    };
    for (const Case &c : cases) {
        // A completed check running from 100 to 200 with one expected copy is valid before the
        // change, as the plain row proves.
        BoxInventoryCheck value = check(10, 1, BoxInventoryCheck::Status::completed);
        value.expected = { copy };
        c.change(value);
        EXPECT_EQ(!value.validate().has_value(), c.valid) << c.name;
    }

    BoxInventoryCheck running = check(10, 1, BoxInventoryCheck::Status::inProgress);
    running.observations = { observation(20, 150, u"12345678"_s, std::nullopt) };
    const QByteArray json = toJson(running);
    // Empty optional values are left out of the JSON, and decoding must turn the missing keys back
    // into empty values.
    EXPECT_FALSE(json.contains("endedAt"));
    EXPECT_FALSE(json.contains("\"copy\""));
    EXPECT_EQ(decodeJson<BoxInventoryCheck>(json).value(), running);
    EXPECT_FALSE(decodeJson<BoxInventoryCheck>(QByteArray(json).replace("inProgress", "paused")).ok());
}

} // namespace
