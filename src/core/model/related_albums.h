#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

class RecordItem;

// Which copies are the same album, independent of edition, letter case and accents.
namespace RelatedAlbums {

// "<length>:<artist><length>:<title>" of the folded credited artist and cleaned
// title; none when either is empty.
std::optional<QString> key(const RecordItem &record);

// Copies are of the same artist when their trimmed artist texts are equal
// ignoring case; accents still count. Empty for no artist.
QString artistKey(const QString &artist);

// The other copies of the list with the same album key, in list order.
QList<RecordItem> records(const RecordItem &relatedTo, const QList<RecordItem> &in);

} // namespace RelatedAlbums

} // namespace sleevebox
