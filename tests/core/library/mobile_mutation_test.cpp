/*
 * Checks the life of an action sent by the phone: hashing the data it was based on, encoding and
 * decoding it, validating it and applying it to a library document. Small builders produce a valid
 * action of a given kind from fixed ids and a fixed clock, and the tests then vary one detail.
 * Applying takes a document and returns a new one together with a receipt; feeding that document
 * back in is how the tests reach repeats, reused ids and the receipt limit. The last test runs a
 * mixed series both one by one and as a batch, and expects the same document and outcomes.
 */
#include "library_samples.h"

#include "core/library/mobile_mutation.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Has the form of a hash, which is enough for validation. Tests that apply an action to a copy use
// the copy's real fingerprint instead.
const QString hashA = QString(64, u'a');
// 2026-01-01T00:00:00Z
const Timestamp now = Timestamp::fromUnixSeconds(1767225600.0);
// The same instant as now, in milliseconds. The two must change together, because validation
// compares an action's createdAtMs with now.
const qint64 nowMs = 1767225600000;

// Grapheme counts must not depend on the machine.
class MobileActionTest : public ::testing::Test {
protected:
    // The default locale is shared by the whole process, so TearDown has to put the old one back
    // for the tests that follow.
    void SetUp() override { QLocale::setDefault(QLocale(u"en_US"_s)); }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    // A default-constructed QLocale takes the current default. The member is built with the
    // fixture, before SetUp runs, so it holds the locale to restore.
    QLocale m_previous;
};

// Leaves the payload empty. The caller must fill in the one that belongs to the kind before the
// action is validated or applied.
MobileMutation action(MobileMutationKind kind, int n = 100)
{
    MobileMutation mutation;
    mutation.id = uuid(n);
    mutation.createdAtMs = nowMs;
    mutation.kind = kind;
    return mutation;
}

MobileMutation wantAction(const QString &title = u"Kind of Blue"_s, int n = 100)
{
    MobileMutation mutation = action(MobileMutationKind::want, n);
    mutation.want
        = MobileMutation::Want { u"Miles Davis"_s, title, MediaFormat::vinyl, QString(), QString(), QString() };
    return mutation;
}

MobileMutation listenAction(const RecordItem &copy, int n = 100)
{
    MobileMutation mutation = action(MobileMutationKind::listen, n);
    // The fingerprint covers the edition and not the owner's own fields, so the action still fits
    // after the copy's location or notes change.
    mutation.listen = MobileMutation::Listen { copy.id(), *MobileMutation::editionFingerprint(copy), u"loud"_s, 4 };
    return mutation;
}

WantedRelease wanted(int n)
{
    // Depends on nothing but n, so two calls with the same number give equal entries with equal
    // fingerprints.
    return WantedRelease { uuid(n), record(n, u"Wanted"_s), QString(), std::nullopt, u"USD"_s, QString(),
        Timestamp(5.0) };
}

MobileMutation purchaseAction(const WantedRelease &entry, std::optional<QString> amount = u"12,50"_s, int n = 100)
{
    MobileMutation mutation = action(MobileMutationKind::purchase, n);
    // This hash is taken from the wanted entry itself, notes included, so editing the entry
    // afterwards makes the purchase out of date. The default amount has a decimal comma on
    // purpose: it must arrive as 12.5.
    mutation.purchase = MobileMutation::Purchase { entry.id, MobileMutation::fingerprint(entry).value(), u"Shelf 2"_s,
        std::move(amount), u"USD"_s };
    return mutation;
}

LibraryDocument library(const QList<RecordItem> &records, const QList<WantedRelease> &wantlist = {})
{
    // A new library brings the current format version; a test that needs an older one sets it
    // afterwards.
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    document.setWantlist(wantlist);
    return document;
}

MobileMutation::Applied apply(const MobileMutation &mutation, const LibraryDocument &document,
    const QUuid &device = uuid(900), Timestamp at = now)
{
    // No photo bytes and no preparer are passed, so photo actions have to call applying()
    // directly.
    auto applied = mutation.applying(document, device, std::nullopt, {}, at);
    // An EXPECT, because gtest's ASSERT macros need a function returning void. The streamed
    // message is built on failure alone, so error() is not called on a success.
    EXPECT_TRUE(applied) << errorMessage(applied.error()).toStdString();
    return applied ? applied.value() : MobileMutation::Applied {};
}

MobileMutationError failure(const Result<MobileMutation::Applied, MobileApplyError> &result)
{
    if (result)
        return MobileMutationError::saveFailed; // not raised by applying: marks "no failure"
    // The error is a variant. Some other alternative than MobileMutationError also ends as
    // saveFailed, so a test that expects a particular refusal fails then too.
    const auto *error = std::get_if<MobileMutationError>(&result.error());
    return error ? *error : MobileMutationError::saveFailed;
}

// --- Digests -------------------------------------------------------------------

