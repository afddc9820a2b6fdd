/*
 * Builds forty records in memory from a table of ten releases and four shelves. The loop index
 * alone decides the fields set here, through remainders and divisions, so repeated calls give the
 * same values; the other fields keep what samples::init() gives.
 */
#pragma once

#include "core/library/library_document.h"
#include "core/model/record_item.h"
#include "core/model/record_item_samples.h"
#include "core/values/decimal.h"

#include <QList>

namespace sleevebox::test {

// A small shelf of real-looking copies: several formats, labels, locations,
// tags and prices, so the frame shows what a user's collection looks like.
inline QList<RecordItem> fortyCopies()
{
    using namespace Qt::StringLiterals;
    struct Release {
        const char16_t *artist;
        const char16_t *title;
        MediaFormat format;
        int year;
    };
    static const Release releases[] = {
        { u"Miles Davis", u"Kind of Blue", MediaFormat::vinyl, 1959 },
        { u"John Coltrane", u"A Love Supreme", MediaFormat::vinyl, 1965 },
        { u"Nina Simone", u"Pastel Blues", MediaFormat::vinyl, 1965 },
        { u"Björk", u"Homogenic", MediaFormat::cd, 1997 },
        { u"Kraftwerk", u"Trans-Europa Express", MediaFormat::vinyl, 1977 },
        { u"Radiohead", u"OK Computer", MediaFormat::cd, 1997 },
        { u"Talk Talk", u"Spirit of Eden", MediaFormat::vinyl, 1988 },
        { u"Joni Mitchell", u"Blue", MediaFormat::vinyl, 1971 },
        { u"Massive Attack", u"Mezzanine", MediaFormat::cd, 1998 },
        { u"The Cure", u"Disintegration", MediaFormat::cassette, 1989 },
    };
    static const char16_t *const shelves[] = { u"Living room A", u"Living room B", u"Study", u"Attic box 3" };
    QList<RecordItem> records;
    for (int n = 0; n < 40; ++n) {
        // Runs through the table four times, so copies 0, 10, 20 and 30 are the same release.
        const Release &release = releases[n % 10];
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(1000 + n);
        fields.artist = QString::fromUtf16(release.artist);
        // The first ten keep the plain title; later rounds are numbered from 2. Copy 10 is "Kind
        // of Blue (pressing 2)" and copy 39 "Disintegration (pressing 4)".
        fields.title = QString::fromUtf16(release.title)
            + (n >= 10 ? u" (pressing "_s + QString::number(n / 10 + 1) + u')' : QString());
        // Makes copies 6, 13, 20, 27 and 34 digital, whatever format the table gives.
        fields.format = n % 7 == 6 ? MediaFormat::digital : release.format;
        // Moves a year on with each round: copy 30 of the 1959 release gets 1962.
        fields.releaseYear = release.year + n / 10;
        // Thirteen digits do not fit in 32 bits, hence the long long literal.
        fields.barcodeOriginal = QString::number(5012345678900LL + n);
        fields.barcodeNormalized = fields.barcodeOriginal;
        fields.label = u"Label "_s + QString::number(n % 6);
        fields.catalogNumber = u"CAT-"_s + QString::number(100 + n);
        fields.location = QString::fromUtf16(shelves[n % 4]);
        fields.tags = { u"Favourite"_s };
        // Prices run from 8.50 to 27.50 and start again at copy 20. They are built as text, so no
        // binary fraction is involved.
        fields.purchasePrice = Decimal::fromString(QString(QString::number(8 + n % 20) + u".50"_s));
        fields.purchaseCurrency = u"EUR"_s;
        records.append(RecordItem(fields));
    }
    return records;
}

} // namespace sleevebox::test
