#pragma once

// Libraries as collectors have them, for the benchmarks: copies with track lists,
// credits, genres, labels, values, tags and notes, about 2 KB each in the library file.
// The same seed gives the same library.

#include "core/library/library_document.h"
#include "core/model/music_entity.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QHash>
#include <QRandomGenerator>

namespace sleevebox::bench {

inline QUuid numberedUuid(quint32 kind, int n)
{
    return QUuid(kind, 0x1000, 0x4000, 0x80, 0, 0, 0, uchar(n >> 24), uchar(n >> 16), uchar(n >> 8), uchar(n));
}

inline RecordItem realisticRecord(int n)
{
    using namespace Qt::StringLiterals;
    const auto amount = [](int whole, const char16_t *cents) {
        return Decimal::fromString(QString(QString::number(whole) + QStringView(cents)));
    };
    static const QStringList genreNames = { u"Jazz"_s, u"Rock"_s, u"Electronic"_s, u"Funk / Soul"_s, u"Classical"_s,
        u"Hip Hop"_s, u"Folk, World, & Country"_s, u"Pop"_s };
    static const QStringList styleNames = { u"Hard Bop"_s, u"Modal"_s, u"Prog Rock"_s, u"Krautrock"_s, u"Ambient"_s,
        u"Techno"_s, u"Deep Funk"_s, u"Baroque"_s, u"Boom Bap"_s };
    static const QStringList roles = { u"Producer"_s, u"Engineer"_s, u"Bass"_s, u"Drums"_s, u"Piano"_s,
        u"Saxophone"_s, u"Written-By"_s, u"Mastered By"_s };
    static const QStringList tagNames = { u"Favourite"_s, u"To clean"_s, u"First pressing"_s, u"Signed"_s,
        u"Gift"_s, u"Listen next"_s };

    RecordItem::Init fields;
    fields.id = numberedUuid(1, n);
    fields.createdAt = Timestamp(700000000.25 + n * 37.5);
    fields.updatedAt = Timestamp(710000000.75 + n * 11.0);
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = u"The Album Recorded Live At Venue "_s + QString::number(n);
    fields.artist = u"Performer Ensemble "_s + QString::number(n % 1500);
    fields.artistSortName = u"Ensemble "_s + QString::number(n % 1500) + u", Performer"_s;
    fields.format = n % 4 == 0 ? MediaFormat::cd : MediaFormat::vinyl;
    fields.label = u"Record Label Company "_s + QString::number(n % 300);
    fields.catalogNumber = u"RLC-"_s + QString::number(10000 + n);
    fields.country = n % 3 ? u"UK"_s : u"US"_s;
    fields.releaseYear = 1958 + n % 65;
    fields.condition = MediaCondition::veryGoodPlus;
    fields.sleeveCondition = MediaCondition::veryGood;
    fields.location = u"Living room shelf "_s + QString::number(n % 40);
    for (int t = 0; t <= n % 3; ++t)
        fields.tags.append(tagNames.at((n + t * 2) % tagNames.size()));
    fields.notes = u"Record fair, spring "_s + QString::number(2000 + n % 25);
    fields.purchasePrice = amount(8 + n % 40, u".50");
    fields.purchaseCurrency = u"EUR"_s;
    fields.value.currency = u"EUR"_s;
    fields.value.low = amount(5 + n % 20, u".00");
    fields.value.median = amount(12 + n % 30, u".75");
    fields.value.high = amount(30 + n % 50, u".99");
    fields.value.source = LookupSource::discogs;
    fields.value.checkedAt = Timestamp(720000000.0 + n);
    fields.discogsReleaseID = 1000000 + n;
    fields.sourceURL = QUrl(u"https://www.discogs.com/release/"_s + QString::number(1000000 + n));
    fields.coverArtURL = QUrl(u"https://i.discogs.com/cover/"_s + QString::number(1000000 + n) + u".jpg"_s);
    RecordItem record(fields);
    record.setMatrixRunout(u"RLC-"_s + QString::number(10000 + n) + u"-A1 STERLING"_s);

    MusicMetadata music;
    music.setOriginalYear(1958 + n % 65);
    music.setGenres({ genreNames.at(n % genreNames.size()), genreNames.at((n + 3) % genreNames.size()) });
    music.setStyles({ styleNames.at(n % styleNames.size()) });
    QList<MusicCredit> credits;
    for (int c = 0; c < 2 + n % 3; ++c)
        credits.append(MusicCredit { u"Session Musician "_s + QString::number((n + c * 7) % 900), roles.at(c % roles.size()) });
    music.setCredits(credits);
    if (auto label = MusicEntity::make(MusicEntity::Kind::label, LookupSource::discogs,
            QString::number(1 + n % 300), u"Record Label Company "_s + QString::number(n % 300)))
        music.setLabels(QList<MusicEntity> { *label });
    QList<RecordTrack> tracks;
    const int trackCount = 6 + n % 9;
    for (int t = 0; t < trackCount; ++t) {
        RecordTrack track;
        track.position = (t < trackCount / 2 ? u"A"_s : u"B"_s) + QString::number(t % (trackCount / 2 + 1) + 1);
        // Titles differ from copy to copy, as they do in real collections.
        track.title = u"Song "_s + QString::number(n) + u"-"_s + QString::number(t + 1);
        track.durationSeconds = 150 + (n * 13 + t * 29) % 400;
        if (t % 5 == 0)
            track.credits = { MusicCredit { u"Featured Soloist "_s + QString::number(n % 200), u"Trumpet"_s } };
        tracks.append(track);
    }
    music.setTracks(tracks);
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(QString::number(1000000 + n));
    music.setCheckedAt(Timestamp(720000000.0 + n));
    record.setMusic(music);
    return record;
}

inline LibraryDocument realisticLibrary(int copies)
{
    QList<RecordItem> records;
    records.reserve(copies);
    for (int n = 0; n < copies; ++n)
        records.append(realisticRecord(n));
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    return document;
}



using namespace Qt::StringLiterals;

inline const QStringList artists { u"The Beatles"_s, u"Björk"_s, u"Sigur Rós"_s, u"Miles Davis"_s, u"Kraftwerk"_s,
    u"Motörhead"_s, u"Nina Simone"_s, u"Røyksopp"_s, u"Aphex Twin"_s, u"Ólafur Arnalds"_s, u"John Coltrane"_s,
    u"Portishead"_s, u"Can"_s, u"Neu!"_s, u"Talking Heads"_s };
inline const QStringList words { u"Blue"_s, u"Night"_s, u"Train"_s, u"Garden"_s, u"Electric"_s, u"Silence"_s, u"Paper"_s,
    u"Moon"_s, u"River"_s, u"Glass"_s, u"Échos"_s, u"Winter"_s };

// About 2 KB per copy: track list, credits, tags, values.
inline QList<RecordItem> library(int count)
{
    QRandomGenerator random(20240101);
    const auto pick = [&](const QStringList &list) { return list[random.bounded(int(list.size()))]; };
    QList<RecordItem> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        RecordItem r;
        r.setId(QUuid::createUuid());
        r.setCreatedAt(Timestamp(double(i) * 60));
        r.setArtist(pick(artists));
        r.setTitle(pick(words) + u' ' + pick(words) + u' ' + QString::number(i));
        r.setFormat(allMediaFormats[size_t(random.bounded(int(allMediaFormats.size())))]);
        r.setLabel(pick(words) + u" Records"_s);
        r.setCatalogNumber(u"CAT-"_s + QString::number(random.bounded(100000)));
        r.setCountry(i % 3 ? u"GB"_s : u"Germany"_s);
        const QString barcode = QString::number(500000000000LL + random.bounded(99999999));
        r.setBarcodeOriginal(barcode);
        r.setBarcodeNormalized(barcode);
        if (i % 4)
            r.setReleaseYear(1960 + random.bounded(60));
        r.setLocation(u"Shelf "_s + QChar(u'A' + random.bounded(8)));
        r.setTags({ pick(words), pick(words) });
        r.setNotes(i % 5 ? QString() : u"Bought at a fair, "_s + pick(words));
        MusicMetadata music;
        QList<RecordTrack> tracks;
        for (int t = 0; t < 8; ++t) {
            RecordTrack track;
            track.position = QString::number(t + 1);
            track.title = pick(words) + u' ' + pick(words);
            tracks.append(track);
        }
        music.setTracks(tracks);
        QList<MusicCredit> credits;
        for (const QString &role : { u"Producer"_s, u"Engineer"_s, u"Bass"_s, u"Drums"_s }) {
            MusicCredit credit;
            credit.name = pick(words) + u' ' + pick(artists);
            credit.role = role;
            credits.append(credit);
        }
        music.setCredits(credits);
        music.setGenres({ pick(words) });
        r.setMusic(music);
        if (i % 2) {
            PriceRange value;
            value.currency = u"EUR"_s;
            value.median = Decimal(random.bounded(100));
            r.setValue(value);
        }
        records.append(r);
    }
    return records;
}

inline const QList<RecordItem> &libraryOf(int count)
{
    static QHash<int, QList<RecordItem>> made;
    if (!made.contains(count))
        made.insert(count, library(count));
    return made[count];
}

}