TEST(MobileMutationDigestTest, EditionFingerprintCoversTheTwelveTextsOnly)
{
    const RecordItem copy = record(1);
    const QString print = *MobileMutation::editionFingerprint(copy);
    EXPECT_EQ(print.size(), 64);
    EXPECT_TRUE(MobileMutation::validHash(print));
    EXPECT_NE(MobileMutation::editionFingerprint(record(2)), print) << "the copy's own id is the first text";

    // These fields belong to the owner's copy and not to the edition. Were one of them hashed, a
    // change made on the computer would turn away phone actions that do not conflict with it.
    const std::function<void(RecordItem &)> personal[] = {
        [](RecordItem &r) { r.setCondition(MediaCondition::mint); },
        [](RecordItem &r) { r.setLocation(u"Box"_s); },
        [](RecordItem &r) { r.setTags({ u"jazz"_s }); },
        [](RecordItem &r) { r.setNotes(u"n"_s); },
        [](RecordItem &r) { r.setPurchasePrice(Decimal::fromString(u"3")); },
        [](RecordItem &r) { r.setListeningLog({ ListeningEntry(uuid(5), Timestamp(1.0), QString()) }); },
        [](RecordItem &r) { r.setUpdatedAt(Timestamp(99.0)); },
    };
    for (const auto &change : personal) {
        // Starting from the untouched copy each time keeps one change from hiding the effect of
        // another.
        RecordItem changed = copy;
        change(changed);
        EXPECT_EQ(MobileMutation::editionFingerprint(changed), print);
    }
    // Each of these feeds one of the hashed texts. A Discogs id of 0 counts as a value, so it must
    // hash differently from no id.
    const std::function<void(RecordItem &)> edition[] = {
        [](RecordItem &r) { r.setArtist(u"x"_s); },
        [](RecordItem &r) { r.setFormat(MediaFormat::cd); },
        [](RecordItem &r) { r.setBarcodeNormalized(u"1"_s); },
        [](RecordItem &r) { r.setCountry(u"DE"_s); },
        [](RecordItem &r) { r.setReleaseYear(1977); },
        [](RecordItem &r) { r.setDiscogsReleaseID(0); },
    };
    for (const auto &change : edition) {
        RecordItem changed = copy;
        change(changed);
        EXPECT_NE(MobileMutation::editionFingerprint(changed), print);
    }
    RecordItem emptyMusicBrainz = copy;
    emptyMusicBrainz.setMusicBrainzReleaseID(QString());
    EXPECT_EQ(MobileMutation::editionFingerprint(emptyMusicBrainz), print) << "absent and empty id are one text";
}

TEST(MobileMutationDigestTest, CanonicalJsonIsTheHashedText)
{
    // The array the phone hashes: strings only, "/" unescaped, quotation mark escaped.
    RecordItem copy = record(1, u"A/B \"live\""_s);
    copy.setReleaseYear(1977);
    // Twelve strings in fixed order: id, artist, title, format, five empty ones, the year, two
    // empty ones. The year is a string and the format has its capital letter. Moving or retyping
    // one of them would change the digest, and the phone's fingerprints would no longer match.
    const QByteArray json = "[\"00000000-0000-4000-8000-000000000001\",\"Artist\",\"A/B \\\"live\\\"\",\"Vinyl\","
                            "\"\",\"\",\"\",\"\",\"\",\"1977\",\"\",\"\"]";
    EXPECT_EQ(MobileMutation::editionFingerprint(copy), MobileMutation::digest(json));
    // Hashing no bytes pins down both the algorithm and the lower-case hex output.
    EXPECT_EQ(
        MobileMutation::digest(QByteArray()), u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);

    // The first title ends in one code point, two bytes in UTF-8; the second in a plain e plus a
    // combining accent, three bytes. Both look alike, so the differing digests show that no
    // Unicode normalisation takes place.
    RecordItem composed = record(1, u"Caf\u00e9"_s);
    RecordItem decomposed = record(1, u"Cafe\u0301"_s);
    EXPECT_NE(MobileMutation::editionFingerprint(composed), MobileMutation::editionFingerprint(decomposed))
        << "bytes differ, so digests differ";

    // Object keys sorted, bytes as Base64, a non-finite number refused.
    const QMap<QString, QString> map { { u"b"_s, u"/"_s }, { u"a"_s, u"x"_s } };
    EXPECT_EQ(MobileMutation::fingerprint(map).value(), MobileMutation::digest("{\"a\":\"x\",\"b\":\"/\"}"));
    // The two bytes become the Base64 text aGk=, and the hash covers its JSON form with the
    // quotation marks.
    EXPECT_EQ(MobileMutation::fingerprint(QByteArray("hi")).value(), MobileMutation::digest("\"aGk=\""));
    // NaN has no JSON form, so there is nothing to hash and the result is an error.
    EXPECT_FALSE(MobileMutation::fingerprint(std::nan("")));
}

// --- Copy edit -----------------------------------------------------------------

MobileCopyFields fields(const QString &location, const QString &notes = QString())
{
    // The notes stay empty by default, as they are in a copy from record(), so an edit made from
    // these fields does not touch them.
    MobileCopyFields result;
    result.location = location;
    result.notes = notes;
    return result;
}

TEST(MobileCopyEditTest, MergesEachFieldThreeWay)
{
    RecordItem copy = record(1);
    copy.setLocation(u"A"_s);
    // The edit remembers the copy's fields as its base, location A, next to the wanted values,
    // location B. The merge later compares the computer's current value with both.
    const MobileCopyEdit move = *MobileCopyEdit::of(copy, fields(u"B"_s));

    // The phone changed the location and the computer the notes. No field was changed on both
    // sides, so both changes survive.
    RecordItem notesOnComputer = copy;
    notesOnComputer.setNotes(u"computer notes"_s);
    auto merged = move.applying(notesOnComputer);
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->location(), u"B"_s);
    EXPECT_EQ(merged->notes(), u"computer notes"_s);

    // Base A, phone B, computer C: three different values leave no way to choose, so the edit is
    // refused.
    RecordItem movedToC = copy;
    movedToC.setLocation(u"C"_s);
    EXPECT_EQ(move.applying(movedToC).error(), MobileMutationError::changed);
    // The computer already holds B, the value the phone asks for, so this is agreement and not a
    // conflict, although the base was A.
    RecordItem movedToB = copy;
    movedToB.setLocation(u"B"_s);
    EXPECT_EQ(move.applying(movedToB)->location(), u"B"_s);

    // The catalogue number is no field of the edit, but it is part of the edition fingerprint the
    // edit expects.
    RecordItem catalog = copy;
    catalog.setCatalogNumber(u"CS 1"_s);
    EXPECT_EQ(move.applying(catalog).error(), MobileMutationError::changed) << "the edition changed";
    // Another id means the copy is not there, which is reported apart from a changed one.
    EXPECT_EQ(move.applying(record(2)).error(), MobileMutationError::missing);

    MobileCopyEdit unchanged = move;
    // With values equal to the base the phone asks for nothing, so the computer's values win
    // throughout. The tags below would fold into one if the merge tidied fields it has no change
    // for.
    unchanged.values = unchanged.base;
    RecordItem different = copy;
    different.setLocation(u"Z"_s);
    different.setTags({ u" x "_s, u"x"_s });
    different.setNotes(u"n"_s);
    EXPECT_EQ(unchanged.applying(different).value(), different) << "fields the phone left alone stay, untidied";
}

