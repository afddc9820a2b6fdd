// One artist sort name for all copies of an artist, so they file together. The
// shared name of the sort names sheet goes through the pipeline (ArtistNameActions);
// the inspector's apply changes the model directly and saves synchronously.
#include "app/model/app_model.h"

#include "app/model/owned_copies.h"
#include "app/model/scan_session.h"

#include "core/base/clock.h"
#include "core/model/record_item.h"
#include "core/model/related_albums.h"
#include "core/model/text_equality.h"
#include "core/values/text.h"

namespace sleevebox {

namespace {

using RelatedAlbums::artistKey;

bool sameSortNameFields(const RecordItem &a, const RecordItem &b)
{
    return TextEquality::equal(a.artist(), b.artist())
        && TextEquality::equal(a.artistSortNameOverride(), b.artistSortNameOverride())
        && TextEquality::equal(a.artistSortName(), b.artistSortName());
}

} // namespace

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

bool AppModel::applyArtistSortName(const RecordItem &source, const QList<RecordItem> &targets)
{
    const auto current = std::find_if(
        records().cbegin(), records().cend(), [&](const RecordItem &record) { return record.id() == source.id(); });
    // The copy as the user saw it must still be what the library holds.
    if (current == records().cend() || !sameSortNameFields(*current, source))
        return false;
    const std::optional<QString> name
        = source.artistSortNameOverride() ? source.artistSortNameOverride() : source.artistSortName();
    if (!name)
        return false;

    QSet<QUuid> matching;
    for (const RecordItem &record : matchingArtistRecords(*current))
        matching.insert(record.id());
    QSet<QUuid> targetIDs;
    bool stale = targets.isEmpty();
    for (const RecordItem &target : targets) {
        if (stale)
            break;
        if (targetIDs.contains(target.id()) || !matching.contains(target.id())) {
            stale = true;
            break;
        }
        targetIDs.insert(target.id());
        const auto stored = std::find_if(
            records().cbegin(), records().cend(), [&](const RecordItem &record) { return record.id() == target.id(); });
        stale = stored == records().cend() || !sameSortNameFields(*stored, target);
    }
    if (stale) {
        setAlert(AlertMessage::make(
            tr("Artist records changed"), tr("Review the matching records again before applying a shared sort name.")));
        return false;
    }

    qsizetype count = 0;
    for (qsizetype i = 0; i < records().size(); ++i) {
        RecordItem record = records().at(i);
        if (!targetIDs.contains(record.id()) || TextEquality::equal(record.artistSortNameOverride(), name))
            continue;
        record.setArtistSortNameOverride(name);
        record.setUpdatedAt(Timestamp::now(*m_clock));
        writeRecord(i, record);
        ++count;
    }
    if (count == 0)
        return true;
    if (!save(tr("Apply Artist Sort Name"), false))
        return false;
    setStatusMessage(QStringLiteral("Updated sort name on ") + QString::number(count) + QStringLiteral(" records."));
    return true;
}

} // namespace sleevebox
