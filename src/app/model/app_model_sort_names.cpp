// One artist sort name for all copies of an artist, so they file together. Both
// the sort names sheet and the inspector change it through the pipeline
// (ArtistNameActions).
#include "app/model/app_model.h"

#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"

#include "core/base/clock.h"
#include "core/model/record_item.h"
#include "core/model/related_albums.h"
#include "core/model/text_equality.h"
#include "core/values/text.h"

namespace sleevebox {

using RelatedAlbums::artistKey;

QList<RecordItem> AppModel::matchingArtistRecords(const RecordItem &record) const
{
    return m_scan->ownedCopies().sameArtist(record.artist());
}

std::optional<QString> AppModel::savedArtistSortName(const QString &artist, const std::optional<QUuid> &excluding) const
{
    return savedArtistSortName(records(), artist, excluding);
}

std::optional<QString> AppModel::savedArtistSortName(
    const QList<RecordItem> &records, const QString &artist, const std::optional<QUuid> &excluding)
{
    const QString key = artistKey(artist);
    if (key.isEmpty())
        return std::nullopt;
    std::optional<QString> shared;
    // Only copies with an override count; the artist is folded for those alone,
    // so adding a copy does not fold every artist of the library.
    for (const RecordItem &record : records) {
        if (!record.artistSortNameOverride() || (excluding && record.id() == *excluding))
            continue;
        const QString name = Text::trimmed(*record.artistSortNameOverride());
        if (name.isEmpty() || artistKey(record.artist()) != key)
            continue;
        // Overrides that differ, even only in case, share nothing.
        if (shared && *shared != name)
            return std::nullopt;
        shared = name;
    }
    return shared;
}

} // namespace sleevebox
