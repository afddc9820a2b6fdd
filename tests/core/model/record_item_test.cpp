/*
 * Checks a record as a value and as JSON: how it is written and read, which faults are reported
 * and where, how derived texts and durations are worked out, and how copies share data until one
 * changes. Many tests start from plainRecord() or fullRecord(), change one thing, and compare with
 * an expected record or with bytes encoded again. JSON faults are made by editing a Qt object
 * before it is turned back into bytes and decoded. Since copies share their data, several tests
 * also look at the record a copy came from after the copy has changed.
 */
#include "record_item_samples.h"

#include "core/model/record_item.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

// Keys that may be missing and then read as a default, yet are written even when they hold that
// default. An optional key differs in that it is written only when set.
const QStringList tolerantKeys = {u"music"_s,   u"pressing"_s,     u"listeningLog"_s,
                                  u"photos"_s,  u"tags"_s,         u"storageStatus"_s,
                                  u"matrixRunout"_s, u"editionNotes"_s, u"vinylColor"_s};

// These 16 and the 9 above make the 25 keys a plain record writes; the other 15 of a full record's
// 40 are optional and left out while unset.
const QStringList requiredKeys = {u"id"_s,       u"createdAt"_s, u"updatedAt"_s, u"barcodeOriginal"_s,
                                  u"barcodeNormalized"_s, u"title"_s, u"artist"_s, u"format"_s,
                                  u"label"_s,    u"catalogNumber"_s, u"country"_s, u"condition"_s,
                                  u"sleeveCondition"_s, u"location"_s, u"notes"_s, u"value"_s};

QSet<QString> keySet(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// Every JSON value below `value`, for checking that nothing was written as null.
bool containsNull(const QJsonValue &value)
{
    if (value.isNull())
        return true;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (containsNull(element))
                return true;
        }
    }
    if (value.isObject()) {
        // Each toObject() call returns an object of its own, so begin() and end() must come from
        // one held copy to form a valid range.
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (containsNull(it.value()))
                return true;
        }
    }
    return false;
}

// Leaves the artists empty, the optional ids unset and reuse off, so that the credited artist
// decides whether the preference applies to a record.
ArtistNamePreference preference(const QString &name, const QString &creditedArtist)
{
    return ArtistNamePreference(uuid(80), name, creditedArtist, {}, std::nullopt, std::nullopt, false);
}

} // namespace

// Empty copies share one data (a list made empty first costs nothing per place);
// a change to one of them is its own, and every empty copy stays the default.
TEST(RecordItemTest, EmptyCopiesShareOneDataUntilOneChanges)
{
    QList<RecordItem> empty(3);
    EXPECT_TRUE(empty[0].sharesDataWith(empty[2]));
    // A setter must separate this record from the shared data first, or the change would show in
    // the other two.
    empty[1].setTitle(u"Changed"_s);
    empty[1].setTags({ u"jazz"_s });
    EXPECT_FALSE(empty[1].sharesDataWith(empty[0]));
    EXPECT_EQ(empty[0].title(), QString());
    EXPECT_TRUE(empty[0].tags().isEmpty());
    // A record made after the change would show it if the common empty data had been written to.
    EXPECT_EQ(RecordItem().title(), QString());
    EXPECT_TRUE(RecordItem() == empty[2]);
    EXPECT_FALSE(RecordItem() == empty[1]);
}

TEST(RecordItemTest, MissingTolerantKeysDecodeToDefaultsAndAreAllWrittenAgain)
{
    QJsonObject json = toObject(plainRecord());
    for (const QString &key : tolerantKeys)
        json.remove(key);
    // Confirms that the plain record held no optional key, so that what follows tests the defaults
    // of the missing keys and nothing else.
    ASSERT_EQ(keySet(json), QSet<QString>(requiredKeys.begin(), requiredKeys.end()));

    const auto decoded = decodeRecord(toBytes(json));
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
    const RecordItem &record = decoded.value();
    EXPECT_EQ(record.music(), MusicMetadata());
    // The labels are absent, not an empty list; equality with the default alone wouldn't say
    // which.
    EXPECT_FALSE(record.music().labels().has_value());
    EXPECT_EQ(record.pressing(), PressingEvidence());
    EXPECT_TRUE(record.listeningLog().isEmpty());
    EXPECT_TRUE(record.photos().isEmpty());
    EXPECT_TRUE(record.tags().isEmpty());
    EXPECT_EQ(record.storageStatus(), RecordStorageStatus::active);
    EXPECT_TRUE(record.matrixRunout().isEmpty());
    EXPECT_TRUE(record.editionNotes().isEmpty());
    EXPECT_TRUE(record.vinylColor().isEmpty());
    EXPECT_EQ(record, plainRecord());

    // Written again: all required and tolerant keys, no optional one, no null.
    const QJsonObject again = toObject(record);
    QSet<QString> expected(requiredKeys.begin(), requiredKeys.end());
    for (const QString &key : tolerantKeys)
        expected.insert(key);
    EXPECT_EQ(keySet(again), expected);
    EXPECT_FALSE(containsNull(again));
    EXPECT_EQ(again.value(u"label"_s), QJsonValue(u"Columbia"_s));
}