TEST(MobileCopyEditTest, NormalisesChangedTags)
{
    const RecordItem copy = record(1);
    MobileCopyFields values(copy);
    // Trimming gives Jazz, an empty text and jazz. The empty one is dropped, and the last repeats
    // the first apart from case, so the first spelling remains.
    values.tags = { u" Jazz "_s, QString(), u"jazz"_s };
    const auto edited = MobileCopyEdit::of(copy, values)->applying(copy);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->tags(), QStringList { u"Jazz"_s });
    // The merge leaves the update time alone; applying the whole action is what sets it.
    EXPECT_EQ(edited->updatedAt(), copy.updatedAt());
}

TEST(MobileCopyEditTest, LimitsInBytesAndEncodedSize)
{
    struct Case {
        const char *name;
        std::function<void(MobileCopyFields &)> set;
        bool valid;
    };
    // Location, notes and tags are limited in UTF-8 bytes, not characters: 1000 two-byte letters
    // make exactly 2000 bytes and pass, 1001 make 2002 and fail. The encoded size has a limit of
    // its own: 100 tags of 256 bytes hold 25,600 bytes even before quotation marks and commas.
    const Case cases[] = {
        { "2000 ASCII location", [](MobileCopyFields &f) { f.location = QString(2000, u'a'); }, true },
        { "2001 ASCII location", [](MobileCopyFields &f) { f.location = QString(2001, u'a'); }, false },
        { "1000 two-byte location", [](MobileCopyFields &f) { f.location = QString(1000, u'\u00e9'); }, true },
        { "1001 two-byte location", [](MobileCopyFields &f) { f.location = QString(1001, u'\u00e9'); }, false },
        { "16000 notes", [](MobileCopyFields &f) { f.notes = QString(16000, u'a'); }, true },
        { "16001 notes", [](MobileCopyFields &f) { f.notes = QString(16001, u'a'); }, false },
        { "100 tags", [](MobileCopyFields &f) { f.tags = QStringList(100, u"t"_s); }, true },
        { "101 tags", [](MobileCopyFields &f) { f.tags = QStringList(101, u"t"_s); }, false },
        { "257-byte tag", [](MobileCopyFields &f) { f.tags = { QString(257, u'a') }; }, false },
        { "100 tags of 256 bytes: JSON too long",
            [](MobileCopyFields &f) { f.tags = QStringList(100, QString(256, u'a')); }, false },
    };
    for (const Case &c : cases) {
        MobileCopyFields value;
        c.set(value);
        EXPECT_EQ(!value.validate(), c.valid) << c.name;
    }
    MobileCopyEdit edit = *MobileCopyEdit::of(record(1), MobileCopyFields());
    // The edit was made from a real copy, so the letter case of the expected hash is what makes it
    // invalid.
    edit.expected = edit.expected.toUpper();
    EXPECT_EQ(edit.validate(), MobileMutationError::invalid);
}

// --- Record and JSON -----------------------------------------------------------

TEST_F(MobileActionTest, JsonRoundTripsAndLeavesAbsentMembersOut)
{
    MobileMutation listen = listenAction(record(1));
    // Without a rating the member must be missing from the JSON and not written as null, which the
    // list of keys below confirms.
    listen.listen->rating.reset();
    const QByteArray json = listen.toJson();
    const auto decoded = MobileMutation::fromJson(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), listen);
    // A receipt stores the action's fingerprint. If decoding changed it, an action sent again
    // would look like different data under a used id.
    EXPECT_EQ(MobileMutation::fingerprint(decoded.value()).value(), MobileMutation::fingerprint(listen).value());
    auto tree = JsonTree::parse(json);
    const JsonObjectReader root(&tree.value(), 0);
    EXPECT_EQ(root.object("listen").keys(), (QStringList { u"recordID"_s, u"expected"_s, u"notes"_s }));
    EXPECT_EQ(root.keys(), (QStringList { u"version"_s, u"id"_s, u"createdAtMs"_s, u"kind"_s, u"listen"_s }));

    MobileMutation edit = action(MobileMutationKind::edit);
    edit.edit = MobileCopyEdit::of(record(1), fields(u"a/b"_s));
    EXPECT_EQ(MobileMutation::fromJson(edit.toJson()).value(), edit);
    MobileMutation photo = action(MobileMutationKind::photo);
    photo.photo = MobileMutation::Photo { uuid(1), hashA, RecordPhotoCategory::matrix, u"c"_s, hashA, 10 };
    EXPECT_EQ(MobileMutation::fromJson(photo.toJson()).value(), photo);
    // Covers the optional amount: it has to come back as absent, not as an empty text.
    MobileMutation purchase = purchaseAction(wanted(7), std::nullopt);
    EXPECT_EQ(MobileMutation::fromJson(purchase.toJson()).value(), purchase);
}

