#pragma once

#include "core/base/result.h"
#include "core/model/record_item.h"

#include <QString>

#include <optional>

namespace sleevebox {

// The edit form's working copy of one record: the record itself for text and
// choice fields, and texts for the numbers, amounts and tags the user types.
// A plain value; applying it validates the texts with fixed messages.
struct RecordEditDraft {
    // The one failure of applying a draft; `message` is shown to the user as is.
    struct InvalidField {
        QString message;
        const QString &description() const { return message; }
        friend bool operator==(const InvalidField &, const InvalidField &) = default;
    };

    RecordItem record; // purchase currency always set (the effective one)
    QString year;
    QString count;
    QString paid;
    QString low;
    QString median;
    QString high;
    QString tags;

    RecordEditDraft() = default;
    explicit RecordEditDraft(const RecordItem &source);

    // `target` with the draft's values applied; fields the form does not cover
    // come from the target. `updatedAt` is left for the caller to stamp.
    Result<RecordItem, InvalidField> applying(const RecordItem &target) const;

    // Whether `current` (the stored copy with original's id, if any) still agrees
    // with `original` in every field the form covers.
    static bool hasCurrentBaseline(const RecordItem &original, const std::optional<RecordItem> &current);

    // The record by record equality, the texts character for character.
    friend bool operator==(const RecordEditDraft &a, const RecordEditDraft &b);
};

} // namespace sleevebox
