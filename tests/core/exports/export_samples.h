/*
 * Builds the fixed records and sales that the export tests feed to the CSV and Markdown exporters.
 * Value ages are counted back from one constant moment, so the exported text does not depend on
 * the clock. Small helpers make a bare copy, its pressing evidence and its amounts; library()
 * layers unusual content on top of them, and sales() takes its sold copy from library(). Tests
 * pick copies by list position, so the order of that list must stay as it is.
 */
#pragma once

#include "core/library/library_samples.h"

#include "core/judgement/pressing_judgement.h"
#include "core/library/sold_record.h"
#include "core/model/music_entity.h"
#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>
#include <QUuid>

namespace sleevebox::exportsamples {

using namespace Qt::StringLiterals;

using librarysamples::uuid;

// The moment the samples are exported at.
inline Timestamp now()
{
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone::utc()));
}

// Goes back in seconds: 5 hours is 18000 seconds before noon, which is 07:00 UTC.
inline Timestamp hoursBefore(double hours)
{
    return now().addingSeconds(-hours * 3600);
}

// Takes the artist before the title, while librarysamples::record wants the title first. Both are
// QString, so a swapped call would still compile.
inline RecordItem plainCopy(int n, const QString &artist, const QString &title, MediaFormat format)
{
    return librarysamples::record(n, title, artist, format);
}

// The release ID goes into the single reference and is also set as the selected ID, so the
// selection points at a reference in the list. Callers pass the number they give the copy as its
// Discogs release ID, 42 or 77.
inline PressingEvidence evidence(qint64 releaseID)
{
    PressingReference reference;
    reference.id = releaseID;
    reference.title = u"Tago Mago"_s;
    reference.country = u"Germany"_s;
    reference.year = 1971;
    reference.identifiers = { { u"UAS 29211 A-1"_s, u"Matrix"_s } };
    reference.checkedAt = Timestamp(700000000.5);
    PressingEvidence result;
    result.setObservations(
        { RunoutObservation(uuid(101), 1, u"A"_s, u"UAS 29211 A-1"_s, RunoutObservation::Method::etched) });
    result.setLabelText(u"United Artists Records"_s);
    result.setNotes(u"Label & sleeve <match>"_s);
    result.setReferences({ reference });
    result.setSelectedReferenceID(releaseID);
    return result;
}

// Reading amounts from text keeps 45.50 out of binary floating point. The parse result is
// unwrapped at once, so the text must be a valid decimal.
inline Decimal amount(const char16_t *text)
{
    return Decimal::fromString(QStringView(text)).value();
}

