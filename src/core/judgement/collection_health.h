#pragma once

#include "core/judgement/health_issue.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QUuid>

#include <array>

namespace sleevebox {

// Two or more copies that may describe the same release, in input order.
struct HealthDuplicateGroup {
    QList<RecordItem> records;
    // Joined through a release id or barcode, not only artist, title and format.
    bool sharedIdentifier = false;

    const QUuid &id() const { return records.constFirst().id(); }
};

// Whole-collection health computations. Pure; any thread.
namespace CollectionHealth {

// Copies joined transitively by a shared release key (Discogs id, MusicBrainz
// id, barcode variant) or by the same artist, title and format. Groups come in
// the order of their first copy; nothing is merged or removed.
QList<HealthDuplicateGroup> duplicateGroups(const QList<RecordItem> &records);

// Cover links a check found not to load, by copy id, with the link checked.
using MissingCovers = QHash<QUuid, QUrl>;

// Whether the copy belongs to the category on the health page: it lacks the
// data, or (for covers) its current link is the one found missing and it has
// no custom cover. A link changed since the check no longer counts.
bool matches(HealthIssue issue, const RecordItem &record, const MissingCovers &missingCovers);

// What the health page shows for one state of the library: the positions of
// each category's copies in the list (allHealthIssues order, ascending) and the
// duplicate groups.
struct Summary {
    std::array<QList<qsizetype>, allHealthIssues.size()> positions;
    QList<HealthDuplicateGroup> duplicateGroups;

    const QList<qsizetype> &rows(HealthIssue issue) const { return positions[size_t(issue)]; }
    qsizetype count(HealthIssue issue) const { return rows(issue).size(); }
};

// Everything the page counts, in one walk over the copies, so a worker can
// compute it once per library revision and set of missing covers.
Summary summary(const QList<RecordItem> &records, const MissingCovers &missingCovers);

} // namespace CollectionHealth

} // namespace sleevebox
