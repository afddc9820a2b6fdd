#include "core/judgement/collection_health.h"

#include "core/base/disjoint_positions.h"
#include "core/model/related_albums.h"
#include "core/query/collection_query.h"

#include <QHash>

#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::CollectionHealth {

QList<HealthDuplicateGroup> duplicateGroups(const QList<RecordItem> &records)
{
    const qsizetype count = records.size();
    DisjointPositions forest(count);
    std::vector<bool> marked(size_t(count), false);
    QHash<QString, qsizetype> firstPosition;
    firstPosition.reserve(count * 2);

    const auto addKey = [&](const QString &key, qsizetype position, bool identifier) {
        const auto found = firstPosition.constFind(key);
        if (found == firstPosition.cend()) {
            firstPosition.insert(key, position);
            return;
        }
        forest.join(position, *found);
        if (identifier) {
            marked[size_t(position)] = true;
            marked[size_t(*found)] = true;
        }
    };

    for (qsizetype i = 0; i < count; ++i) {
        const RecordItem &record = records.at(i);
        for (const QString &key : CollectionQuery::releaseKeys(record))
            addKey(key, i, true);
        if (const std::optional<QString> album = RelatedAlbums::key(record))
            addKey(u"title:"_s + *album + u':' + toString(record.format()), i, false);
    }

    // Positions in ascending order land in their root's group in input order;
    // groups are listed by their first position.
    std::vector<qsizetype> groupOfRoot(size_t(count), -1);
    std::vector<std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < count; ++i) {
        qsizetype &group = groupOfRoot[size_t(forest.root(i))];
        if (group < 0) {
            group = qsizetype(groups.size());
            groups.emplace_back();
        }
        groups[size_t(group)].push_back(i);
    }

    QList<HealthDuplicateGroup> result;
    for (const std::vector<qsizetype> &positions : groups) {
        if (positions.size() < 2)
            continue;
        HealthDuplicateGroup group;
        group.records.reserve(qsizetype(positions.size()));
        for (const qsizetype position : positions) {
            group.records.append(records.at(position));
            group.sharedIdentifier = group.sharedIdentifier || marked[size_t(position)];
        }
        result.append(std::move(group));
    }
    return result;
}

bool matches(HealthIssue issue, const RecordItem &record, const MissingCovers &missingCovers)
{
    if (HealthIssues::matches(issue, record))
        return true;
    if (issue != HealthIssue::covers || (record.customCoverData() && !record.customCoverData()->isEmpty()))
        return false;
    const auto found = missingCovers.constFind(record.id());
    return found != missingCovers.cend() && record.coverArtURL() == *found;
}

Summary summary(const QList<RecordItem> &records, const MissingCovers &missingCovers)
{
    Summary result;
    for (const RecordItem &record : records) {
        for (const HealthIssue issue : allHealthIssues) {
            if (matches(issue, record, missingCovers))
                ++result.counts[size_t(issue)];
        }
    }
    result.duplicateGroups = duplicateGroups(records);
    return result;
}

} // namespace sleevebox::CollectionHealth