TEST(RecordItemTest, EveryFieldSurvivesARoundTripByteForByte)
{
    const RecordItem record = fullRecord();
    // Keys are sorted, so equal records give equal bytes and the two encodings can be compared
    // directly.
    const QByteArray bytes = encodeJson(record);
    const auto decoded = decodeRecord(bytes);
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
    EXPECT_EQ(decoded.value(), record);
    EXPECT_EQ(encodeJson(decoded.value()), bytes);
    // Decimals keep their own digits; optional keys are present, never null.
    EXPECT_TRUE(bytes.contains("\"purchasePrice\":12.5"));
    // Read as a double and printed in full, 20.05 could become 20.050000000000001; the text search
    // shows that the digits stay as set.
    EXPECT_TRUE(bytes.contains("\"median\":20.05"));
    EXPECT_FALSE(containsNull(QJsonDocument::fromJson(bytes).object()));
    // A new field must be set in fullRecord() and counted here, or its round trip goes untested.
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object().size(), 40);
}

TEST(RecordItemTest, WrittenInDeclaredEncoderOrderWhenTheWriterKeepsOrder)
{
    const QByteArray bytes = encodeJson(fullRecord(), JsonWriter::KeyOrder::asWritten);
    // This order is fixed by the encoder and differs from the sorted default. Moving, adding or
    // removing a field in the encoder needs the same change here.
    const QStringList order = {u"artistNamePreference"_s, u"discogsImportIdentity"_s, u"music"_s,
                               u"listeningLog"_s, u"playNextOrder"_s, u"pressing"_s, u"artistSortName"_s,
                               u"artistSortNameOverride"_s, u"matrixRunout"_s, u"editionNotes"_s,
                               u"vinylColor"_s, u"recordCount"_s, u"customCoverData"_s, u"saleListing"_s,
                               u"photos"_s, u"id"_s, u"createdAt"_s, u"updatedAt"_s, u"barcodeOriginal"_s,
                               u"barcodeNormalized"_s, u"title"_s, u"artist"_s, u"format"_s, u"label"_s,
                               u"catalogNumber"_s, u"country"_s, u"releaseYear"_s, u"condition"_s,
                               u"sleeveCondition"_s, u"location"_s, u"storageStatus"_s, u"tags"_s,
                               u"notes"_s, u"purchasePrice"_s, u"purchaseCurrency"_s, u"value"_s,
                               u"musicBrainzReleaseID"_s, u"discogsReleaseID"_s, u"sourceURL"_s,
                               u"coverArtURL"_s};
    // JsonTree keeps the keys in file order, while QJsonObject would return them sorted and hide
    // the order under test.
    const auto tree = JsonTree::parse(bytes);
    ASSERT_TRUE(tree.ok());
    const JsonObjectReader root = JsonValueReader(&tree.value(), 0).toObject();
    ASSERT_EQ(root.size(), order.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        EXPECT_EQ(root.keyAt(i), order.at(i)) << i;
}

TEST(RecordItemTest, FaultyJsonFailsAtTheFirstOffendingKeyInDecodeOrder)
{
    struct Case {
        const char *name;
        std::function<void(QJsonObject &)> change;
        CodingError::Kind kind;
        // The place of the fault as the error reports it, with a dot between nested keys, as in
        // value.source.
        QString path;
    };
    using K = CodingError::Kind;
    // Missing, null, mistyped and unusable values each have their own kind. Text for a format,
    // condition, status or source must match the stored spelling exactly, so vinyl in lower case
    // fails although the format exists. A fault inside value is reported down to value.source, but
    // one inside the music, the photos or the log only at the outer key.
    const Case cases[] = {
        {"notes missing", [](QJsonObject &o) { o.remove(u"notes"_s); }, K::keyNotFound, u"notes"_s},
        {"notes null", [](QJsonObject &o) { o[u"notes"_s] = QJsonValue(); }, K::valueNotFound, u"notes"_s},
        {"id missing", [](QJsonObject &o) { o.remove(u"id"_s); }, K::keyNotFound, u"id"_s},
        {"value missing", [](QJsonObject &o) { o.remove(u"value"_s); }, K::keyNotFound, u"value"_s},
        {"format lower case", [](QJsonObject &o) { o[u"format"_s] = u"vinyl"_s; }, K::dataCorrupted, u"format"_s},
        {"format unknown", [](QJsonObject &o) { o[u"format"_s] = u"Vinyl LP"_s; }, K::dataCorrupted, u"format"_s},
        {"condition unknown", [](QJsonObject &o) { o[u"sleeveCondition"_s] = u"VG+"_s; }, K::dataCorrupted,
         u"sleeveCondition"_s},
        {"storage status unknown", [](QJsonObject &o) { o[u"storageStatus"_s] = u"active"_s; }, K::dataCorrupted,
         u"storageStatus"_s},
        {"value source unknown",
         [](QJsonObject &o) {
             // toObject() returns a copy, so the changed object has to be stored back under its
             // key.
             QJsonObject value = o[u"value"_s].toObject();
             value[u"source"_s] = u"discogs"_s;
             o[u"value"_s] = value;
         },
         K::dataCorrupted, u"value.source"_s},
        {"title a number", [](QJsonObject &o) { o[u"title"_s] = 5; }, K::typeMismatch, u"title"_s},
        {"tags not a list", [](QJsonObject &o) { o[u"tags"_s] = u"Jazz"_s; }, K::typeMismatch, u"tags"_s},
        {"id not a UUID", [](QJsonObject &o) { o[u"id"_s] = u"{00000000-0000-4000-8000-000000000001}"_s; },
         K::dataCorrupted, u"id"_s},
        {"cover URL not a URL", [](QJsonObject &o) { o[u"coverArtURL"_s] = u"http://[::1"_s; }, K::dataCorrupted,
         u"coverArtURL"_s},
        {"listening rating 6",
         [](QJsonObject &o) {
             o[u"listeningLog"_s] = QJsonArray{QJsonObject{
                 {u"id"_s, uuid(5).toString(QUuid::WithoutBraces)}, {u"playedAt"_s, 0}, {u"notes"_s, u""_s},
                 {u"rating"_s, 6}}};
         },
         K::dataCorrupted, u"listeningLog"_s},
        {"photo without bytes",
         [](QJsonObject &o) {
             o[u"photos"_s] = QJsonArray{QJsonObject{{u"id"_s, uuid(6).toString(QUuid::WithoutBraces)},
                                                     {u"category"_s, u"Front"_s},
                                                     {u"caption"_s, u""_s},
                                                     {u"addedAt"_s, 0},
                                                     {u"data"_s, u""_s}}};
         },
         K::dataCorrupted, u"photos"_s},
        {"music year 0",
         [](QJsonObject &o) {
             QJsonObject music = o[u"music"_s].toObject();
             music[u"originalYear"_s] = 0;
             o[u"music"_s] = music;
         },
         K::dataCorrupted, u"music"_s},
        {"blank preferred name",
         [](QJsonObject &o) {
             // A name of one space counts as blank, although the key and its text are there.
             o[u"artistNamePreference"_s] = QJsonObject{
                 {u"groupID"_s, uuid(7).toString(QUuid::WithoutBraces)}, {u"name"_s, u" "_s},
                 {u"creditedArtist"_s, u"Miles Davis"_s}, {u"artists"_s, QJsonArray()},
                 {u"reuseForIdentity"_s, false}};
         },
         K::dataCorrupted, u"artistNamePreference"_s},
        // The listening log is read long before the required keys.
        {"bad log and no notes",
         [](QJsonObject &o) {
             // Two faults in one record show the order: with the log read first, the error names
             // listeningLog and not the missing notes.
             o.remove(u"notes"_s);
             o[u"listeningLog"_s] = 3;
         },
         K::typeMismatch, u"listeningLog"_s},
    };

    const QJsonObject good = toObject(plainRecord());
    ASSERT_TRUE(decodeRecord(toBytes(good)).ok());
    for (const Case &c : cases) {
        QJsonObject json = good;
        c.change(json);
        const auto decoded = decodeRecord(toBytes(json));
        ASSERT_FALSE(decoded.ok()) << c.name;
        EXPECT_EQ(decoded.error().kind(), c.kind) << c.name << ": " << qPrintable(decoded.error().message());
        EXPECT_EQ(decoded.error().codingPath(), c.path) << c.name;
    }
}

TEST(RecordItemTest, NullOptionalAndTolerantKeysReadAsMissing)
{
    QJsonObject json = toObject(plainRecord());
    // Tolerant keys, optional keys and one key the record doesn't know are all set to null. The
    // same null in a required key such as notes is an error, as the fault cases show.
    for (const QString &key : {u"storageStatus"_s, u"tags"_s, u"music"_s, u"releaseYear"_s, u"saleListing"_s,
                               u"customCoverData"_s, u"discogsReleaseID"_s, u"unknownKey"_s})
        json[key] = QJsonValue();
    const auto decoded = decodeRecord(toBytes(json));
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
    EXPECT_EQ(decoded.value(), plainRecord());
}

TEST(RecordItemTest, TagsAreCleanedOnCreationAndOnReading)
{
    // Tags are trimmed, empty ones are dropped, and repeats are found without regard to case, with
    // the first kept. So Jazz stays, jazz goes as a repeat, the empty text goes, and Blues stays.
    const QStringList raw = {u" Jazz"_s, u"jazz "_s, u""_s, u"Blues"_s};
    const QStringList cleaned = {u"Jazz"_s, u"Blues"_s};

    RecordItem::Init fields = init();
    fields.tags = raw;
    EXPECT_EQ(RecordItem(fields).tags(), cleaned);

    // The raw list is put in past the setter and the constructor, so the cleaning seen here is
    // done by decoding.
    QJsonObject json = toObject(plainRecord());
    json[u"tags"_s] = QJsonArray::fromStringList(raw);
    const auto decoded = decodeRecord(toBytes(json));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value().tags(), cleaned);
}

