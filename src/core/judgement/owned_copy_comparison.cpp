/*
 * Builds a snapshot of distinct copies and later tests it against the library. make drops repeated
 * ids, compares the shown fields, and then compares tracks by how often each normalised title
 * occurs, but only if every track list is usable. isCurrent checks the stored copies against the
 * library, and saleCopies depends on it, so an outdated snapshot hands nothing to a sale.
 */
#include "core/judgement/owned_copy_comparison.h"

#include "core/judgement/collapsed_whitespace.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

QString normalizedTitle(const QString &title)
{
    return Text::lowercased(collapsedWhitespace(title));
}

// The normalised titles of the copy's playable tracks with their positions, or
// nothing when its track list cannot be compared.
std::optional<QList<std::pair<qsizetype, QString>>> comparableTracks(const RecordItem &record)
{
    // Music data that does not belong to the copy's present release would give misleading
    // differences, so it is not compared.
    if (!record.music().belongs(record))
        return std::nullopt;
    QList<std::pair<qsizetype, QString>> tracks;
    const QList<RecordTrack> &list = record.music().tracks();
    for (qsizetype position = 0; position < list.size(); ++position) {
        // A heading is skipped but still uses up a position, so the offsets index the full track
        // list.
        if (list[position].isHeading)
            continue;
        QString title = normalizedTitle(list[position].title);
        // A track without a title cannot be matched, and one such track makes the whole list
        // unusable.
        if (title.isEmpty())
            return std::nullopt;
        tracks.append({ position, std::move(title) });
    }
    if (tracks.isEmpty())
        return std::nullopt;
    return tracks;
}

} // namespace

std::optional<OwnedCopyComparison> OwnedCopyComparison::make(const QList<RecordItem> &records)
{
    OwnedCopyComparison comparison;
    comparison.m_id = QUuid::createUuid();
    QSet<QUuid> seen;
    for (const RecordItem &record : records) {
        if (!seen.contains(record.id())) {
            seen.insert(record.id());
            comparison.m_records.append(record);
        }
    }
    // Counted after repeats are dropped, so the same copy passed twice gives no comparison.
    if (comparison.m_records.size() < 2)
        return std::nullopt;
    const QList<RecordItem> &kept = comparison.m_records;

    for (OwnedCopyField field : allOwnedCopyFields) {
        const QString first = OwnedCopyFields::value(field, kept.first());
        // Comparing with the first copy is enough: if every text equals the first, they all equal
        // each other.
        const bool differs = std::any_of(kept.cbegin() + 1, kept.cend(),
            [&](const RecordItem &record) { return OwnedCopyFields::value(field, record) != first; });
        if (differs)
            comparison.m_differingFields.insert(field);
    }

    QList<QList<std::pair<qsizetype, QString>>> trackLists;
    for (const RecordItem &record : kept) {
        std::optional<QList<std::pair<qsizetype, QString>>> tracks = comparableTracks(record);
        // One unusable list ends the track comparison for all copies. The field differences found
        // so far are still returned, with trackListsComparable false and no offsets.
        if (!tracks)
            return comparison;
        trackLists.append(std::move(*tracks));
    }
    comparison.m_trackListsComparable = true;

    // How often each title occurs on every copy; titles the first copy lacks
    // have no shared count, so all their tracks are additional.
    QHash<QString, qsizetype> shared;
    for (const auto &[position, title] : trackLists.first())
        ++shared[title];
    for (qsizetype i = 1; i < trackLists.size(); ++i) {
        QHash<QString, qsizetype> counts;
        for (const auto &[position, title] : trackLists[i])
            ++counts[title];
        // Lowers each count to the smallest seen on any copy. A title absent from one copy drops
        // to 0 but keeps its entry.
        for (auto it = shared.begin(); it != shared.end(); ++it)
            it.value() = std::min(it.value(), counts.value(it.key(), 0));
    }

    for (qsizetype i = 0; i < kept.size(); ++i) {
        QSet<qsizetype> additional;
        QHash<QString, qsizetype> running;
        for (const auto &[position, title] : trackLists[i]) {
            // Counts occurrences in track order, so the later repeats are the additional ones. If
            // "intro" occurs twice on one copy and once on another, the shared count is 1 and only
            // the second "intro" on the first copy is marked.
            const qsizetype count = ++running[title];
            const auto found = shared.constFind(title);
            if (found == shared.cend() || count > *found)
                additional.insert(position);
        }
        // Inserted even when the set is empty, which gives every copy an entry once the lists are
        // comparable.
        comparison.m_additionalTrackOffsets.insert(kept[i].id(), additional);
    }
    return comparison;
}

bool OwnedCopyComparison::isCurrent(const QList<RecordItem> &library) const
{
    QHash<QUuid, qsizetype> positions;
    positions.reserve(library.size());
    for (qsizetype i = 0; i < library.size(); ++i) {
        // If the library repeats an id, its first copy counts, the same rule as in make.
        if (!positions.contains(library[i].id()))
            positions.insert(library[i].id(), i);
    }
    for (const RecordItem &record : m_records) {
        const auto found = positions.constFind(record.id());
        // Whole copies are compared, so a change the comparison does not show can also make it
        // outdated. Copies added to the library or moved within it do not matter.
        if (found == positions.cend() || library[*found] != record)
            return false;
    }
    return true;
}

std::optional<QList<RecordItem>> OwnedCopyComparison::saleCopies(
    const QSet<QUuid> &ids, const QList<RecordItem> &library) const
{
    if (ids.isEmpty())
        return std::nullopt;
    QSet<QUuid> compared;
    for (const RecordItem &record : m_records)
        compared.insert(record.id());
    // One id from outside the comparison refuses the whole request instead of returning the rest.
    for (const QUuid &id : ids) {
        if (!compared.contains(id))
            return std::nullopt;
    }
    if (!isCurrent(library))
        return std::nullopt;
    QList<RecordItem> chosen;
    // Walks m_records because a QSet has no dependable order. The snapshot's copies can be
    // returned, as isCurrent has just found them equal to the library's.
    for (const RecordItem &record : m_records) {
        if (ids.contains(record.id()))
            chosen.append(record);
    }
    return chosen;
}

} // namespace sleevebox
