/*
 * Generates a repeatable record library by cycling through short tables and taking remainders of
 * the copy's index. Nothing is random, so the same count gives the same field values, and a
 * smaller library matches the start of a larger one. Tests can find a given copy again through
 * sampleID().
 */
#pragma once

#include "core/model/record_item.h"
#include "core/values/decimal.h"

#include <QList>
#include <QStringList>

namespace sleevebox::test {

// Writes n in decimal, zero-padded, as the last twelve digits of the id: 41 ends in 000000000041.
inline QUuid sampleID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// A library of `count` copies by varied artists (several per letter, some
// beginning with a digit), formats, places and values; every seventh copy is
// in storage. Copy n has id sampleID(n + 1).
inline QList<RecordItem> sampleLibrary(int count)
{
    static const QStringList artists = {
        QStringLiteral("ABBA"), QStringLiteral("Air"), QStringLiteral("Björk"), QStringLiteral("Beck"),
        QStringLiteral("Can"), QStringLiteral("Coltrane, John"), QStringLiteral("Daft Punk"), QStringLiteral("Eno"),
        QStringLiteral("Fleetwood Mac"), QStringLiteral("Gorillaz"), QStringLiteral("Hendrix"), QStringLiteral("Joni Mitchell"),
        QStringLiteral("Kraftwerk"), QStringLiteral("Led Zeppelin"), QStringLiteral("Miles Davis"), QStringLiteral("Nina Simone"),
        QStringLiteral("Portishead"), QStringLiteral("Radiohead"), QStringLiteral("Sade"), QStringLiteral("Talk Talk"),
        QStringLiteral("10cc"), QStringLiteral("Underworld"), QStringLiteral("Wire"), QStringLiteral("Yes"),
    };
    // Runs parallel to artists: both have 24 entries, and the same index picks an artist and its
    // album. Adding to one list alone would break the pairing.
    static const QStringList titles = {
        QStringLiteral("Arrival"), QStringLiteral("Moon Safari"), QStringLiteral("Homogenic"), QStringLiteral("Odelay"),
        QStringLiteral("Tago Mago"), QStringLiteral("A Love Supreme"), QStringLiteral("Discovery"),
        QStringLiteral("Another Green World"), QStringLiteral("Rumours"), QStringLiteral("Demon Days"),
        QStringLiteral("Electric Ladyland"), QStringLiteral("Blue"), QStringLiteral("Computerwelt"),
        QStringLiteral("Physical Graffiti"), QStringLiteral("Kind of Blue"), QStringLiteral("Pastel Blues"),
        QStringLiteral("Dummy"), QStringLiteral("OK Computer"), QStringLiteral("Diamond Life"),
        QStringLiteral("Spirit of Eden"), QStringLiteral("Sheet Music"), QStringLiteral("Second Toughest in the Infants"),
        QStringLiteral("Pink Flag"), QStringLiteral("Close to the Edge"),
    };
    // Places and countries both have four entries, so they move in step: Shelf A goes with US, and
    // every fourth copy has neither.
    static const QStringList places = { QStringLiteral("Shelf A"), QStringLiteral("Shelf B"), QStringLiteral("Box 3"), QString() };
    static const QStringList countries = { QStringLiteral("US"), QStringLiteral("UK"), QStringLiteral("DE"), QString() };
    QList<RecordItem> records;
    records.reserve(count);
    for (int n = 0; n < count; ++n) {
        RecordItem::Init fields;
        fields.id = sampleID(n + 1);
        fields.createdAt = Timestamp(700000000.0 + n);
        fields.updatedAt = fields.createdAt;
        // The suffix starts with the second round: n = 24 is "Arrival (Deluxe)". From n = 48
        // artist and title repeat, while id and barcode still differ.
        fields.title = titles[n % titles.size()] + (n >= titles.size() ? QStringLiteral(" (Deluxe)") : QString());
        fields.artist = artists[n % artists.size()];
        // The sum needs 64 bits. For n = 1 it is 724384967919, giving the barcode 0724384967919.
        fields.barcodeNormalized = QStringLiteral("0%1").arg(724384960000LL + n * 7919LL);
        fields.barcodeOriginal = fields.barcodeNormalized;
        // The CD test wins where both match, as at n = 31; n = 4 is a cassette and n = 0 vinyl.
        fields.format = n % 5 == 1 ? MediaFormat::cd : n % 9 == 4 ? MediaFormat::cassette : MediaFormat::vinyl;
        fields.country = countries[n % countries.size()];
        fields.location = places[n % places.size()];
        fields.condition = n % 2 ? MediaCondition::nearMint : MediaCondition::veryGoodPlus;
        fields.value.currency = QStringLiteral("EUR");
        // Copies 3, 7, 11 and so on have no median, the same ones that lack a place and country.
        // The others get 10 to 99, for example 47 for n = 1 and 68 for n = 4.
        if (n % 4 != 3)
            fields.value.median = Decimal(10 + (n * 37) % 90);
        RecordItem record(fields);
        if (n % 7 == 6)
            record.setStorageStatus(RecordStorageStatus::inStorage);
        records.append(record);
    }
    return records;
}

} // namespace sleevebox::test
