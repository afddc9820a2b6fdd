#pragma once

// Libraries as collectors have them, for the benchmarks: copies with track lists
// of 6 to 14 tracks, credits, genres, styles, labels, values, tags and notes,
// about 2 KB each in the library file. Thousands of artists hold Zipf-like
// shares of the copies (the first about 2.5 %, most a copy or two), titles
// and texts come from a vocabulary of a few hundred real words with accented
// letters, and popular albums are owned in several copies, so searches and
// related copies find what a user's would.
// Copy n is always the same copy, with the id numberedUuid(1, n).

#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/library/smart_collection.h"
#include "core/model/listening_entry.h"
#include "core/model/music_entity.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include <QHash>
#include <QSet>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace sleevebox::bench {

// Ids spread like the random ones the app makes: numbered ids would give Qt's
// QUuid hash consecutive values, one solid run in every id table, which a
// user's library never has.
inline QUuid numberedUuid(quint32 kind, int n)
{
    const auto mix = [](quint64 x) {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    };
    // The mix is one-to-one and every bit of its first value is kept, so ids
    // never repeat.
    const quint64 high = mix((quint64(kind) << 32) | quint32(n));
    const quint64 low = mix(high);
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort(0x4000 | (high & 0x0fff)), uchar(0x80 | ((high >> 12) & 0x0f)),
        uchar(low >> 48), uchar(low >> 40), uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8),
        uchar(low));
}