TEST(RecordItemTest, BytesGoThroughTheWritersBinaryHook)
{
    // The library file writes blob references; here the "folder" is a map.
    QHash<QString, QByteArray> blobs;
    // Names come from the number of blobs stored before the insert, so they are 0 and then 1 and
    // don't collide. The hook must write one complete JSON value in place of the bytes, here an
    // object with one field.
    auto writeBlob = [&](JsonWriter &writer, const QByteArray &bytes) {
        const QString name = QString::number(blobs.size());
        blobs.insert(name, bytes);
        writer.beginObject();
        writer.field("blob", name);
        writer.endObject();
    };
    JsonReadOptions options;
    // Undoes writeBlob: it takes the name from the object and looks the bytes up. An unknown name
    // would give empty bytes, because QHash::value() then returns a default.
    options.readBinary = [&](const JsonValueReader &value) {
        return blobs.value(value.toObject().required<QString>("blob"));
    };

    const RecordItem record = fullRecord();
    const QByteArray bytes = encodeJson(record, JsonWriter::KeyOrder::sorted, writeBlob);
    EXPECT_EQ(blobs.size(), 2);
    EXPECT_FALSE(bytes.contains(QByteArray("cover-bytes").toBase64()));
    const auto decoded = decodeRecord(bytes, options);
    ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
    EXPECT_EQ(decoded.value(), record);

    // Without the hook the same record is portable base64 text.
    EXPECT_TRUE(encodeJson(record).contains(QByteArray("cover-bytes").toBase64()));
}

