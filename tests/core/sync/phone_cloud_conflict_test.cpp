/*
 * Tests the parts a phone and cloud conflict is made of, apart from the merge itself. Choice texts
 * must survive the way to an enum value and back, states must compare by their contents, and group
 * ids must come out the same for the same members. The last two tests build sample loans, boxes,
 * checks and batches and compare the text shown for one side, mostly where a value is absent.
 */
#include "core/sync/conflict_side_text.h"
#include "core/sync/phone_cloud_conflict.h"

#include "review_samples.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

TEST(PhoneCloudChoice, OnlyTheThreeExactTextsAreChoices)
{
    const struct {
        QString text;
        std::optional<PhoneCloudChoice> choice;
    } cases[] = {
        { u"local"_s, PhoneCloudChoice::local },
        { u"remote"_s, PhoneCloudChoice::remote },
        { u"both"_s, PhoneCloudChoice::both },
        { u"Local"_s, std::nullopt },
        { u"Both"_s, std::nullopt },
        { QString(), std::nullopt },
        { u"neither"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(phoneCloudChoiceFromString(c.text), c.choice) << qPrintable(c.text);
        // Only a recognised text has a value to turn back; dereferencing the empty optional would
        // be undefined.
        if (c.choice)
            EXPECT_EQ(toString(*c.choice), c.text);
    }
}

TEST(PhoneCloudConflict, StatesDifferInAnyFieldOfTheirParts)
{
    EXPECT_EQ(CopyState(), CopyState());
    RecordLoan noted = Review::loan(31, 1);
    noted.notes = u"scratched"_s;
    // The copy and the loan id are equal here and only the loan's notes differ, so the comparison
    // has to look inside the list's elements.
    EXPECT_NE((CopyState { copy(1), std::nullopt, { Review::loan(31, 1) } }),
        (CopyState { copy(1), std::nullopt, { noted } }));
    EXPECT_EQ(BoxState(), BoxState());
    const SavedBox box = Review::box(50, u"Crate"_s);
    const BoxInventoryCheck running = Review::check(80, box, documentOf({ copy(1) }));
    BoxInventoryCheck cancelled = running;
    cancelled.status = BoxInventoryCheck::Status::cancelled;
    EXPECT_NE((BoxState { box, std::nullopt, { running } }), (BoxState { box, std::nullopt, { cancelled } }));
}

TEST(PhoneCloudConflict, BothIsOfferedOnlyOnceSet)
{
    PhoneCloudConflict conflict { u"copy:X"_s, u"Title"_s, u"Field"_s, u"b"_s, u"l"_s, u"r"_s, std::nullopt,
        std::nullopt, std::nullopt };
    EXPECT_FALSE(conflict.offersBoth());
    conflict.both = u"Keep both"_s;
    EXPECT_TRUE(conflict.offersBoth());
}

TEST(PhoneCloudConflictId, UpperCaseIdsAndDigestsOfSortedMembers)
{
    const QUuid lower = QUuid::fromString(u"{0a1b2c3d-0000-4000-8000-00000000abcd}"_s);
    EXPECT_EQ(
        PhoneCloudConflictId::of(PhoneCloudConflictId::copy, lower), u"copy:0A1B2C3D-0000-4000-8000-00000000ABCD"_s);
    // Both sets hold the same three ids but are filled in a different order. A QSet has no defined
    // iteration order, so the digest must sort the ids itself, or equal groups could get different
    // conflict ids.
    const QSet<QUuid> forward { uuid(2), lower, uuid(1) };
    QSet<QUuid> backward;
    for (const QUuid &id : { uuid(1), lower, uuid(2) })
        backward.insert(id);
    // The hashed text is the ids in ascending order with a comma between them and none at the end,
    // and the digest is its SHA-256 in hex.
    const QString joined
        = Text::uuidString(uuid(1)) + u',' + Text::uuidString(uuid(2)) + u',' + Text::uuidString(lower);
    const QString expected
        = QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(PhoneCloudConflictId::groupDigest(forward), expected);
    EXPECT_EQ(PhoneCloudConflictId::ofGroup(PhoneCloudConflictId::boxNames, backward), u"box-names:"_s + expected);
}

TEST(ConflictSideText, AbsentValuesHaveTheirWords)
{
    const LibraryDocument empty;
    // Labels drawn from three empty libraries know no copy or box, so the lookups below have to
    // take their fallback words.
    const CopyLabels none(empty, empty, empty);
    // A loan without due date, not returned.
    const QString loan = ConflictSideText::describeLoan(Review::loan(31, 1));
    EXPECT_TRUE(loan.contains(u"\nDue: Not set\n"_s)) << qPrintable(loan);
    EXPECT_TRUE(loan.contains(u"\nReturned: Not returned\n"_s)) << qPrintable(loan);
    // A copy deleted in one version, without loans there.
    EXPECT_EQ(ConflictSideText::copyState(CopyState()), u"Copy removed"_s);
    // A box gone with its address.
    EXPECT_EQ(ConflictSideText::boxState(BoxState(), none), u"Box removed\n\nAddress: Not set"_s);
    // A copy-group block for a copy the version lacks, and a copy without a label.
    EXPECT_EQ(ConflictSideText::copyGroup({}, { uuid(7) }, none),
        u"Copies are not removed by this choice.\n\nCopy ["_s + Review::id(7)
            + u"]\nLocation: Not present in this version\nDiscogs copy link: Not linked"_s);
    // A saved order naming a copy without a label.
    const QString box = ConflictSideText::describeBox(Review::box(50, u"Crate"_s, { uuid(7) }), none);
    EXPECT_TRUE(box.endsWith(u"\nSaved copy order:\n1. Unavailable copy ["_s + Review::id(7) + u"]"_s))
        << qPrintable(box);
    // Without a saved order the heading stays, followed by nothing.
    EXPECT_TRUE(ConflictSideText::describeBox(Review::box(51, u"Empty"_s), none).endsWith(u"\nSaved copy order:\n"_s));
    // A smart collection without a storage filter.
    EXPECT_TRUE(ConflictSideText::describeSmart(Review::smart(20, u"Jazz"_s)).contains(u"\nStorage: All\n"_s));
    // A batch not archived, with an entry whose history is empty.
    CollectionBatch batch = Review::batch(40, u"Fair"_s);
    CollectionBatchEntry entry;
    entry.artist = u"Artist"_s;
    entry.title = u"Album"_s;
    batch.entries = { entry };
    const QString batchText = ConflictSideText::batch(batch);
    EXPECT_TRUE(batchText.contains(u"\nArchived: No\n"_s)) << qPrintable(batchText);
    EXPECT_TRUE(batchText.endsWith(u"\nArtist: Album - removed\n"_s)) << qPrintable(batchText);
}

TEST(ConflictSideText, AnUnidentifiedObservationIsAnUnregisteredCopy)
{
    const LibraryDocument document = documentOf({ copy(1) });
    BoxInventoryCheck check = Review::check(80, Review::box(50, u"Crate"_s), document);
    // The observation carries a barcode but names no copy, so the text cannot take a title from
    // the document, although the box check was built from one holding copy 1.
    BoxObservation seen;
    seen.id = uuid(81);
    seen.date = Timestamp(700200100);
    seen.barcode = u"0123456789012"_s;
    check.observations = { seen };
    const QString text = ConflictSideText::describeCheck(check);
    EXPECT_TRUE(text.contains(u": Unregistered copy\nBarcode: 0123456789012"_s)) << qPrintable(text);
    // The status appears as the bare enum word, while a missing end time is spelled out.
    EXPECT_TRUE(text.contains(u"\nStatus: inProgress\n"_s));
    EXPECT_TRUE(text.contains(u"\nEnded: Not ended\n"_s));
}