// Copies with tracks, credits, pressing evidence, linked labels, Discogs
// values on both sides of the six-hour line and hostile text.
inline QList<RecordItem> library()
{
    RecordItem tago = plainCopy(1, u"Can"_s, u"Tago Mago"_s, MediaFormat::vinyl);
    tago.setArtistSortName(u" Can "_s);
    tago.setBarcodeNormalized(u"5013145207125"_s);
    tago.setLabel(u"United Artists"_s);
    tago.setCatalogNumber(u"UAS 29 211/12 X"_s);
    tago.setCountry(u"DE"_s);
    tago.setReleaseYear(1971);
    tago.setCondition(MediaCondition::veryGoodPlus);
    tago.setSleeveCondition(MediaCondition::good);
    tago.setLocation(u"Shelf 3"_s);
    tago.setTags({ u"Krautrock"_s, u"Favorites"_s });
    tago.setNotes(u"Bought in K\u00f6ln, \"near mint\"\nSecond line"_s);
    tago.setPurchasePrice(amount(u"30.00"));
    tago.setPurchaseCurrency(u" EUR "_s);
    // Five hours old is inside the six-hour line for Discogs values; the second copy's value, at
    // seven hours, is past it.
    tago.setValue(
        PriceRange { u"EUR"_s, amount(u"40"), amount(u"45.50"), amount(u"60"), LookupSource::discogs, hoursBefore(5) });
    tago.setDiscogsReleaseID(42);
    tago.setSourceURL(QUrl(u"https://example.com/tago"_s));
    tago.setMatrixRunout(u"A1/B1"_s);
    tago.setEditionNotes(u"Gatefold"_s);
    tago.setVinylColor(u"Black"_s);
    tago.setRecordCount(2);
    MusicMetadata music;
    music.setOriginalYear(1971);
    music.setGenres({ u"Rock"_s, u"Electronic"_s });
    music.setStyles({ u"Krautrock"_s });
    music.setVinylSize(VinylSize::twelve);
    music.setVinylSpeed(VinylSpeed::thirtyThree);
    music.setCredits({ MusicCredit { u"Holger Czukay"_s, u"Bass"_s, std::nullopt, std::nullopt, QString() } });
    // Lengths are in seconds: 448 is 7:28 and 65 is 1:05. The second track has no length, and the
    // last one sits on disc 2.
    music.setTracks({
        RecordTrack { 1, u"A1"_s, u"Paperhouse"_s, 448,
            { MusicCredit { u"Irmin Schmidt"_s, u"Keyboards"_s, std::nullopt, std::nullopt, u"A1"_s } } },
        RecordTrack { 1, u"A2"_s, u"Mushroom"_s, std::nullopt, {} },
        RecordTrack { 2, u"D1"_s, u"Bring Me Coffee Or Tea"_s, 65, {} },
    });
    music.setLabels(QList<MusicEntity> {
        MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, u"1234"_s, u"United Artists Records"_s) });
    tago.setMusic(music);
    tago.setListeningLog({ ListeningEntry(uuid(201), Timestamp(790000000), u"loud"_s),
        ListeningEntry(uuid(202), Timestamp(780000000), QString()) });
    tago.setPressing(evidence(42));

    RecordItem pipes = plainCopy(2, u"Pipe | Band"_s, u"Stars *and* stripes"_s, MediaFormat::cd);
    pipes.setValue(
        PriceRange { u"USD"_s, amount(u"8"), std::nullopt, std::nullopt, LookupSource::discogs, hoursBefore(7) });
    // The space and the parentheses would break a Markdown link target if written raw.
    pipes.setSourceURL(QUrl(u"https://example.com/release?a=1&b=(2) x"_s));
    pipes.setStorageStatus(RecordStorageStatus::inStorage);
    // The asking price, 12.50 USD, differs from the prices in sales(), so an export that mixed up
    // the two would show it.
    pipes.setSaleListing(SaleListing(amount(u"12.50"), u"USD"_s, Timestamp(790000000), u"Shop"_s, QString()));
    pipes.setTags({ u"=cmd"_s });

    RecordItem hostile = plainCopy(3, u"+44"_s, u"=HYPERLINK(\"http://x\")"_s, MediaFormat::cassette);
    hostile.setNotes(u"<img src=x onerror=alert(1)>"_s);
    hostile.setSourceURL(QUrl(u"javascript:alert(1)"_s));
    hostile.setValue(
        PriceRange { u"GBP"_s, std::nullopt, amount(u"10"), std::nullopt, LookupSource::manual, std::nullopt });
    MusicMetadata hostileMusic;
    hostileMusic.setCredits(
        { MusicCredit { u"=cmd|' /C calc'!A0"_s, u"Producer"_s, std::nullopt, std::nullopt, QString() } });
    hostile.setMusic(hostileMusic);

    RecordItem empty = plainCopy(4, QString(), QString(), MediaFormat::digital);
    // A currency with no amount, source or check time, so the value is present but nearly blank.
    empty.setValue(PriceRange { u"CHF"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt });
    empty.setMusicBrainzReleaseID(u"b84ee12a-09ef-421b-82de-0441a926375b"_s);
    empty.setSourceURL(QUrl(u"file:///etc/passwd"_s));

    RecordItem confirmed = plainCopy(5, u"Various"_s, u"Vol. 1"_s, MediaFormat::vinyl);
    confirmed.setDiscogsReleaseID(77);
    // At 100 hours this is far past six hours, but the source is not Discogs, so the age does not
    // make it stale.
    confirmed.setValue(
        PriceRange { u"EUR"_s, amount(u"5"), amount(u"7"), std::nullopt, LookupSource::musicBrainz, hoursBefore(100) });
    PressingEvidence sealed = evidence(77);
    // Confirming comes before setPressing, so the copy receives the evidence as confirm() leaves
    // it.
    PressingJudgement::confirm(sealed, confirmed, Timestamp(800000000.25));
    confirmed.setPressing(sealed);
    // An empty label list is not the same as labels never set: the CSV cell is [] here and blank
    // for the second copy.
    confirmed.setMusic([] {
        MusicMetadata labels;
        labels.setLabels(QList<MusicEntity> {});
        return labels;
    }());

    return { tago, pipes, hostile, empty, confirmed };
}

inline QList<SoldRecord> sales()
{
    const QList<RecordItem> copies = library();
    // The same copy is sold twice, at 15.00 and then at 99. The field export is expected to show
    // 15 EUR, the entry that is first in the list and also the earlier one.
    return {
        SoldRecord { copies[1], amount(u"15.00"), Decimal(0), u"EUR"_s, Timestamp(795000000), u"Shop"_s, QString() },
        SoldRecord { copies[1], amount(u"99"), Decimal(0), u"EUR"_s, Timestamp(796000000), u"Shop"_s, QString() },
    };
}

} // namespace sleevebox::exportsamples
