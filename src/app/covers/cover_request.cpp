#include "app/covers/cover_request.h"

#include "core/model/record_item.h"

namespace sleevebox {

CoverRequest CoverRequest::of(const RecordItem &record, bool allowNetwork)
{
    return { record.coverArtURL(), record.customCoverData(), allowNetwork };
}

bool operator==(const CoverRequest &a, const CoverRequest &b)
{
    if (a.allowNetwork != b.allowNetwork || a.url != b.url || a.localData.has_value() != b.localData.has_value())
        return false;
    if (!a.localData)
        return true;
    const QByteArray &x = *a.localData;
    const QByteArray &y = *b.localData;
    // Copies of one record share their bytes, so a repaint compares pointers only.
    return (x.constData() == y.constData() && x.size() == y.size()) || x == y;
}

} // namespace sleevebox