TEST(RecordItemTest, EffectiveArtistSortName)
{
    struct Case {
        const char *name;
        std::optional<QString> override;
        std::optional<QString> sortName;
        std::optional<ArtistNamePreference> preference;
        QString expected;
    };
    // The spaces at both ends show which results are trimmed and which return the artist as
    // stored.
    const QString artist = u" The Beatles "_s;
    // The first usable text wins: override, applying preference, sort name, artist. An override
    // that is present but blank is not used itself, yet it still shuts out the sort name, so the
    // first case gives the artist and not "Beatles, The". A preference applies when its credited
    // artist equals the record's artist as stored; "The Beatles" without the outer spaces doesn't
    // match.
    const Case cases[] = {
        {"blank override falls back to the artist as stored", u"  "_s, u"Beatles, The"_s, std::nullopt, artist},
        {"override wins", u"Fab Four"_s, u"Beatles, The"_s, std::nullopt, u"Fab Four"_s},
        {"sort name trimmed", std::nullopt, u" Beatles, The "_s, std::nullopt, u"Beatles, The"_s},
        {"no sort name", std::nullopt, std::nullopt, std::nullopt, artist},
        {"applying preference before sort name", std::nullopt, u"Beatles, The"_s,
         preference(u"Beatles"_s, artist), u"Beatles"_s},
        {"preference that no longer applies", std::nullopt, std::nullopt,
         preference(u"Beatles"_s, u"The Beatles"_s), artist},
        {"blank override with applying preference", u""_s, u"Beatles, The"_s, preference(u"Beatles"_s, artist),
         u"Beatles"_s},
    };
    for (const Case &c : cases) {
        RecordItem record = plainRecord();
        record.setArtist(artist);
        record.setArtistSortNameOverride(c.override);
        record.setArtistSortName(c.sortName);
        record.setArtistNamePreference(c.preference);
        EXPECT_EQ(record.effectiveArtistSortName(), c.expected) << c.name;
    }
}

