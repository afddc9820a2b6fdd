#include "core/judgement/collection_health.h"

#include "core/base/disjoint_positions.h"
#include "core/model/related_albums.h"
#include "core/query/collection_query.h"

#include <QHash>

#include <array>
#include <optional>
#include <vector>

namespace sleevebox::CollectionHealth {

namespace {

// The grouping, with the category counts taken in the same walk over the
// copies when asked: each copy's data is then read from memory once.
QList<HealthDuplicateGroup> groupCopies(
    const QList<RecordItem> &records, const MissingCovers *missingCovers, Summary *summary)
{
    const qsizetype count = records.size();
    DisjointPositions forest(count);
    std::vector<bool> marked(size_t(count), false);
    // One past the first position that had a key, so a new entry reads 0.
    // Title keys are kept by album key and format, without building that
    // text (and without a slot for every format per album: at 50,000 copies
    // those were most of the pass's memory).
    // Identifiers by kind, without the prefixes that keep the kinds apart in
    // the texts of releaseKeys (building and hashing those texts is most of
    // the cost of a pass).
    QHash<qint64, qsizetype> firstWithDiscogs;
    firstWithDiscogs.reserve(count);
    QHash<QString, qsizetype> firstWithMusicBrainz;
    // Codes of digits only (all of a library's but a stray few) by number:
    // a leading 1 before the digits keeps "012" apart from "12".
    QHash<qint64, qsizetype> firstWithBarcodeNumber;
    firstWithBarcodeNumber.reserve(count * 2);
    QHash<QString, qsizetype> firstWithBarcode;
    const auto digitsNumber = [](const QString &code) -> std::optional<qint64> {
        if (code.isEmpty() || code.size() > 18)
            return std::nullopt;
        qint64 number = 1;
        for (const QChar c : code) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            number = number * 10 + (c.unicode() - u'0');
        }
        return number;
    };
    QHash<std::pair<QString, int>, qsizetype> firstWithTitle;
    firstWithTitle.reserve(count);

    const auto join = [&](qsizetype &first, qsizetype position, bool identifier) {
        if (first == 0) {
            first = position + 1;
            return;
        }
        forest.join(position, first - 1);
        if (identifier) {
            marked[size_t(position)] = true;
            marked[size_t(first - 1)] = true;
        }
    };
    for (qsizetype i = 0; i < count; ++i) {
        const RecordItem &record = records.at(i);
        if (summary) {
            for (const HealthIssue issue : allHealthIssues) {
                if (matches(issue, record, *missingCovers))
                    summary->positions[size_t(issue)].append(i);
            }
        }
        CollectionQuery::forEachReleaseKeyPart(
            record, [&](qint64 id) { join(firstWithDiscogs[id], i, true); },
            [&](const QString &id) { join(firstWithMusicBrainz[id], i, true); },
            [&](const QString &code) {
                if (const std::optional<qint64> number = digitsNumber(code))
                    join(firstWithBarcodeNumber[*number], i, true);
                else
                    join(firstWithBarcode[code], i, true);
            });
        if (const std::optional<QString> album = RelatedAlbums::key(record))
            join(firstWithTitle[{ *album, int(record.format()) }], i, false);
    }

    // Only roots of two or more positions make groups; positions in ascending
    // order land in their group in input order, and groups are listed by
    // their first position.
    std::vector<qsizetype> rootOf(static_cast<size_t>(count));
    std::vector<qsizetype> sizeOfRoot(size_t(count), 0);
    for (qsizetype i = 0; i < count; ++i) {
        rootOf[size_t(i)] = forest.root(i);
        ++sizeOfRoot[size_t(rootOf[size_t(i)])];
    }
    std::vector<qsizetype> groupOfRoot(size_t(count), -1);
    QList<HealthDuplicateGroup> result;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype root = rootOf[size_t(i)];
        if (sizeOfRoot[size_t(root)] < 2)
            continue;
        qsizetype &group = groupOfRoot[size_t(root)];
        if (group < 0) {
            group = result.size();
            result.append(HealthDuplicateGroup {});
            result.last().records.reserve(sizeOfRoot[size_t(root)]);
        }
        HealthDuplicateGroup &target = result[group];
        target.records.append(records.at(i));
        target.sharedIdentifier = target.sharedIdentifier || marked[size_t(i)];
    }
    return result;
}

} // namespace

QList<HealthDuplicateGroup> duplicateGroups(const QList<RecordItem> &records)
{
    return groupCopies(records, nullptr, nullptr);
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
    result.duplicateGroups = groupCopies(records, &missingCovers, &result);
    return result;
}

} // namespace sleevebox::CollectionHealth
