#include "core/judgement/bulk_value_entry.h"

#include "core/model/text_equality.h"

namespace sleevebox {

bool BulkValueEntry::isCurrent(const RecordItem &current) const
{
    const RecordItem &a = record;
    const RecordItem &b = current;
    const auto same = [](const QString &x, const QString &y) { return TextEquality::equal(x, y); };
    return a.id() == b.id() && same(a.artist(), b.artist()) && same(a.title(), b.title()) && a.format() == b.format()
        && same(a.barcodeOriginal(), b.barcodeOriginal()) && same(a.barcodeNormalized(), b.barcodeNormalized())
        && same(a.label(), b.label()) && same(a.catalogNumber(), b.catalogNumber()) && same(a.country(), b.country())
        && a.releaseYear() == b.releaseYear() && a.musicBrainzReleaseID() == b.musicBrainzReleaseID()
        && a.discogsReleaseID() == b.discogsReleaseID() && a.value() == b.value();
}

} // namespace sleevebox