TEST(RecordItemTest, NeedsArtistSortNameAndEffectivePurchaseCurrency)
{
    struct SortCase {
        std::optional<QString> override;
        std::optional<QString> sortName;
        bool needs;
    };
    // An override that is present, even blank, means that no sort name is needed. Without one, a
    // sort name of only blanks counts as missing.
    const SortCase sortCases[] = {
        {u""_s, std::nullopt, false},
        {u" "_s, u""_s, false},
        {std::nullopt, std::nullopt, true},
        {std::nullopt, u" \t"_s, true},
        {std::nullopt, u"Beatles, The"_s, false},
    };
    for (const SortCase &c : sortCases) {
        RecordItem record = plainRecord();
        record.setArtistSortNameOverride(c.override);
        record.setArtistSortName(c.sortName);
        EXPECT_EQ(record.needsArtistSortName(), c.needs) << qPrintable(c.override.value_or(u"-"_s));
    }

    struct CurrencyCase {
        std::optional<QString> purchaseCurrency;
        QString expected;
    };
    // A purchase currency with visible text wins and is trimmed. If it is blank or absent, the
    // currency of the value is returned as stored, here with its leading space.
    const CurrencyCase currencyCases[] = {
        {u" usd "_s, u"usd"_s},
        {u" "_s, u" eur"_s},
        {std::nullopt, u" eur"_s},
    };
    for (const CurrencyCase &c : currencyCases) {
        RecordItem record = plainRecord();
        record.setValue(price(u" eur"_s));
        record.setPurchaseCurrency(c.purchaseCurrency);
        EXPECT_EQ(record.effectivePurchaseCurrency(), c.expected);
    }
}

// The stored artist and the effective artist are separate places, so the name appears twice until
// a preference applies. Both tags fill one place, joined by a space.
TEST(RecordItemTest, SearchableTextJoinsNineteenTextsInOrderLowerCased)
{
    // Starts from an empty Init and not from init(), so each text in the result can be traced to a
    // line here.
    RecordItem::Init fields;
    fields.barcodeOriginal = u"B-1"_s;
    fields.barcodeNormalized = u"B1"_s;
    fields.title = u"Title"_s;
    fields.artist = u"Artist"_s;
    fields.artistSortName = u"Sort"_s;
    fields.format = MediaFormat::bluRayAudio;
    fields.label = u"Label"_s;
    fields.catalogNumber = u"Cat"_s;
    fields.country = u"DE"_s;
    fields.location = u"Shelf"_s;
    fields.tags = {u"Live"_s, u"Rare"_s};
    fields.notes = u"Notes"_s;
    fields.purchaseCurrency = u"USD"_s;
    RecordItem record(fields);
    record.setMatrixRunout(u"Runout"_s);
    record.setVinylColor(u"Red"_s);
    MusicMetadata music;
    music.setGenres({u"Rock"_s});
    record.setMusic(music);
    PressingEvidence pressing;
    pressing.setLabelText(u"Stamp"_s);
    record.setPressing(pressing);

    // The edition notes (16) are empty and still take their place.
    EXPECT_EQ(record.searchableText(),
              u"title artist artist sort b-1 b1 label cat de shelf live rare notes usd blu-ray audio runout  red "_s
                  + music.searchableText().toLower() + u" "_s + pressing.searchableText().toLower());

    // The credited artist is the record's artist, so the preference applies. It replaces the third
    // and fourth texts, the effective name and the sort key, while the stored artist stays second;
    // without it those two were artist and sort.
    record.setArtistNamePreference(preference(u"Preferred"_s, u"Artist"_s));
    // An applying preference is both the artist name and the sort key.
    EXPECT_TRUE(record.searchableText().startsWith(u"title artist preferred preferred b-1 "_s));
}

TEST(RecordItemTest, AdditionalCopyKeepsTheReleaseAndDropsTheCopysOwnData)
{
    // Each field has a value here, so a field that is wrongly kept or wrongly cleared changes the
    // comparison below.
    const RecordItem original = fullRecord();
    const Timestamp at(800000000);
    const RecordItem copy = original.additionalCopy(u" Shelf B "_s, std::nullopt, at);

    EXPECT_NE(copy.id(), original.id());
    EXPECT_FALSE(copy.id().isNull());
    // Begins with all of the first record and lists only what a copy resets. A field without a
    // line here, such as the matrix runout, the record count or the value, must therefore be
    // carried over, and a new field needs a decision here.
    RecordItem expected = original;
    expected.setId(copy.id());
    expected.setDiscogsImportIdentity(std::nullopt);
    expected.setCreatedAt(at);
    expected.setUpdatedAt(at);
    expected.setCondition(MediaCondition::unknown);
    expected.setSleeveCondition(MediaCondition::unknown);
    expected.setStorageStatus(RecordStorageStatus::active);
    expected.setLocation(u" Shelf B "_s);
    expected.setTags({});
    expected.setNotes(QString());
    expected.setPurchasePrice(std::nullopt);
    expected.setPurchaseCurrency(std::nullopt);
    expected.setSaleListing(std::nullopt);
    expected.setPhotos({});
    expected.setPressing(PressingEvidence());
    expected.setListeningLog({});
    expected.setPlayNextOrder(std::nullopt);
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(copy.music(), original.music());
    EXPECT_EQ(copy.customCoverData(), original.customCoverData());

    // The purchase currency comes from the argument, not from the USD of the first record.
    EXPECT_EQ(original.additionalCopy(QString(), u"SEK"_s, at).purchaseCurrency(), u"SEK"_s);
}

