#pragma once

#include <QStringList>

namespace sleevebox::ForSaleTag {

// "For Sale" as the listing actions write it.
QString text();
// Whether the tag is the for-sale tag under tag normalisation ("for sale ").
bool matches(const QString &tag);
bool isIn(const QStringList &tags);
// Every for-sale tag removed, the others in order.
QStringList removed(const QStringList &tags);
// Exactly one "For Sale" at the end.
QStringList appended(const QStringList &tags);

} // namespace sleevebox::ForSaleTag
