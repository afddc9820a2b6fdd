/*
 * Checks the life of one entry in a bulk price run, from the snapshot of a copy to the saved
 * value. An entry starts with a status taken from the copy's value and identifiers, receive puts a
 * validated price into its preview, and applying writes that preview to the copy if it still
 * matches the snapshot. The price rules are tested alone through validate, and again through
 * receive and applying. Matching a release among lookup candidates and the JSON form have tests of
 * their own. Times are given relative to one fixed check date, so no result depends on the real
 * clock.
 */
#include "core/judgement/bulk_value_entry.h"

#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Serves both as the time the price was checked and, in most calls, as the current time; the
// limits below are offsets from it.
const Timestamp checkDate = Timestamp::fromUnixSeconds(1'800'000'000);

Decimal amount(const char *text)
{
    // The parsed result is dereferenced without a check, so the text has to be a valid number.
    return *Decimal::fromString(QString::fromLatin1(text));
}

// A price that passes validation for EUR at checkDate. It has a median but no low or high, which
// the cases about amounts rely on.
PriceRange discogsPrice(const char *median = "12.50", const QString &currency = u"EUR"_s)
{
    PriceRange price;
    price.currency = currency;
    price.median = amount(median);
    price.source = LookupSource::discogs;
    price.checkedAt = checkDate;
    return price;
}

// A value with a currency but neither amounts nor a source, so it does not count as recorded and
// leaves the entry open to a lookup.
PriceRange euroValue()
{
    PriceRange value;
    value.currency = u"EUR"_s;
    return value;
}

// Builds a copy with a barcode and no Discogs release id, so an entry made from it accepts any
// valid release. The id is random, so two calls give different copies even with equal texts.
RecordItem copyWith(const PriceRange &value = euroValue())
{
    RecordItem copy;
    copy.setId(QUuid::createUuid());
    copy.setArtist(u"Nina Simone"_s);
    copy.setTitle(u"Pastel Blues"_s);
    copy.setFormat(MediaFormat::vinyl);
    copy.setBarcodeOriginal(u"4006381333931"_s);
    copy.setBarcodeNormalized(u"4006381333931"_s);
    copy.setCountry(u"US"_s);
    copy.setReleaseYear(1965);
    copy.setCatalogNumber(u"ABC-123; XYZ 9"_s);
    copy.setValue(value);
    copy.setNotes(u"Bought in Paris"_s);
    copy.setLocation(u"Shelf 3"_s);
    return copy;
}

TEST(BulkValueEntry, SnapshotKeepsOnlyTheEditionAndValueMembers)
{
    const RecordItem copy = copyWith();
    // The entry takes over what identifies the edition plus the value and leaves notes and
    // location behind. isCurrent compares just this part, so an edited note does not make the
    // entry stale, while a new title or value does.
    const BulkValueEntry entry(copy);
    EXPECT_EQ(entry.id(), copy.id());
    EXPECT_EQ(entry.record.title(), copy.title());
    EXPECT_EQ(entry.record.catalogNumber(), copy.catalogNumber());
    EXPECT_TRUE(entry.record.notes().isEmpty());
    EXPECT_TRUE(entry.record.location().isEmpty());
    EXPECT_TRUE(entry.selected);
    EXPECT_TRUE(entry.isCurrent(copy));
    RecordItem noted = copy;
    noted.setNotes(u"Signed"_s);
    EXPECT_TRUE(entry.isCurrent(noted)) << "a note is no edition change";
    RecordItem retitled = copy;
    retitled.setTitle(u"Pastel Blues (Mono)"_s);
    EXPECT_FALSE(entry.isCurrent(retitled));
    RecordItem revalued = copy;
    revalued.setValue(discogsPrice());
    EXPECT_FALSE(entry.isCurrent(revalued));
}

TEST(BulkValueEntry, StatusOfANewEntryFollowsTheValueAndIdentifiers)
{
    struct Case {
        const char *name;
        std::optional<LookupSource> source;
        bool amounts;
        std::optional<qint64> release;
        QString barcode;
        BulkValueEntry::Status expected;
    };
    // A manual source protects the value even without amounts, and amounts protect it unless they
    // came from Discogs. Release 0 counts as no release. A barcode of one space still counts as an
    // identifier, because it is not trimmed here.
    const QList<Case> cases = {
        {"manual without amounts", LookupSource::manual, false, 5, u"1"_s, BulkValueEntry::Status::protectedValue},
        {"amounts without source", std::nullopt, true, 5, u"1"_s, BulkValueEntry::Status::protectedValue},
        {"MusicBrainz amounts", LookupSource::musicBrainz, true, 5, u"1"_s, BulkValueEntry::Status::protectedValue},
        {"Discogs amounts", LookupSource::discogs, true, 5, {}, BulkValueEntry::Status::pending},
        {"release 0, no barcode", std::nullopt, false, 0, {}, BulkValueEntry::Status::noIdentifier},
        {"release 0, a space as barcode", std::nullopt, false, 0, u" "_s, BulkValueEntry::Status::pending},
    };
    for (const Case &c : cases) {
        PriceRange value = euroValue();
        value.source = c.source;
        if (c.amounts)
            value.median = amount("3");
        RecordItem copy = copyWith(value);
        copy.setDiscogsReleaseID(c.release);
        // Clears the normalized barcode that copyWith sets, so the original one alone decides
        // whether there is an identifier.
        copy.setBarcodeNormalized({});
        copy.setBarcodeOriginal(c.barcode);
        EXPECT_EQ(BulkValueEntry(copy).status, c.expected) << c.name;
    }
    PriceRange manual = euroValue();
    manual.source = LookupSource::manual;
    EXPECT_EQ(BulkValueEntry(copyWith(manual)).message, u"Your recorded value will not be replaced."_s);
}

TEST(BulkValueEntry, PriceChecksRefuseAtTheFirstBrokenRule)
{
    // Each change breaks or stretches one rule of a price that is otherwise valid, so a wrong
    // verdict points to that rule.
    struct Case {
        const char *name;
        std::function<void(PriceRange &)> change;
        QString expected;
        bool accepted;
    };
    // A price may be dated up to 300 seconds ahead of the clock: 300 passes and 301 does not.
    // There is no limit on age, as the row 1e8 seconds back shows, but a date before 1970 is
    // refused. Currency codes compare by case, and XQQ is refused even though it equals the
    // expected code. Zero is a valid amount.
    const QList<Case> cases = {
        {"all amounts absent", [](PriceRange &p) { p.median.reset(); }, u"EUR"_s, false},
        {"negative amount", [](PriceRange &p) { p.low = amount("-1"); }, u"EUR"_s, false},
        {"not a number", [](PriceRange &p) { p.high = Decimal::nan(); }, u"EUR"_s, false},
        {"MusicBrainz source", [](PriceRange &p) { p.source = LookupSource::musicBrainz; }, u"EUR"_s, false},
        {"eur against EUR", [](PriceRange &p) { p.currency = u"eur"_s; }, u"EUR"_s, false},
        {"unlisted code", [](PriceRange &p) { p.currency = u"XQQ"_s; }, u"XQQ"_s, false},
        {"no checkedAt", [](PriceRange &p) { p.checkedAt.reset(); }, u"EUR"_s, false},
        {"checked in 1969", [](PriceRange &p) { p.checkedAt = Timestamp::fromUnixSeconds(-86400); }, u"EUR"_s, false},
        {"301 s ahead", [](PriceRange &p) { p.checkedAt = checkDate.addingSeconds(301); }, u"EUR"_s, false},
        {"zero amounts", [](PriceRange &p) { p.median = amount("0"); p.low = amount("0"); }, u"EUR"_s, true},
        {"exactly 300 s ahead", [](PriceRange &p) { p.checkedAt = checkDate.addingSeconds(300); }, u"EUR"_s, true},
        {"years back", [](PriceRange &p) { p.checkedAt = checkDate.addingSeconds(-1e8); }, u"EUR"_s, true},
    };
    for (const Case &c : cases) {
        PriceRange price = discogsPrice();
        c.change(price);
        const auto refused = BulkValueEntry::validate(price, c.expected, checkDate);
        // validate returns an error or nothing, so an empty result means the price was accepted.
        EXPECT_EQ(!refused, c.accepted) << c.name;
        if (refused) {
            EXPECT_EQ(*refused, BulkValueError::invalidResult) << c.name;
        }
    }
}

TEST(BulkValueEntry, ReceivingRecordsTheAttemptEvenWhenRefused)
{
    BulkValueEntry entry(copyWith());
    // Release 0 is not a valid id, so the answer is refused. The attempt time is still recorded,
    // while status and preview stay as they were and the entry can be tried again.
    EXPECT_EQ(entry.receive(BulkValueResult::found(0, discogsPrice()), checkDate), BulkValueError::invalidResult);
    EXPECT_EQ(entry.attemptedAt, checkDate);
    EXPECT_EQ(entry.status, BulkValueEntry::Status::pending);
    EXPECT_FALSE(entry.preview);

    RecordItem linked = copyWith();
    // The copy is already tied to release 7, so a price for release 5 belongs to another edition
    // and is refused.
    linked.setDiscogsReleaseID(7);
    BulkValueEntry linkedEntry(linked);
    EXPECT_EQ(linkedEntry.receive(BulkValueResult::found(5, discogsPrice()), checkDate),
              BulkValueError::invalidResult);
    // The same entry that was refused above now accepts a valid answer, which shows that a refusal
    // is not final.
    EXPECT_EQ(entry.receive(BulkValueResult::found(5, discogsPrice()), checkDate), std::nullopt);
    EXPECT_EQ(entry.status, BulkValueEntry::Status::ready);
    EXPECT_EQ(entry.releaseID, 5);
    EXPECT_EQ(entry.preview, discogsPrice());
    EXPECT_EQ(entry.message, u"Ready for review. Your recorded value has not changed."_s);
    EXPECT_EQ(entry.sourceURL(QUrl(u"https://www.discogs.com"_s)), QUrl(u"https://www.discogs.com/release/5"_s));

    BulkValueEntry ambiguous(copyWith());
    // An ambiguous answer names no release, so there is nothing to build a source link from.
    ambiguous.receive(BulkValueResult::ambiguous(), checkDate);
    EXPECT_EQ(BulkValueEntry::toString(ambiguous.status), u"Edition choice needed"_s);
    EXPECT_FALSE(ambiguous.sourceURL(QUrl(u"https://www.discogs.com"_s)));
}

// Takes one ready entry through saving, saving again and the refusals. The last call sets the
// clock 400 seconds before the price's check date, which is past the 300 seconds allowed, so the
// price is validated again at saving and not just on arrival.
TEST(BulkValueEntry, ApplyingSavesOnlyOnTheUnchangedCopyAndTwiceIsHarmless)
{
    const RecordItem copy = copyWith();
    BulkValueEntry entry(copy);
    ASSERT_EQ(entry.receive(BulkValueResult::found(5, discogsPrice()), checkDate), std::nullopt);
    const Timestamp later = checkDate.addingSeconds(60);

    const auto saved = entry.applying(copy, later);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value().value(), discogsPrice());
    EXPECT_EQ(saved.value().discogsReleaseID(), 5);
    EXPECT_EQ(saved.value().updatedAt(), later);
    EXPECT_EQ(saved.value().notes(), copy.notes()) << "members outside the snapshot stay";

    // The saved copy no longer equals the snapshot, but it already holds the previewed price and
    // release. It therefore comes back as it was instead of being refused as changed.
    const auto again = entry.applying(saved.value(), later.addingSeconds(5));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), saved.value());

    RecordItem retitled = copy;
    retitled.setTitle(u"Other"_s);
    EXPECT_EQ(entry.applying(retitled, later).error(), BulkValueError::changed);
    BulkValueEntry unselected = entry;
    unselected.selected = false;
    // An entry the user has deselected is refused with the same error as an edited copy, even
    // though this copy is unchanged.
    EXPECT_EQ(unselected.applying(copy, later).error(), BulkValueError::changed);
    // A fetched value dated ahead of the clock stays refused when saving.
    EXPECT_EQ(entry.applying(copy, checkDate.addingSeconds(-400)).error(), BulkValueError::invalidResult);
}