TEST(RecordItemTest, EqualityCoversEveryFieldAndSharesData)
{
    const RecordItem base = fullRecord();
    RecordItem copy = base;
    EXPECT_TRUE(copy.sharesDataWith(base));
    EXPECT_EQ(copy, base);

    // Numeric decimals and canonically equivalent text compare equal.
    RecordItem same = base;
    // 12.50 and 12.5 have the same value with different digits. Only this record gets the new
    // price, so its comparison with composed tests the number and the accent at once.
    same.setPurchasePrice(decimal(u"12.50"));
    same.setTitle(u"Caf\u00e9"_s);
    RecordItem composed = base;
    composed.setTitle(u"Cafe\u0301"_s);
    EXPECT_FALSE(same.sharesDataWith(base));
    EXPECT_EQ(same, composed);

    // One change per field, each to a value that differs from fullRecord(): the tags lose one of
    // two, the price moves from 12.5 to 12.51. A field left out of the equality operator would
    // leave the changed record equal to base.
    const std::function<void(RecordItem &)> changes[] = {
        [](RecordItem &r) { r.setArtistNamePreference(std::nullopt); },
        [](RecordItem &r) { r.setDiscogsImportIdentity(uuid(50)); },
        [](RecordItem &r) { r.setArtistSortName(std::nullopt); },
        [](RecordItem &r) { r.setArtistSortNameOverride(u""_s); },
        [](RecordItem &r) { r.setSaleListing(std::nullopt); },
        [](RecordItem &r) { r.setMatrixRunout(u"x"_s); },
        [](RecordItem &r) { r.setPressing(PressingEvidence()); },
        [](RecordItem &r) { r.setEditionNotes(u"x"_s); },
        [](RecordItem &r) { r.setVinylColor(u"x"_s); },
        [](RecordItem &r) { r.setRecordCount(2); },
        [](RecordItem &r) { r.setCustomCoverData(QByteArray("other")); },
        [](RecordItem &r) { r.setPhotos({}); },
        [](RecordItem &r) { r.setMusic(MusicMetadata()); },
        [](RecordItem &r) { r.setListeningLog({}); },
        [](RecordItem &r) { r.setPlayNextOrder(std::nullopt); },
        [](RecordItem &r) { r.setId(uuid(51)); },
        [](RecordItem &r) { r.setCreatedAt(Timestamp(1)); },
        [](RecordItem &r) { r.setUpdatedAt(Timestamp(1)); },
        [](RecordItem &r) { r.setBarcodeOriginal(u"x"_s); },
        [](RecordItem &r) { r.setBarcodeNormalized(u"x"_s); },
        [](RecordItem &r) { r.setTitle(u"x"_s); },
        [](RecordItem &r) { r.setArtist(u"x"_s); },
        [](RecordItem &r) { r.setFormat(MediaFormat::cd); },
        [](RecordItem &r) { r.setLabel(u"x"_s); },
        [](RecordItem &r) { r.setCatalogNumber(u"x"_s); },
        [](RecordItem &r) { r.setCountry(u"x"_s); },
        [](RecordItem &r) { r.setReleaseYear(std::nullopt); },
        [](RecordItem &r) { r.setCondition(MediaCondition::mint); },
        [](RecordItem &r) { r.setSleeveCondition(MediaCondition::mint); },
        [](RecordItem &r) { r.setLocation(u"x"_s); },
        [](RecordItem &r) { r.setStorageStatus(RecordStorageStatus::active); },
        [](RecordItem &r) { r.setTags({u"Jazz"_s}); },
        [](RecordItem &r) { r.setNotes(u"x"_s); },
        [](RecordItem &r) { r.setPurchasePrice(decimal(u"12.51")); },
        [](RecordItem &r) { r.setPurchaseCurrency(std::nullopt); },
        [](RecordItem &r) { r.setValue(price(u"EUR"_s)); },
        [](RecordItem &r) { r.setMusicBrainzReleaseID(std::nullopt); },
        [](RecordItem &r) { r.setDiscogsReleaseID(43); },
        [](RecordItem &r) { r.setSourceURL(std::nullopt); },
        [](RecordItem &r) { r.setCoverArtURL(QUrl(u"https://example.org/a.jpg"_s)); },
    };
    // Catches a row dropped or added by mistake; a new field needs its own row and a higher
    // number.
    ASSERT_EQ(std::size(changes), 40u);
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        RecordItem changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << "field " << i + 1;
        // Compares with a freshly built record, because a setter that wrote into shared data would
        // change base without notice.
        EXPECT_EQ(base, fullRecord()) << "field " << i + 1 << " changed the original";
    }
}

