#pragma once

// Libraries as collectors have them, for the benchmarks: copies with track lists
// of 6 to 14 tracks, credits, genres, styles, labels, values, tags and notes,
// about 2 KB each in the library file. Names and titles come from small
// vocabularies with accented letters, so searches find what a user's would.
// Copy n is always the same copy, with the id numberedUuid(1, n).

#include "core/library/library_document.h"
#include "core/model/music_entity.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace sleevebox::bench {

inline QUuid numberedUuid(quint32 kind, int n)
{
    return QUuid(kind, 0x1000, 0x4000, 0x80, 0, 0, 0, uchar(n >> 24), uchar(n >> 16), uchar(n >> 8), uchar(n));
}

inline RecordItem realisticRecord(int n)
{
    using namespace Qt::StringLiterals;
    static const QStringList artists { u"The Beatles"_s, u"Bj\u00F6rk"_s, u"Sigur R\u00F3s"_s, u"Miles Davis"_s,
        u"Kraftwerk"_s, u"Mot\u00F6rhead"_s, u"Nina Simone"_s, u"R\u00F8yksopp"_s, u"Aphex Twin"_s,
        u"\u00D3lafur Arnalds"_s, u"John Coltrane"_s, u"Portishead"_s, u"Can"_s, u"Neu!"_s, u"Talking Heads"_s };
    static const QStringList words { u"Blue"_s, u"Night"_s, u"Train"_s, u"Garden"_s, u"Electric"_s, u"Silence"_s,
        u"Paper"_s, u"Moon"_s, u"River"_s, u"Glass"_s, u"\u00C9chos"_s, u"Winter"_s };
    static const QStringList genreNames = { u"Jazz"_s, u"Rock"_s, u"Electronic"_s, u"Funk / Soul"_s, u"Classical"_s,
        u"Hip Hop"_s, u"Folk, World, & Country"_s, u"Pop"_s };
    static const QStringList styleNames = { u"Hard Bop"_s, u"Modal"_s, u"Prog Rock"_s, u"Krautrock"_s, u"Ambient"_s,
        u"Techno"_s, u"Deep Funk"_s, u"Baroque"_s, u"Boom Bap"_s };
    static const QStringList roles = { u"Producer"_s, u"Engineer"_s, u"Bass"_s, u"Drums"_s, u"Piano"_s,
        u"Saxophone"_s, u"Written-By"_s, u"Mastered By"_s };
    static const QStringList tagNames = { u"Favourite"_s, u"To clean"_s, u"First pressing"_s, u"Signed"_s,
        u"Gift"_s, u"Listen next"_s };
    QRandomGenerator random(20240101u + quint32(n));
    const auto pick = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    const auto amount = [](int whole, const char16_t *cents) {
        return Decimal::fromString(QString(QString::number(whole) + QStringView(cents)));
    };

    RecordItem::Init fields;
    fields.id = numberedUuid(1, n);
    fields.createdAt = Timestamp(700000000.25 + n * 37.5);
    fields.updatedAt = Timestamp(710000000.75 + n * 11.0);
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = pick(words) + u' ' + pick(words) + u' ' + QString::number(n);
    fields.artist = pick(artists);
    fields.format = allMediaFormats[size_t(random.bounded(int(allMediaFormats.size())))];
    fields.label = pick(words) + u" Records"_s;
    fields.catalogNumber = u"RLC-"_s + QString::number(10000 + n);
    fields.country = n % 3 ? u"UK"_s : u"Germany"_s;
    if (n % 4)
        fields.releaseYear = 1958 + n % 65;
    fields.condition = MediaCondition::veryGoodPlus;
    fields.sleeveCondition = MediaCondition::veryGood;
    fields.location = u"Living room shelf "_s + QChar(u'A' + n % 8);
    for (int t = 0; t <= n % 3; ++t)
        fields.tags.append(tagNames.at((n + t * 2) % tagNames.size()));
    fields.tags.append(pick(words));
    fields.notes = n % 5 ? u"Record fair, spring "_s + QString::number(2000 + n % 25)
                         : u"Bought at a fair, "_s + pick(words);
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
    RecordItem record(fields);
    record.setMatrixRunout(u"RLC-"_s + QString::number(10000 + n) + u"-A1"_s);

    MusicMetadata music;
    music.setOriginalYear(1958 + n % 65);
    music.setGenres({ genreNames.at(n % genreNames.size()), genreNames.at((n + 3) % genreNames.size()) });
    music.setStyles({ styleNames.at(n % styleNames.size()) });
    QList<MusicCredit> credits;
    for (int c = 0; c < 2 + n % 3; ++c)
        credits.append(MusicCredit { pick(words) + u' ' + pick(artists), roles.at((n + c) % roles.size()) });
    music.setCredits(credits);
    if (auto label = MusicEntity::make(
            MusicEntity::Kind::label, LookupSource::discogs, QString::number(1 + n % 300), fields.label))
        music.setLabels(QList<MusicEntity> { *label });
    QList<RecordTrack> tracks;
    const int trackCount = 6 + n % 9;
    for (int t = 0; t < trackCount; ++t) {
        RecordTrack track;
        track.position = (t < trackCount / 2 ? u"A"_s : u"B"_s) + QString::number(t % (trackCount / 2 + 1) + 1);
        track.title = pick(words) + u' ' + pick(words);
        track.durationSeconds = 150 + (n * 13 + t * 29) % 400;
        if (t % 5 == 0)
            track.credits = { MusicCredit { pick(artists), u"Trumpet"_s } };
        tracks.append(track);
    }
    music.setTracks(tracks);
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(QString::number(1000000 + n));
    music.setCheckedAt(Timestamp(720000000.0 + n));
    record.setMusic(music);
    return record;
}

inline QList<RecordItem> realisticRecords(int copies)
{
    QList<RecordItem> records;
    records.reserve(copies);
    for (int n = 0; n < copies; ++n)
        records.append(realisticRecord(n));
    return records;
}

// Made once per size for the benchmarks that only read the copies.
inline const QList<RecordItem> &libraryOf(int copies)
{
    static QHash<int, QList<RecordItem>> made;
    if (!made.contains(copies))
        made.insert(copies, realisticRecords(copies));
    return made[copies];
}

inline LibraryDocument realisticLibrary(int copies)
{
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(realisticRecords(copies));
    return document;
}

} // namespace sleevebox::bench
