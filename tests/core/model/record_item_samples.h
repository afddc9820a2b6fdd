/*
 * Supplies the values from which the record tests start. init() gives the constructor arguments,
 * plainRecord() builds a record from them, and fullRecord() extends them and then adds the
 * remaining fields through setters. Ids, times and decimals are fixed, so two calls give equal
 * records that tests can compare. The JSON helpers lead from a value to bytes or to a Qt object,
 * and from bytes back to a record.
 */
#pragma once

// Small builders shared by the record tests: a plain record, a record with every
// field set, and JSON helpers around the writer and the typed reader.

#include "core/model/record_item.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace sleevebox::samples {

// Pads n with zeros to the 12 digits of the last group: uuid(90) ends in 000000000090. The same n
// gives the same id in each test.
inline QUuid uuid(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// The parsed value is dereferenced without a check, so the text must be a valid decimal.
inline Decimal decimal(const char16_t *text)
{
    return *Decimal::fromString(QStringView(text));
}

// Only the currency is given; the field-by-field equality test relies on this range differing from
// the filled one in fullRecord().
inline PriceRange price(const QString &currency)
{
    PriceRange range;
    range.currency = currency;
    return range;
}

// The 25 arguments of a new record, with every required field set.
inline RecordItem::Init init()
{
    RecordItem::Init fields;
    fields.id = uuid(1);
    fields.createdAt = Timestamp(700000000.25);
    fields.updatedAt = Timestamp(700000100.5);
    fields.barcodeOriginal = QStringLiteral("0 12345-67890 5");
    fields.barcodeNormalized = QStringLiteral("012345678905");
    fields.title = QStringLiteral("Kind of Blue");
    fields.artist = QStringLiteral("Miles Davis");
    fields.format = MediaFormat::vinyl;
    fields.label = QStringLiteral("Columbia");
    fields.catalogNumber = QStringLiteral("CL 1355");
    fields.country = QStringLiteral("US");
    fields.condition = MediaCondition::veryGoodPlus;
    fields.sleeveCondition = MediaCondition::good;
    fields.location = QStringLiteral("Shelf A");
    fields.notes = QStringLiteral("First pressing?");
    fields.value = price(QStringLiteral("EUR"));
    return fields;
}

inline RecordItem plainRecord()
{
    return RecordItem(init());
}

inline MusicMetadata someMusic()
{
    MusicMetadata music;
    music.setGenres({QStringLiteral("Jazz")});
    music.setStyles({QStringLiteral("Modal")});
    MusicCredit credit;
    credit.name = QStringLiteral("Miles Davis");
    credit.role = QStringLiteral("Artist");
    music.setCredits({credit});
    RecordTrack track;
    track.position = QStringLiteral("A1");
    track.title = QStringLiteral("So What");
    track.durationSeconds = 562;
    music.setTracks({track});
    music.setSource(LookupSource::discogs);
    // This is the release that fullRecord() is linked to, 42, as text here and as a number there.
    // The listening duration test needs the two to agree before the 562 seconds of the track
    // count.
    music.setSourceReleaseID(QStringLiteral("42"));
    music.setCheckedAt(Timestamp(700000000));
    return music;
}

// A record whose 40 fields all hold a value (optional ones present).
inline RecordItem fullRecord()
{
    RecordItem::Init fields = init();
    fields.artistSortName = QStringLiteral("Davis, Miles");
    fields.releaseYear = 1959;
    fields.tags = {QStringLiteral("Jazz"), QStringLiteral("Favourite")};
    fields.purchasePrice = decimal(u"12.5");
    fields.purchaseCurrency = QStringLiteral("USD");
    fields.value.low = decimal(u"10");
    // 20.05 has no exact binary form, so it shows whether decimal digits are kept as written.
    fields.value.median = decimal(u"20.05");
    fields.value.high = decimal(u"35");
    fields.value.source = LookupSource::discogs;
    fields.value.checkedAt = Timestamp(700000200);
    fields.musicBrainzReleaseID = QStringLiteral("0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2");
    fields.discogsReleaseID = 42;
    fields.sourceURL = QUrl(QStringLiteral("https://www.discogs.com/release/42"));
    fields.coverArtURL = QUrl(QStringLiteral("https://i.discogs.com/42.jpg"));
    RecordItem record(fields);

    record.setArtistNamePreference(ArtistNamePreference(uuid(90), QStringLiteral("Miles"),
                                                        QStringLiteral("Miles Davis"), {}, 42,
                                                        fields.musicBrainzReleaseID, true));
    record.setDiscogsImportIdentity(uuid(91));
    record.setArtistSortNameOverride(QStringLiteral("Davis"));
    record.setSaleListing(SaleListing(decimal(u"45.00"), QStringLiteral("EUR"), Timestamp(700000300),
                                      QStringLiteral("Market"), QStringLiteral("Pick-up only")));
    record.setMatrixRunout(QStringLiteral("XLP 47324-1A"));
    PressingEvidence pressing;
    pressing.setLabelText(QStringLiteral("Six eye"));
    record.setPressing(pressing);
    record.setEditionNotes(QStringLiteral("Mono"));
    record.setVinylColor(QStringLiteral("Black"));
    record.setRecordCount(1);
    // This and the photo below are the two binary values, which the binary hook test counts as two
    // blobs.
    record.setCustomCoverData(QByteArray("cover-bytes"));
    record.setPhotos({RecordPhoto(uuid(92), RecordPhotoCategory::label, QStringLiteral("Side A"),
                                  Timestamp(700000400), QByteArray("photo-bytes"))});
    record.setMusic(someMusic());
    record.setListeningLog({ListeningEntry(uuid(93), Timestamp(700000500), QStringLiteral("Loud"), 5)});
    record.setPlayNextOrder(3);
    record.setStorageStatus(RecordStorageStatus::inStorage);
    return record;
}

// Works for a type with an encode() method that takes a JsonWriter. The sorted default makes the
// bytes of two equal records comparable, and without a binary hook byte arrays are written as
// base64 text.
template <class T>
QByteArray encodeJson(const T &value, JsonWriter::KeyOrder order = JsonWriter::KeyOrder::sorted,
                      JsonWriter::BinaryWriter binary = {})
{
    JsonWriter writer(order, std::move(binary));
    value.encode(writer);
    return writer.takeBytes();
}

// Goes through the written bytes, so a test sees what would be stored and can remove or change
// single keys before toBytes().
inline QJsonObject toObject(const RecordItem &record)
{
    return QJsonDocument::fromJson(encodeJson(record)).object();
}

inline QByteArray toBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline CodingResult<RecordItem> decodeRecord(const QByteArray &bytes, const JsonReadOptions &options = {})
{
    return decodeJson<RecordItem>(bytes, options);
}

} // namespace sleevebox::samples