TEST(RecordItemTest, ListeningDurationOnlyForMusicOfTheLinkedRelease)
{
    RecordItem record = fullRecord(); // Discogs music of release 42, one track of 562 s
    EXPECT_EQ(record.listeningDurationSeconds(), 562);
    record.setDiscogsReleaseID(7);
    // The music still names release 42 while the record is now linked to 7, so its track lengths
    // no longer count and the result is absent rather than 0.
    EXPECT_EQ(record.listeningDurationSeconds(), std::nullopt);
}

// Fields most copies leave empty are kept apart from the others. Each, set
// alone on a plain record, reads and writes back as it was; cleared again it
// leaves a record equal to the plain one; clearing a field never set changes
// nothing; and a copy's change never reaches the record it was copied from.
TEST(RecordItemTest, RarelySetFieldsSetAndClearedAgreeWithAFreshlyReadRecord)
{
    const RecordItem full = fullRecord();
    struct Case {
        const char *name;
        std::function<void(RecordItem &)> set;
        std::function<void(RecordItem &)> clear;
    };
    // Zero, empty bytes and an empty override count as set; only nullopt clears them. Edition
    // notes and vinyl colour have no such difference: the empty text clears them, whether it is a
    // null QString or an empty literal.
    const Case cases[] = {
        {"artistNamePreference", [&](RecordItem &r) { r.setArtistNamePreference(full.artistNamePreference()); },
         [](RecordItem &r) { r.setArtistNamePreference(std::nullopt); }},
        {"discogsImportIdentity", [&](RecordItem &r) { r.setDiscogsImportIdentity(full.discogsImportIdentity()); },
         [](RecordItem &r) { r.setDiscogsImportIdentity(std::nullopt); }},
        {"blank artistSortNameOverride", [](RecordItem &r) { r.setArtistSortNameOverride(u""_s); },
         [](RecordItem &r) { r.setArtistSortNameOverride(std::nullopt); }},
        {"saleListing", [&](RecordItem &r) { r.setSaleListing(full.saleListing()); },
         [](RecordItem &r) { r.setSaleListing(std::nullopt); }},
        {"editionNotes", [](RecordItem &r) { r.setEditionNotes(u"Mono"_s); },
         [](RecordItem &r) { r.setEditionNotes(QString()); }},
        {"vinylColor", [](RecordItem &r) { r.setVinylColor(u"Red"_s); },
         [](RecordItem &r) { r.setVinylColor(u""_s); }},
        {"recordCount", [](RecordItem &r) { r.setRecordCount(0); },
         [](RecordItem &r) { r.setRecordCount(std::nullopt); }},
        {"customCoverData", [](RecordItem &r) { r.setCustomCoverData(QByteArray()); },
         [](RecordItem &r) { r.setCustomCoverData(std::nullopt); }},
        {"photos", [&](RecordItem &r) { r.setPhotos(full.photos()); }, [](RecordItem &r) { r.setPhotos({}); }},
        {"listeningLog", [&](RecordItem &r) { r.setListeningLog(full.listeningLog()); },
         [](RecordItem &r) { r.setListeningLog({}); }},
        {"playNextOrder", [](RecordItem &r) { r.setPlayNextOrder(0); },
         [](RecordItem &r) { r.setPlayNextOrder(std::nullopt); }},
    };
    const RecordItem plain = plainRecord();
    const QByteArray plainBytes = encodeJson(plain);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordItem record = plain;
        c.clear(record);
        // Clearing a field that is already unset must not separate the copy from its source, which
        // sharesDataWith() shows and equality could not.
        EXPECT_TRUE(record.sharesDataWith(plain));
        c.set(record);
        EXPECT_NE(record, plain);
        const QByteArray bytes = encodeJson(record);
        const auto decoded = decodeRecord(bytes);
        ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
        EXPECT_EQ(decoded.value(), record);
        EXPECT_EQ(encodeJson(decoded.value()), bytes);

        RecordItem cleared = record;
        c.clear(cleared);
        EXPECT_EQ(cleared, plain);
        // Shows that clearing leaves no trace in the written JSON, such as an empty or null key.
        EXPECT_EQ(encodeJson(cleared), plainBytes);
        EXPECT_NE(record, cleared);
        EXPECT_EQ(encodeJson(record), bytes);
    }
}