TEST(BulkValueEntry, MatchingReleaseFollowsTheWorkedExamples)
{
    const RecordItem copy = copyWith();
    // Barcode, title, artist, format and country agree with the copy, so a case depends on the
    // catalogue number and year it passes in, or on what it changes afterwards.
    const auto candidate = [&](const QString &catalogue, std::optional<qint64> year) {
        return LookupCandidate {.id = u"discogs:42"_s,
                                .source = LookupSource::discogs,
                                .barcode = u"4006381333931"_s,
                                .title = copy.title(),
                                .artist = copy.artist(),
                                .format = MediaFormat::vinyl,
                                .catalogNumber = catalogue,
                                .country = u"US"_s,
                                .releaseYear = year,
                                .discogsReleaseID = 42};
    };
    struct Case {
        const char *name;
        RecordItem copy;
        LookupCandidate candidate;
        std::optional<qint64> expected;
    };
    RecordItem noCatalogue = copy;
    noCatalogue.setCatalogNumber({});
    RecordItem otherCountry = noCatalogue;
    otherCountry.setCountry(u"GB"_s);
    LookupCandidate otherTitle = candidate({}, 1965);
    otherTitle.title = u"Wild Is the Wind"_s;
    // The copy lists "ABC-123; XYZ 9", and sharing one of these numbers is enough, ignoring case
    // and separators: "abc 123" matches. The year must agree as well. If the copy has a number and
    // the candidate none, there is no match. A copy without a number can still match, provided
    // that title, country and year agree.
    const QList<Case> cases = {
        {"abc 123 shares ABC-123", copy, candidate(u"abc 123"_s, 1965), 42},
        {"another year", copy, candidate(u"abc 123"_s, 1966), std::nullopt},
        {"no catalogue number on the candidate", copy, candidate({}, 1965), std::nullopt},
        {"no catalogue number on the copy", noCatalogue, candidate({}, 1965), 42},
        {"no catalogue, other country", otherCountry, candidate({}, 1965), std::nullopt},
        {"no catalogue, other year", noCatalogue, candidate({}, 1970), std::nullopt},
        {"no catalogue, other title", noCatalogue, otherTitle, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BulkValueEntry::matchingRelease(c.copy, {c.candidate}), c.expected) << c.name;
}

TEST(BulkValueEntry, JsonKeepsEveryFieldAndRefusesUnknownStatus)
{
    BulkValueEntry entry(copyWith());
    entry.receive(BulkValueResult::found(5, discogsPrice()), checkDate);
    // The keys stay in the order they are written, which the check for a leading "record" key
    // depends on.
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    entry.encode(writer);
    const QByteArray bytes = writer.takeBytes();
    EXPECT_TRUE(bytes.startsWith(R"({"record":)")) << bytes.constData();
    const auto decoded = decodeJson<BulkValueEntry>(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), entry);
    QByteArray broken = bytes;
    // Status texts are read by exact case, so "ready" is unknown and the whole entry is refused.
    // If the writer used another text, the replacement would find nothing and the check below
    // would fail.
    broken.replace(R"("status":"Ready")", R"("status":"ready")");
    EXPECT_FALSE(decodeJson<BulkValueEntry>(broken).ok());
}

} // namespace
} // namespace sleevebox
