/*
 * Makes the sample data for the inspector tests and pictures: a cover drawn in memory and a record
 * with the inspector's fields filled in. The record builder takes its cover from the first
 * function, so no image file is needed.
 */
#pragma once

#include "app/browser/collection_browser.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model_harness.h"
#include "app/browser/browser_samples.h"
#include "core/model/sale_listing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <memory>

namespace sleevebox::test {

inline QByteArray sampleCover(QColor colour)
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 3));
    // Draws five circles, with radii 40, 62, 84, 106 and 128. The next would be 150, which the
    // condition excludes because it would touch the edge of the 300-pixel image.
    for (int r = 40; r < 150; r += 22)
        painter.drawEllipse(QPoint(150, 150), r, r);
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A copy with everything the inspector shows filled in: a Discogs value,
// a purchase price, storage, a sale listing, tags, notes and pressing notes.
inline RecordItem filledCopy(RecordItem record, Timestamp checkedAt)
{
    // The record came in by value, so the caller's copy is untouched and the result keeps its id.
    record.setCustomCoverData(sampleCover(QColor(0x2e, 0x5c, 0x8a)));
    record.setDiscogsReleaseID(1234567);
    record.setLabel(QStringLiteral("Columbia"));
    record.setCatalogNumber(QStringLiteral("CL 1355"));
    record.setReleaseYear(1959);
    record.setLocation(QStringLiteral("Shelf A"));
    record.setStorageStatus(RecordStorageStatus::active);
    record.setCondition(MediaCondition::nearMint);
    record.setSleeveCondition(MediaCondition::veryGoodPlus);
    record.setPurchasePrice(Decimal(24));
    record.setPurchaseCurrency(QStringLiteral("EUR"));
    record.setTags({ QStringLiteral("jazz"), QStringLiteral("modal"), QStringLiteral("favourite") });
    record.setMatrixRunout(QStringLiteral("XLP 47324-1A"));
    record.setVinylColor(QStringLiteral("Black"));
    record.setRecordCount(1);
    record.setNotes(QStringLiteral("Bought at the Saturday market; light sleeve wear."));
    PriceRange value;
    value.currency = QStringLiteral("EUR");
    value.low = Decimal(18);
    value.median = Decimal(32);
    value.high = Decimal(55);
    value.source = LookupSource::discogs;
    // Supplied by the caller, so a test can pass a fixed time while the pictures use the present.
    value.checkedAt = checkedAt;
    record.setValue(value);
    record.setSaleListing(SaleListing(Decimal(45), QStringLiteral("EUR"), Timestamp(784000000), QStringLiteral("Discogs"),
        QString()));
    return record;
}

} // namespace sleevebox::test
