#pragma once

// A generated library whose copies look like a user's: artists with
// diacritics, track lists, credits, tags, locations and values. The same seed
// gives the same library.
#include "core/model/record_item.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QUuid>

namespace sleevebox::bench {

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

} // namespace sleevebox::bench
