#pragma once

#include "core/judgement/shopping_match.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// "Do I already own this?" while out buying records: the owned copies that
// match a scanned barcode or a looked-up release. Reads copies only; safe from
// any thread.
namespace ShoppingCheck {

// Album keys of copies kept between checks over the same collection, so a
// repeated check folds only the copies that changed. One thread at a time.
class AlbumKeyCache {
public:
    std::optional<QString> key(const RecordItem &record);

private:
    QHash<QUuid, std::pair<RecordItem, std::optional<QString>>> m_keys;
};

// Every copy of the list that matches the query (itself included when it is in
// the list), in list order, each once.
QList<ShoppingMatch> matches(const RecordItem &query, const QList<RecordItem> &records);
QList<ShoppingMatch> matches(const RecordItem &query, const QList<RecordItem> &records, AlbumKeyCache &cache);

// The copies with the scanned barcode, then (when they agree on one album) the
// other copies of that album.
QList<ShoppingMatch> matchesForBarcode(const QString &barcode, const QList<RecordItem> &records);

// The code without white space and hyphens, when it is 8, 12, 13 or 14 ASCII
// digits, left-padded with zeros to 14; nothing otherwise. No check digit test.
std::optional<QString> barcodeKey(const QString &text);

// GB for UK and GB, XE for Europe and the EU, XW for worldwide, SCANDINAVIA,
// or a known region code; nothing for anything else.
std::optional<QString> countryKey(const QString &country);

} // namespace ShoppingCheck

} // namespace sleevebox
