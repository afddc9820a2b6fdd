#pragma once

#include "core/base/result.h"
#include "core/library/library_sync_error.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The side the user took for one conflicting field group.
enum class SyncFieldChoice {
    local,
    remote,
};

QString toString(SyncFieldChoice choice);
std::optional<SyncFieldChoice> syncFieldChoiceFromString(QStringView text);

// One field group of a copy that both sides changed differently, with readable
// texts of the three values (for display only, never read back).
struct RecordFieldConflict {
    QUuid recordID;
    QString field; // the group's label, e.g. "Sort name"
    QString title; // the local version's title
    QString baseline;
    QString local;
    QString remote;

    // The copy's id in upper-case text, a colon and the group label.
    QString id() const;

    friend bool operator==(const RecordFieldConflict &, const RecordFieldConflict &) = default;
};

// Conflict id to the side chosen for it.
using SyncFieldChoices = QHash<QString, SyncFieldChoice>;

// Three-way merge of one copy (common base, local, remote), field group by field
// group: a group changed on one side takes that side, a group changed on both
// sides to different values is a conflict that the choices settle.
namespace RecordFieldMerge {

// The merged copy; `invalid` when the ids differ, `conflict` while a conflict
// has no choice.
Result<RecordItem, LibrarySyncError> merge(
    const RecordItem &base, const RecordItem &local, const RecordItem &remote, const SyncFieldChoices &choices);

// The conflicts in group order; `invalid` when the ids differ.
Result<QList<RecordFieldConflict>, LibrarySyncError> conflicts(
    const RecordItem &base, const RecordItem &local, const RecordItem &remote);

} // namespace RecordFieldMerge

} // namespace sleevebox