namespace realistic {

using namespace Qt::StringLiterals;

// Words of titles, labels, notes and tags: a real vocabulary, some accented.
inline const QStringList &vocabulary()
{
    static const QStringList words = QStringLiteral(
        "Blue Night Train Garden Electric Silence Paper Moon River Glass \u00C9chos Winter Summer Autumn Spring "
        "Morning Evening Midnight Dawn Dusk Light Shadow Fire Water Stone Iron Gold Silver Velvet Crystal Ocean "
        "Desert Forest Mountain Valley City Street Highway Bridge Harbour Island Station Tower Castle Palace Church "
        "Heart Soul Mind Body Dream Memory Story Song Dance Rhythm Blues Waltz Ballad Anthem Hymn Prayer Echo "
        "Mirror Window Door Room House Home Road Journey Voyage Return Escape Flight Fall Rise Wave Storm Thunder "
        "Rain Snow Wind Cloud Star Sun Planet Orbit Signal Machine Radio Television Telephone Engine Motor "
        "Factory Circuit Pulse Static Noise Quiet Still Slow Fast Wild Gentle Broken Golden Hollow Lonely Lost "
        "Found Hidden Secret Sacred Strange Modern Ancient Future Past Present Forever Never Always Tonight "
        "Tomorrow Yesterday Love Hope Fear Anger Joy Sorrow Desire Freedom Truth Lies Honey Sugar Salt Pepper "
        "Coffee Wine Whisky Smoke Ashes Dust Bones Blood Tears Kiss Touch Hands Eyes Lips Faces Names Words "
        "Letters Pictures Colours Red Green Black White Grey Purple Orange Yellow Scarlet Violet Crimson Amber "
        "Jade Ivory Ebony Coral Pearl Diamond Ruby Emerald Sapphire Tiger Wolf Fox Raven Swan Eagle Horse Snake "
        "Lion Bear Deer Whale Dolphin Butterfly Spider Bee Rose Lily Orchid Tulip Daisy Willow Oak Pine Cedar "
        "Maple Birch Harvest Festival Carnival Circus Theatre Cinema Opera Symphony Concerto Sonata Nocturne "
        "Prelude Fugue Suite Overture Requiem Serenade Lullaby Bass Drum Guitar Piano Organ Violin Trumpet Horn "
        "Caf\u00E9 No\u00EBl \u00DCber Se\u00F1or M\u00E5ne S\u0153ur Fj\u00F6rd Na\u00EFve R\u00EAve "
        "\u00C9t\u00E9 Gar\u00E7on S\u00E3o \u00C5ngstr\u00F6m Z\u00FCrich Kr\u00E4ftig Bl\u00E5 "
        "Lumi\u00E8re").split(u' ');
    return words;
}

// Artists: a few well-known ones first, then thousands of made-up persons and
// bands, each name once.
inline const QStringList &artists()
{
    static const QStringList names = [] {
        QStringList result { u"The Beatles"_s, u"Bj\u00F6rk"_s, u"Sigur R\u00F3s"_s, u"Miles Davis"_s,
            u"Kraftwerk"_s, u"Mot\u00F6rhead"_s, u"Nina Simone"_s, u"R\u00F8yksopp"_s, u"Aphex Twin"_s,
            u"\u00D3lafur Arnalds"_s, u"John Coltrane"_s, u"Portishead"_s, u"Can"_s, u"Neu!"_s,
            u"Talking Heads"_s };
        const QStringList first = QStringLiteral(
            "Anna Ben Clara David Elena Felix Grace Hugo Ingrid Jonas Karin Leo Maria Nils Olga Paul Rosa Sven "
            "Tove Viktor Wanda Yann Zo\u00EB Ad\u00E8le Bj\u00F6rn Chlo\u00E9 Dag Emil Frida Gustav Hanna Isak "
            "Jos\u00E9 Lars Malin Nora Oskar Petra Ren\u00E9e Sofia Tom\u00E1s Ulla Vera William Agnes Carl "
            "Dorothy Ella Frank Billie Sarah Chet Herbie Thelonious Charles Louis Ornette Wayne Dexter Sonny").split(u' ');
        const QStringList last = QStringLiteral(
            "Andersson Berg Carlsson Dahl Eklund Fischer Gr\u00F6nberg Hansen Iversen Jensen Kowalski Lindqvist "
            "M\u00FCller Nielsen Olsen Petersen Quist Rasmussen Schmidt Thomsen Urban Vogel Weber Young Zimmermann "
            "Brown Clarke Davies Evans Fitzgerald Gordon Harris Irving Jackson King Lewis Morgan Nash O'Brien "
            "Parker Quinn Roberts Smith Taylor Underwood Vaughan Walker Baker Hancock Monk Mingus Armstrong "
            "Coleman Shorter Gordon Rollins Holiday Blakey Evans Mobley").split(u' ');
        const QStringList &words = vocabulary();
        // Persons and bands interleaved; the i-th of each kind is a distinct
        // pair of the tables, walked so that neighbours share little.
        QSet<QString> seen(result.cbegin(), result.cend());
        for (qsizetype i = 0; result.size() < 4000; ++i) {
            const qsizetype k = i % 3 == 2 ? i / 3 : i / 3 * 2 + i % 3;
            const QString name = i % 3 == 2
                ? QString(u"The "_s + words.at(k % words.size()) + u' '
                      + words.at((k / words.size() + 7 * k) % words.size()) + u's')
                : QString(first.at(k % first.size()) + u' ' + last.at((k / first.size() + 11 * k) % last.size()));
            if (!seen.contains(name)) {
                seen.insert(name);
                result.append(name);
            }
        }
        return result;
    }();
    return names;
}

// The artist of a copy drawn from `unit` in [0, 1): a Zipf-like share, the
// r-th artist holding a share proportional to 1 / (r + 5).
inline qsizetype zipfArtist(double unit)
{
    static const std::vector<double> cumulative = [] {
        std::vector<double> sums;
        double sum = 0;
        for (qsizetype r = 0; r < artists().size(); ++r) {
            sum += 1.0 / double(r + 5);
            sums.push_back(sum);
        }
        for (double &value : sums)
            value /= sum;
        return sums;
    }();
    return qsizetype(std::upper_bound(cumulative.begin(), cumulative.end() - 1, unit) - cumulative.begin());
}

} // namespace realistic