TEST(RecordItemTest, WebAddressesReadBackAsSetAndAreSavedFullyEncoded)
{
    // Member pointers let the same checks run for both addresses. Another address can join the
    // table if its setter, getter and has method use these signatures.
    struct Field {
        const char *key;
        void (RecordItem::*set)(const std::optional<QUrl> &);
        std::optional<QUrl> (RecordItem::*get)() const;
        bool (RecordItem::*has)() const;
    };
    const Field fields[] = {
        {"sourceURL", &RecordItem::setSourceURL, &RecordItem::sourceURL, &RecordItem::hasSourceURL},
        {"coverArtURL", &RecordItem::setCoverArtURL, &RecordItem::coverArtURL, &RecordItem::hasCoverArtURL},
    };
    struct Case {
        const char *name;
        std::optional<QUrl> url;
    };
    // An absent address and a present but empty one are separate cases: the first writes no key,
    // the second does.
    const Case cases[] = {
        {"none", std::nullopt},
        {"plain", QUrl(u"https://www.discogs.com/release/42"_s)},
        {"upper-case scheme and host, a space, port, query and fragment",
         QUrl(u"HTTPS://Example.COM:8443/Some Path?q=a b&x=%2F#Frag"_s)},
        {"international host and path", QUrl(u"https://bücher.example/ä/ß?x=ü"_s)},
        {"credentials", QUrl(u"https://user:pw@example.com/"_s)},
        {"IPv6 host and an encoded slash", QUrl(u"http://[::1]:80/a%2Fb"_s)},
        {"present but empty", QUrl()},
    };
    const RecordItem plain = plainRecord();
    for (const Field &field : fields) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(field.key) + ": " + c.name);
            RecordItem record = plain;
            (record.*field.set)(c.url);
            const std::optional<QUrl> read = (record.*field.get)();
            EXPECT_EQ(read, c.url);
            EXPECT_EQ((record.*field.has)(), c.url.has_value());
            if (c.url) {
                EXPECT_EQ(read->toString(), c.url->toString());
            }

            // A copy changed afterwards leaves the first one as it was.
            RecordItem copy = record;
            (copy.*field.set)(QUrl(u"https://other.example/"_s));
            EXPECT_EQ((record.*field.get)(), c.url);

            const QJsonObject written = toObject(record);
            EXPECT_EQ(written.contains(QLatin1StringView(field.key)), c.url.has_value());
            // For an absent address there is nothing to read back, and for an empty one this test
            // goes no further than the key being written.
            if (!c.url || c.url->isEmpty())
                continue;
            // FullyEncoded is the form that is saved: the space in Some Path becomes %20, and an ä
            // in a path becomes %C3%A4.
            EXPECT_EQ(written.value(QLatin1StringView(field.key)).toString(), c.url->toString(QUrl::FullyEncoded));
            const QByteArray bytes = encodeJson(record);
            const auto decoded = decodeRecord(bytes);
            ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
            EXPECT_EQ(decoded.value(), record);
            EXPECT_EQ((decoded.value().*field.get)(), c.url);
            EXPECT_EQ(encodeJson(decoded.value()), bytes);
        }
    }
}

TEST(RecordItemTest, AStoredAddressInAnotherSpellingReadsAsItsUrlAndIsSavedAsBefore)
{
    // Written by hand or by another tool: the address is the one QUrl reads,
    // and saving writes it as QUrl writes it, as when the record held a QUrl.
    const QString texts[] = {
        u"HTTPS://Example.COM/a"_s,
        u"https://example.com/%7euser/%e2%82%ac"_s,
        u"https://example.com/caf\u00e9?q=\u00fc"_s,
        u"https://www.discogs.com/release/42"_s,
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        QJsonObject object = toObject(plainRecord());
        // Goes straight into the JSON, past setCoverArtURL(), as text that QUrl may spell
        // differently. For example, an upper-case scheme and host are saved in lower case, and é
        // is saved as %C3%A9.
        object[u"coverArtURL"_s] = text;
        const auto decoded = decodeRecord(toBytes(object));
        ASSERT_TRUE(decoded.ok()) << qPrintable(decoded.error().message());
        // The expected URL is parsed from the same text, so the test states a relation to QUrl and
        // not a list of spellings.
        const QUrl url(text, QUrl::StrictMode);
        EXPECT_EQ(decoded.value().coverArtURL(), url);
        EXPECT_EQ(decoded.value().coverArtURLText(), url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(toObject(decoded.value()).value(u"coverArtURL"_s).toString(), url.toString(QUrl::FullyEncoded));

        RecordItem set = plainRecord();
        set.setCoverArtURL(url);
        // A record read from the odd spelling equals one set from the URL, so the spelling in the
        // file must not take part in equality.
        EXPECT_EQ(decoded.value(), set);
    }
}