TEST_F(MobileActionTest, DecodingJudgesShapeOnly)
{
    // An object left open on purpose; the rest in each case adds the remaining members and the
    // closing brace.
    const QByteArray head = R"({"version":1,"id":"aaaaaaaa-0000-4000-8000-00000000000b","createdAtMs":5,)";
    struct Case {
        const char *name;
        QByteArray rest;
        bool decodes;
    };
    // Decoding accepts some actions that validate() would refuse, such as a payload of the wrong
    // kind or an empty expected hash. It fails when a required member is missing, a number is not
    // whole, an id has braces, or a kind or format is misspelt: the format text is Vinyl, so vinyl
    // is unknown.
    const Case cases[] = {
        { "null payload", R"("kind":"purchase","purchase":null})", true },
        { "unknown member", R"("kind":"want","extra":[1,2]})", true },
        { "two payloads of other kinds",
            R"("kind":"want","listen":{"recordID":"aaaaaaaa-0000-4000-8000-00000000000b","expected":"","notes":""},"photo":null})",
            true },
        { "capital kind", R"("kind":"Want"})", false },
        { "kind missing", R"("x":1})", false },
        { "listen without notes",
            R"("kind":"listen","listen":{"recordID":"aaaaaaaa-0000-4000-8000-00000000000b","expected":""}})", false },
        { "null rating",
            R"("kind":"listen","listen":{"recordID":"aaaaaaaa-0000-4000-8000-00000000000b","expected":"","notes":"","rating":null}})",
            true },
        { "fractional rating",
            R"("kind":"listen","listen":{"recordID":"aaaaaaaa-0000-4000-8000-00000000000b","expected":"","notes":"","rating":1.5}})",
            false },
        { "braced id",
            R"("kind":"listen","listen":{"recordID":"{aaaaaaaa-0000-4000-8000-00000000000b}","expected":"","notes":""}})",
            false },
        { "unknown format",
            R"("kind":"want","want":{"artist":"","title":"t","format":"vinyl","barcode":"","catalogNumber":"","notes":""}})",
            false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(bool(MobileMutation::fromJson(head + c.rest)), c.decodes) << c.name;

    const auto lower = MobileMutation::fromJson(head + R"("kind":"want"})");
    ASSERT_TRUE(lower);
    // Ids are read in either case but written in upper case, so the text that goes out can differ
    // from the text that came in.
    EXPECT_TRUE(lower->toJson().contains("AAAAAAAA-0000-4000-8000-00000000000B"));
    // 1e400 is beyond the range of a double, which ends near 1.8e308. It must fail to decode and
    // not turn into infinity or a wrapped integer.
    const auto version = MobileMutation::fromJson(
        R"({"version":1e400,"id":"aaaaaaaa-0000-4000-8000-00000000000b","createdAtMs":5,"kind":"want"})");
    EXPECT_FALSE(version);
}

TEST_F(MobileActionTest, ReadsAreBoundedBeforeParsing)
{
    // Base64 turns 3 bytes into 4, so the largest photo of 12,582,912 bytes takes 16,777,216
    // characters. With 65,536 more for the other members the limit is 16,842,752.
    EXPECT_EQ(MobileMutation::maximumJsonBytes, 12'582'912 / 3 * 4 + 65'536);
    QByteArray tooLarge = wantAction().toJson();
    // Fills up with blanks to one byte over the limit. Blanks after the object are legal JSON, so
    // the size alone can cause the refusal.
    tooLarge.append(QByteArray(MobileMutation::maximumJsonBytes + 1 - tooLarge.size(), ' '));
    EXPECT_FALSE(MobileMutation::fromJson(tooLarge));
    tooLarge.chop(1);
    EXPECT_TRUE(MobileMutation::fromJson(tooLarge)) << "trailing blanks up to the limit are JSON";

    EXPECT_EQ(MobileMutation::photoDataFromBase64("aGk="), QByteArray("hi"));
    // Without its padding the text is three characters long, and Base64 comes in groups of four.
    EXPECT_FALSE(MobileMutation::photoDataFromBase64("aGk"));
    // Four more characters keep the groups whole, so the length and not the form is refused. At
    // exactly the limit, the next check gets the largest photo back.
    EXPECT_FALSE(MobileMutation::photoDataFromBase64(QByteArray(MobileMutation::maximumBase64PhotoBytes + 4, 'A')));
    EXPECT_EQ(MobileMutation::photoDataFromBase64(QByteArray(MobileMutation::maximumBase64PhotoBytes, 'A'))->size(),
        12'582'912);
}

// --- Validation ----------------------------------------------------------------

TEST_F(MobileActionTest, ValidationBoundaries)
{
    // One character for the reader but two UTF-16 units. 500 of them make 1000 units and must
    // still pass, which shows that the limit counts graphemes.
    const QString emoji = u"\U0001F3B5"_s;
    struct Case {
        const char *name;
        std::function<void(MobileMutation &)> change;
        bool valid;
    };
    // The inner lambda copies the text, because it runs long after this helper's parameter is
    // gone.
    const auto title = [](QString text) { return [text](MobileMutation &m) { m.want->title = text; }; };
    // The check digit of the valid EAN-13 works out like this: the digits in odd places add up to
    // 20 and those in even places to 23; 20 + 3 * 23 = 89, and 1 more reaches 90. So the code ends
    // in 1, and the same code ending in 2 is refused.
    const auto barcode = [](QString text) { return [text](MobileMutation &m) { m.want->barcode = text; }; };
    // The phone's clock may run up to 300 seconds ahead of now, to the millisecond. There is no
    // limit to how old an action may be: 0, the start of 1970, passes and -1 does not.
    const Case cases[] = {
        { "valid", [](MobileMutation &) {}, true },
        { "created +300 s", [](MobileMutation &m) { m.createdAtMs = nowMs + 300'000; }, true },
        { "created +300.001 s", [](MobileMutation &m) { m.createdAtMs = nowMs + 300'001; }, false },
        { "created 0", [](MobileMutation &m) { m.createdAtMs = 0; }, true },
        { "created -1", [](MobileMutation &m) { m.createdAtMs = -1; }, false },
        { "version 2", [](MobileMutation &m) { m.version = 2; }, false },
        { "two payloads",
            [](MobileMutation &m) {
                // The want payload stays in place, so the action now carries two, of which one
                // matches its kind.
                m.listen = MobileMutation::Listen { uuid(1), hashA, QString(), std::nullopt };
            },
            false },
        { "payload of another kind",
            [](MobileMutation &m) {
                // Here the number of payloads is right but the one present does not belong to a
                // want.
                m.want.reset();
                m.listen = MobileMutation::Listen { uuid(1), hashA, QString(), std::nullopt };
            },
            false },
        { "title of three spaces", title(u"   "_s), false },
        { "500-character title", title(QString(500, u'x')), true },
        { "501-character title", title(QString(501, u'x')), false },
        { "500 emoji title", title(emoji.repeated(500)), true },
        { "500 accented letters, 1000 units", title(u"e\u0301"_s.repeated(500)), true },
        { "501 emoji title", title(emoji.repeated(501)), false },
        { "empty artist", [](MobileMutation &m) { m.want->artist.clear(); }, true },
        { "200-character catalogue number", [](MobileMutation &m) { m.want->catalogNumber = QString(200, u'c'); },
            true },
        { "201-character catalogue number", [](MobileMutation &m) { m.want->catalogNumber = QString(201, u'c'); },
            false },
        { "empty barcode", barcode(QString()), true },
        { "EAN-13", barcode(u"4006381333931"_s), true },
        { "EAN-13 wrong check digit", barcode(u"4006381333932"_s), false },
        { "EAN-13 with a space", barcode(u"4006381333931 "_s), false },
        { "five digits", barcode(u"12345"_s), false },
    };
    for (const Case &c : cases) {
        MobileMutation mutation = wantAction();
        c.change(mutation);
        // The clock is passed in, so the results at the time limits do not depend on when the test
        // runs.
        EXPECT_EQ(mutation.validate(now), c.valid ? std::nullopt : std::optional(MobileMutationError::invalid))
            << c.name;
    }
    EXPECT_EQ(
        errorMessage(MobileMutationError::invalid), u"This phone action contains invalid data. Nothing was changed."_s);
}

TEST_F(MobileActionTest, PurchaseAmountsAndCurrencies)
{
    struct Case {
        const char *name;
        // No value means the phone gave no price, which is allowed. An empty text is a malformed
        // amount and is refused.
        std::optional<QString> amount;
        QString currency;
        bool valid;
    };
    // An amount is digits with at most one comma or dot, and digits on both sides of it. Blanks
    // around it are trimmed, but the limit of 20 characters applies before that: 19 blanks plus 12
    // make 21 and fail, 18 plus 12 make 20 and pass. A currency is three upper-case letters.
    const Case cases[] = {
        { "12", u"12"_s, u"EUR"_s, true },
        { "12,50", u"12,50"_s, u"EUR"_s, true },
        { "12.50", u"12.50"_s, u"EUR"_s, true },
        { "blanks around", u" 12.5 "_s, u"EUR"_s, true },
        { "12.", u"12."_s, u"EUR"_s, false },
        { ".5", u".5"_s, u"EUR"_s, false },
        { "two separators", u"1,000.00"_s, u"EUR"_s, false },
        { "negative", u"-3"_s, u"EUR"_s, false },
        { "exponent", u"1e3"_s, u"EUR"_s, false },
        { "inner space", u"12 50"_s, u"EUR"_s, false },
        { "empty", QString(), u"EUR"_s, false },
        { "absent", std::nullopt, u"EUR"_s, true },
        { "21 characters trimming to 12", QString(19, u' ') + u"12"_s, u"EUR"_s, false },
        { "20 characters trimming to 12", QString(18, u' ') + u"12"_s, u"EUR"_s, true },
        { "eur", u"1"_s, u"eur"_s, false },
        { "EURO", u"1"_s, u"EURO"_s, false },
    };
    for (const Case &c : cases) {
        MobileMutation mutation = purchaseAction(wanted(7), c.amount);
        mutation.purchase->currency = c.currency;
        EXPECT_EQ(!mutation.validate(now), c.valid) << c.name;
    }
    MobileMutation location = purchaseAction(wanted(7));
    location.purchase->location = QString(200, u'l');
    // validate() returns the error, so false means accepted: 200 characters fit and 201 do not.
    EXPECT_FALSE(location.validate(now));
    location.purchase->location = QString(201, u'l');
    EXPECT_TRUE(location.validate(now));
}

TEST_F(MobileActionTest, ListenPhotoAndEditLimits)
{
    struct Case {
        const char *name;
        std::function<void(MobileMutation &)> change;
        bool valid;
    };
    // Takes an optional, so that the same helper can also set no rating at all.
    const auto rating
        = [](std::optional<qint64> value) { return [value](MobileMutation &m) { m.listen->rating = value; }; };
    const auto expected = [](QString value) { return [value](MobileMutation &m) { m.listen->expected = value; }; };
    // A rating runs from 1 to 5 or is left out; 0 does not stand for unrated. The expected hash
    // must be 64 lower-case hex digits, like a receipt's digest.
    const Case listenCases[] = {
        { "rating 0", rating(0), false },
        { "rating 1", rating(1), true },
        { "rating 5", rating(5), true },
        { "rating 6", rating(6), false },
        { "no rating", rating(std::nullopt), true },
        { "upper-case expected", expected(QString(63, u'a') + u"A"_s), false },
        { "63 digits", expected(QString(63, u'a')), false },
        { "65 digits", expected(QString(65, u'a')), false },
        { "2000-character notes", [](MobileMutation &m) { m.listen->notes = QString(2000, u'n'); }, true },
        { "2001-character notes", [](MobileMutation &m) { m.listen->notes = QString(2001, u'n'); }, false },
    };
    for (const Case &c : listenCases) {
        MobileMutation mutation = listenAction(record(1));
        c.change(mutation);
        EXPECT_EQ(!mutation.validate(now), c.valid) << c.name;
    }

    const auto bytes = [](qint64 value) { return [value](MobileMutation &m) { m.photo->bytes = value; }; };
    // Validation sees the declared size and hash but not the image itself. Whether the delivered
    // bytes agree with them is checked when the action is applied.
    const Case photoCases[] = {
        { "0 bytes", bytes(0), false },
        { "12,582,912 bytes", bytes(12'582'912), true },
        { "12,582,913 bytes", bytes(12'582'913), false },
        { "2000-character caption", [](MobileMutation &m) { m.photo->caption = QString(2000, u'c'); }, true },
        { "2001-character caption", [](MobileMutation &m) { m.photo->caption = QString(2001, u'c'); }, false },
        { "bad sha256", [](MobileMutation &m) { m.photo->sha256 = hashA.toUpper(); }, false },
    };
    for (const Case &c : photoCases) {
        MobileMutation mutation = action(MobileMutationKind::photo);
        mutation.photo = MobileMutation::Photo { uuid(1), hashA, RecordPhotoCategory::front, QString(), hashA, 1 };
        c.change(mutation);
        EXPECT_EQ(!mutation.validate(now), c.valid) << c.name;
    }

    MobileMutation edit = action(MobileMutationKind::edit);
    // One byte over the location limit. Building the edit does not check this, so validating the
    // action has to reach into its payload.
    edit.edit = MobileCopyEdit::of(record(1), fields(QString(2001, u'a')));
    EXPECT_EQ(edit.validate(now), MobileMutationError::invalid);
}

// --- Applying ------------------------------------------------------------------

TEST_F(MobileActionTest, RepeatsAnswerFromTheStoredReceipt)
{
    const LibraryDocument start = library({ record(1) });
    const MobileMutation listen = listenAction(record(1));
    const auto first = apply(listen, start);
    EXPECT_FALSE(first.repeated);
    ASSERT_EQ(first.document.mobileReceipts().size(), 1);
    EXPECT_EQ(first.receipt.digest, MobileMutation::fingerprint(listen).value());
    EXPECT_EQ(first.receipt.resultID, uuid(1));

    // The same action arrives again a minute later. The receipt keeps its first time, and the
    // document stays equal, with one listening entry and not two.
    const auto second = apply(listen, first.document, uuid(900), now.addingSeconds(60));
    EXPECT_TRUE(second.repeated);
    EXPECT_EQ(second.receipt, first.receipt) << "applied at the first application";
    EXPECT_EQ(second.document, first.document);
    EXPECT_EQ(second.document.records().first().listeningLog().size(), 1);

    // The action itself is unchanged, so it is the device stored in the receipt that does not
    // match.
    EXPECT_EQ(failure(listen.applying(first.document, uuid(901), std::nullopt, {}, now)), MobileMutationError::reusedID)
        << "another device";
    // Same id and device but other notes, so the fingerprint no longer equals the digest in the
    // receipt.
    MobileMutation changed = listen;
    changed.listen->notes = u"other"_s;
    EXPECT_EQ(
        failure(changed.applying(first.document, uuid(900), std::nullopt, {}, now)), MobileMutationError::reusedID);
}

TEST_F(MobileActionTest, ReceiptCapacity)
{
    LibraryDocument document = library({ record(1) });
    QList<MobileMutationReceipt> receipts;
    // Leaves room for exactly one more receipt. Random operation ids collide neither with each
    // other nor with actions 100 and 101 below.
    for (int i = 0; i < MobileMutationReceipt::maximumCount - 1; ++i)
        receipts.append(MobileMutationReceipt {
            uuid(900), QUuid::createUuid(), hashA, MobileMutationKind::listen, uuid(1), std::nullopt, Timestamp(0.0) });
    document.setMobileReceipts(receipts);
    const auto last = apply(listenAction(record(1), 100), document);
    EXPECT_EQ(last.document.mobileReceipts().size(), MobileMutationReceipt::maximumCount);
    EXPECT_EQ(failure(listenAction(record(1), 101).applying(last.document, uuid(900), std::nullopt, {}, now)),
        MobileMutationError::full);
    // The search for a stored receipt has to come before the check for room; otherwise the phone
    // could not learn that its action had already been applied.
    EXPECT_TRUE(apply(listenAction(record(1), 100), last.document).repeated) << "a repeat is answered when full";
}

TEST_F(MobileActionTest, WantAddsAnEntryAtTheFront)
{
    MobileMutation want = wantAction();
    // 1500 ms is far from now, so the 1.5 seconds expected below must come from the phone's time
    // and not from the time of applying.
    want.createdAtMs = 1500;
    want.want->barcode = u"4006381333931"_s;
    const auto applied = apply(want, library({}, { wanted(7) }));
    ASSERT_EQ(applied.document.wantlist().size(), 2);
    const WantedRelease &entry = applied.document.wantlist().first();
    EXPECT_EQ(entry.id, uuid(100));
    // A want names no currency. The entry gets EUR and does not take over the USD of the entry
    // already in the list.
    EXPECT_EQ(entry.currency, u"EUR"_s);
    EXPECT_EQ(entry.release.condition(), MediaCondition::unknown);
    EXPECT_EQ(entry.release.sleeveCondition(), MediaCondition::unknown);
    EXPECT_EQ(entry.release.createdAt(), Timestamp::fromUnixSeconds(1.5));
    EXPECT_EQ(entry.release.updatedAt(), Timestamp::fromUnixSeconds(1.5));
    EXPECT_EQ(entry.release.barcodeNormalized(), u"4006381333931"_s);
    // For a want the action's id, the new entry's id and the receipt's result are one and the
    // same, as receipt validation demands.
    EXPECT_EQ(applied.receipt.operationID, uuid(100));
    EXPECT_EQ(applied.receipt.resultID, uuid(100));
    EXPECT_FALSE(applied.receipt.consumedWantedID);
}

TEST_F(MobileActionTest, PurchaseConsumesTheUnchangedWantedEntry)
{
    const WantedRelease entry = wanted(7);
    const MobileMutation purchase = purchaseAction(entry);
    const auto applied = apply(purchase, library({ record(1) }, { entry }));
    EXPECT_TRUE(applied.document.wantlist().isEmpty());
    // The bought copy goes in front of the one already owned. It takes the action's id, 100, and
    // not the wanted entry's 7, which survives in the receipt as consumedWantedID.
    const RecordItem &copy = applied.document.records().first();
    EXPECT_EQ(copy.id(), uuid(100));
    EXPECT_EQ(copy.title(), u"Wanted"_s);
    // The phone sent 12,50 with a comma; it is stored as a decimal number, not as text.
    EXPECT_EQ(copy.purchasePrice(), Decimal::fromString(u"12.5"));
    EXPECT_EQ(copy.purchaseCurrency(), u"USD"_s);
    EXPECT_EQ(copy.location(), u"Shelf 2"_s);
    EXPECT_EQ(applied.receipt.consumedWantedID, uuid(7));

    // Without an amount the copy has no price, which is not the same as a price of zero.
    EXPECT_FALSE(
        apply(purchaseAction(entry, std::nullopt), library({}, { entry })).document.records().first().purchasePrice());

    WantedRelease edited = entry;
    // Changing the notes changes the entry's fingerprint, so the purchase no longer matches what
    // the phone saw.
    edited.notes = u"edited on the computer"_s;
    EXPECT_EQ(failure(purchase.applying(library({}, { edited }), uuid(900), std::nullopt, {}, now)),
        MobileMutationError::changed);
    // With an empty wantlist there is nothing left to compare, so the answer is missing and not
    // changed.
    EXPECT_EQ(failure(purchase.applying(library({}), uuid(900), std::nullopt, {}, now)), MobileMutationError::missing);
}

TEST_F(MobileActionTest, ListenAndPhotoNeedTheOwnedCopy)
{
    RecordItem copy = record(1);
    // One hour after now. If a listen simply stored now as the update time, the copy's time would
    // move backwards.
    copy.setUpdatedAt(Timestamp::fromUnixSeconds(1767225600.0 + 3600));
    LibraryDocument sold = library({});
    // The copy exists solely as a sale here; a sold copy does not count as owned.
    sold.setSales({ SoldRecord { copy, Decimal(), Decimal(), u"EUR"_s, Timestamp(0.0), QString(), QString() } });
    EXPECT_EQ(
        failure(listenAction(copy).applying(sold, uuid(900), std::nullopt, {}, now)), MobileMutationError::missing);

    const auto listened = apply(listenAction(copy), library({ copy }));
    EXPECT_EQ(listened.document.records().first().updatedAt(), copy.updatedAt()) << "a later update time stays";

    const QByteArray image(10, 'x');
    int prepared = 0;
    // The added mark makes prepared bytes differ from delivered ones, and the counter shows
    // whether preparation ran at all.
    const MobileMutation::PhotoPreparer prepare = [&prepared](const QByteArray &bytes) {
        ++prepared;
        return Result<QByteArray, CodingError>(bytes + "!");
    };
    MobileMutation photo = action(MobileMutationKind::photo);
    // Size and hash describe the ten bytes as delivered, before preparation changes them.
    photo.photo = MobileMutation::Photo { copy.id(), *MobileMutation::editionFingerprint(copy),
        RecordPhotoCategory::back, u"b"_s, MobileMutation::digest(image), image.size() };
    const LibraryDocument owned = library({ copy });
    // Three refusals with the same error: nine bytes do not match the declared size, ten other
    // bytes have the right size but the wrong hash, and the right bytes come without a preparer.
    EXPECT_EQ(
        failure(photo.applying(owned, uuid(900), image.left(9), prepare, now)), MobileMutationError::photoRequired);
    EXPECT_EQ(failure(photo.applying(owned, uuid(900), QByteArray(10, 'y'), prepare, now)),
        MobileMutationError::photoRequired);
    EXPECT_EQ(failure(photo.applying(owned, uuid(900), image, {}, now)), MobileMutationError::photoRequired);
    // The delivered bytes must match before they are prepared, so none of the refusals above ran
    // the preparer.
    EXPECT_EQ(prepared, 0);
    const auto added = photo.applying(owned, uuid(900), image, prepare, now);
    ASSERT_TRUE(added);
    EXPECT_EQ(prepared, 1);
    // What the copy stores is the preparer's output, the ten bytes plus the mark.
    EXPECT_EQ(added->document.records().first().photos().first().data, QByteArray("xxxxxxxxxx!"));
}

TEST_F(MobileActionTest, EditRaisesOldFormatVersionsAndChangesNothingOnConflict)
{
    RecordItem copy = record(1);
    copy.setLocation(u"A"_s);
    MobileMutation edit = action(MobileMutationKind::edit);
    edit.edit = MobileCopyEdit::of(copy, fields(u"B"_s));
    LibraryDocument old = library({ copy });
    old.setFormatVersion(9);
    const auto raised = apply(edit, old);
    // Applying an edit lifts version 9 to 11. The newer library below stays at 19, so the version
    // is raised when too low and not simply set.
    EXPECT_EQ(raised.document.formatVersion(), 11);
    EXPECT_EQ(raised.document.records().first().location(), u"B"_s);
    // The copy's own time was earlier than now, so unlike the later time in the listen test it
    // moves forward.
    EXPECT_EQ(raised.document.records().first().updatedAt(), now);
    EXPECT_EQ(apply(edit, library({ copy })).document.formatVersion(), 19);

    RecordItem moved = copy;
    moved.setLocation(u"C"_s);
    LibraryDocument conflicting = library({ moved });
    conflicting.setFormatVersion(9);
    // Base A, phone B, computer C. The result holds an error and no document, so the caller has no
    // half-changed library to store.
    EXPECT_EQ(failure(edit.applying(conflicting, uuid(900), std::nullopt, {}, now)), MobileMutationError::changed);
}

} // namespace

namespace {

TEST_F(MobileActionTest, ApplyingEachEqualsApplyingOneAfterAnother)
{
    RecordItem first = record(1);
    first.setLocation(u"A"_s);
    const WantedRelease entry = wanted(7);
    // Copy 1 is for the edits, copy 2 for the listens, copy 3 for the photo, and entry 7 for the
    // purchase.
    const LibraryDocument start = library({ first, record(2), record(3) }, { entry });

    MobileMutation edit = action(MobileMutationKind::edit, 101);
    edit.edit = MobileCopyEdit::of(first, fields(u"B"_s));
    MobileMutation conflicting = action(MobileMutationKind::edit, 102);
    RecordItem elsewhere = first;
    elsewhere.setLocation(u"Z"_s);
    conflicting.edit = MobileCopyEdit::of(elsewhere, fields(u"C"_s)); // base Z, the copy holds B by then
    // There is no copy 9 in the library, so this action has no target.
    MobileMutation missing = listenAction(record(9), 103);
    MobileMutation reused = listenAction(record(2), 104);
    // No receipt uses this id, yet it must be refused: an action's id may not equal the id of
    // something the library already holds.
    reused.id = uuid(3); // a copy's id
    const QByteArray image(4, 'i');
    MobileMutation photo = action(MobileMutationKind::photo, 105);
    photo.photo = MobileMutation::Photo { uuid(3), *MobileMutation::editionFingerprint(record(3)),
        RecordPhotoCategory::front, QString(), MobileMutation::digest(image), image.size() };

    // The order matters. The edit comes before the conflicting one, and the action at index 4
    // repeats the one at index 0. The last listen was made from copy 1 before its move to B and
    // still applies, because the location is not part of the fingerprint.
    const QList<MobileMutation::Delivery> deliveries {
        { listenAction(record(2), 100), std::nullopt },
        { edit, std::nullopt },
        { wantAction(u"Hejira"_s, 106), std::nullopt },
        { conflicting, std::nullopt },
        { listenAction(record(2), 100), std::nullopt }, // repeated
        { purchaseAction(entry, u"5"_s, 107), std::nullopt },
        { missing, std::nullopt },
        { reused, std::nullopt },
        { photo, image },
        { listenAction(first, 108), std::nullopt },
    };
    const MobileMutation::PhotoPreparer prepare
        = [](const QByteArray &bytes) { return Result<QByteArray, CodingError>(bytes); };
    LibraryDocument sequential = start;
    QList<std::optional<MobileMutationError>> errors;
    // A success hands its document to the next action; a failure leaves the document as it was,
    // and the series goes on.
    for (const auto &delivery : deliveries) {
        auto applied = delivery.mutation.applying(sequential, uuid(900), delivery.photoData, prepare, now);
        if (applied)
            sequential = applied->document;
        // std::get throws if the error holds another alternative, so this also checks that the
        // failures are mutation errors.
        errors.append(applied ? std::nullopt : std::optional(std::get<MobileMutationError>(applied.error())));
    }
    // Failures belong at index 3 (changed), 6 (missing) and 7 (reused id); the other seven, the
    // repeat included, succeed.
    EXPECT_EQ(errors,
        (QList<std::optional<MobileMutationError>> { std::nullopt, std::nullopt, std::nullopt,
            MobileMutationError::changed, std::nullopt, std::nullopt, MobileMutationError::missing,
            MobileMutationError::reusedID, std::nullopt, std::nullopt }));

    // The batch starts from the same document and must end with an equal one, receipts included,
    // without a failure stopping what comes after it.
    const auto each = MobileMutation::applyingEach(deliveries, start, uuid(900), prepare, now);
    EXPECT_EQ(each.document, sequential);
    // An ASSERT, because the loop below uses the positions of the deliveries to index the
    // outcomes.
    ASSERT_EQ(each.outcomes.size(), deliveries.size());
    for (qsizetype i = 0; i < deliveries.size(); ++i) {
        EXPECT_EQ(bool(each.outcomes[i]), !errors[i]) << i;
        if (!each.outcomes[i])
            EXPECT_EQ(std::get<MobileMutationError>(each.outcomes[i].error()), *errors[i]) << i;
    }
    // The receipt that answers this repeat was made earlier in the same batch, so the batch has to
    // look among its own new receipts too.
    EXPECT_TRUE(each.outcomes[4]->repeated);
}

} // namespace