inline RecordItem realisticRecord(int n)
{
    using namespace Qt::StringLiterals;
    const QStringList &artists = realistic::artists();
    const QStringList &words = realistic::vocabulary();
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
    // The album: a popular artist's copies spread over more albums, and some
    // albums are owned in several copies or editions.
    const qsizetype artist = realistic::zipfArtist(random.generateDouble());
    const int album = random.bounded(2 + int(3000 / (artist + 5)));
    QRandomGenerator albumRandom(quint32(artist * 1000 + album));
    const auto albumWord = [&] { return words.at(albumRandom.bounded(int(words.size()))); };
    QString title = albumWord();
    for (int w = albumRandom.bounded(3); w >= 0; --w)
        title += u' ' + albumWord();

    RecordItem::Init fields;
    fields.id = numberedUuid(1, n);
    fields.createdAt = Timestamp(700000000.25 + n * 37.5);
    fields.updatedAt = Timestamp(710000000.75 + n * 11.0);
    fields.barcodeOriginal = QString::number(5012345678900LL + n);
    fields.barcodeNormalized = fields.barcodeOriginal;
    fields.title = title;
    fields.artist = artists.at(artist);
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

// The starter collections and a few a collector makes: a search, one copy of
// each CD, the copies owned more than once, a shelf.
inline QList<SmartCollection> realisticSmartCollections()
{
    using namespace Qt::StringLiterals;
    const auto made = [](int n, const QString &name, const QString &search, CollectionFormatFilter format,
                          CollectionCopyFilter copies, const QString &location) {
        return SmartCollection { numberedUuid(9, n), name,
            SmartCollectionQuery(search, format, CollectionValueFilter::all, copies, CollectionCoverFilter::all,
                location, {}, CollectionSort::artist, true) };
    };
    return SmartCollection::starters()
        + QList<SmartCollection> {
              made(1, u"Blue"_s, u"blue"_s, CollectionFormatFilter::all, CollectionCopyFilter::all, QString()),
              made(2, u"CDs"_s, QString(), CollectionFormatFilter::cd, CollectionCopyFilter::hideDuplicates, QString()),
              made(3, u"Owned twice"_s, QString(), CollectionFormatFilter::all, CollectionCopyFilter::multiple,
                  QString()),
              made(4, u"Shelf A"_s, QString(), CollectionFormatFilter::all, CollectionCopyFilter::all,
                  u"Living room shelf A"_s),
          };
}

// What a collector keeps beside the copies, scaled with them as in the
// libraries measured from outside: a listening log on a tenth of the copies
// (1 to 5 listenings, half of them rated), a batch per 1,000 copies (10 to 60
// copies each, a quarter of them sales), 3 % as many wanted releases (some of
// them owned already), a sale per 200 copies, a loan per 100 and a saved box
// per 500 (a plan of 40 copies each, none located in it yet).
inline void addCollectorsParts(LibraryDocument &document)
{
    using namespace Qt::StringLiterals;
    QRandomGenerator random(1009);
    const Timestamp now(800000000.0);
    {
        // Its own generator, so the parts below stay as they were.
        QRandomGenerator listened(1013);
        QList<RecordItem> logged = document.records();
        for (qsizetype i = 0; i < logged.size(); ++i) {
            if (listened.bounded(10) != 0)
                continue;
            QList<ListeningEntry> log;
            double at = logged[i].createdAt().secondsSinceReferenceDate();
            for (int e = 1 + int(listened.bounded(5)); e > 0; --e) {
                at += 100000.0 + listened.generateDouble() * 2e7;
                const std::optional<int> rating
                    = listened.bounded(2) ? std::optional<int>(1 + int(listened.bounded(5))) : std::nullopt;
                log.append(ListeningEntry(numberedUuid(26, int(i * 8 + log.size())), Timestamp(at), QString(), rating));
            }
            logged[i].setListeningLog(log);
        }
        document.setRecords(logged);
    }
    const QList<RecordItem> &records = document.records();
    const int n = int(records.size());
    const Decimal price = Decimal::fromString(u"12.50"_s).value();
    const Decimal fees = Decimal::fromString(u"1.20"_s).value();
    qsizetype used = 0;
    QList<CollectionBatch> batches;
    for (int b = 0; b < std::max(2, n / 1000); ++b) {
        const CollectionBatchKind kind = b % 4 ? CollectionBatchKind::acquisition : CollectionBatchKind::sale;
        const CollectionBatchDetails details(u"Lot "_s + QString::number(b + 1), std::nullopt, QString(),
            std::nullopt, u"EUR"_s, QString(), std::nullopt);
        CollectionBatch batch(numberedUuid(20, b), kind, details, now);
        const int size = 10 + int(random.bounded(51));
        for (int k = 0; k < size && used < records.size(); ++k, ++used) {
            const RecordItem &copy = records[(used * 7919) % records.size()];
            batch.entries.append(CollectionBatchEntry(
                copy, kind == CollectionBatchKind::sale ? BatchStage::unpriced : BatchStage::scanned, now));
        }
        batches.append(batch);
    }
    document.setBatches(batches);

    QList<WantedRelease> wantlist;
    for (int w = 0; w < std::max(1, n * 3 / 100); ++w) {
        RecordItem release = records[(qsizetype(w) * 104729) % records.size()];
        release.setId(numberedUuid(21, w));
        if (w % 3 != 0)
            release.setTitle(release.title() + u" (Deluxe)"_s);
        wantlist.append(WantedRelease { numberedUuid(22, w), release, QString(), price, u"EUR"_s, QString(), now });
    }
    document.setWantlist(wantlist);

    QList<SoldRecord> sales;
    for (int s = 0; s < std::max(1, n / 200); ++s) {
        RecordItem sold = records[(qsizetype(s) * 15485863) % records.size()];
        sold.setId(numberedUuid(23, s));
        sales.append(SoldRecord { sold, price, fees, u"EUR"_s, now, u"Shop"_s, QString() });
    }
    document.setSales(sales);

    QList<RecordLoan> loans;
    for (int l = 0; l < std::max(1, n / 100); ++l) {
        const RecordItem &lent = records[(qsizetype(l) * 7927 + 3) % records.size()];
        loans.append(RecordLoan(numberedUuid(24, l), lent, u"Borrower "_s + QString::number(l % 40), now,
            std::nullopt, l % 3 == 0 ? std::optional<Timestamp>(Timestamp(now.secondsSinceReferenceDate() + 86400)) : std::nullopt,
            QString()));
    }
    document.setLoans(loans);

    QList<SavedBox> boxes;
    for (int b = 0; b < std::max(1, n / 500); ++b) {
        SavedBox box;
        box.id = numberedUuid(25, b);
        box.name = u"Box "_s + QString::number(b + 1).rightJustified(3, u'0');
        box.capacity = 100;
        for (int k = 0; k < 40; ++k) {
            const QUuid id = records[(qsizetype(b) * 40 + k) * 37 % records.size()].id();
            if (!box.recordIDs.contains(id))
                box.recordIDs.append(id);
        }
        boxes.append(box);
    }
    document.setSavedBoxes(boxes);
}

// The spread of the libraries measured from outside where the pages show it
// row by row: copies over 60 shelves, crates and boxes (a seventh in none), and
// paid prices in three currencies (a third of the copies without one). Where
// a copy stood in one of the eight shelves it mostly stays, so the saved
// boxes named like them still hold copies.
inline void spreadAsMeasuredOutside(LibraryDocument &document)
{
    using namespace Qt::StringLiterals;
    QStringList places;
    for (const QChar row : u"ABCDEF"_s) {
        for (int i = 1; i <= 6; ++i)
            places.append(u"Shelf "_s + row + QString::number(i));
    }
    for (int i = 1; i <= 12; ++i)
        places.append(u"Crate "_s + QString::number(i));
    for (int i = 1; i <= 6; ++i) {
        places.append(u"Living room/Shelf "_s + QString::number(i));
        places.append(u"Attic/Box "_s + QString::number(i));
    }
    QList<RecordItem> records = document.records();
    for (qsizetype n = 0; n < records.size(); ++n) {
        RecordItem &copy = records[n];
        if (n % 7 == 3)
            copy.setLocation(QString());
        else if (n % 7 >= 4)
            copy.setLocation(places.at((n / 7) % places.size()));
        if (n % 3 == 2) {
            copy.setPurchasePrice(std::nullopt);
            copy.setPurchaseCurrency(std::nullopt);
        } else if (n % 10 < 2) {
            copy.setPurchaseCurrency(u"USD"_s);
        } else if (n % 10 == 3) {
            copy.setPurchaseCurrency(u"GBP"_s);
        }
    }
    document.setRecords(records);
}

inline LibraryDocument realisticLibrary(int copies)
{
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(realisticRecords(copies));
    document.setSmartCollections(realisticSmartCollections());
    return document;
}

} // namespace sleevebox::bench
