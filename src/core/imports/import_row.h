#pragma once

#include "core/model/record_item.h"

#include <QString>

#include <optional>

namespace sleevebox {

// One data row of an import as the preview judged it: a new record, or the
// reason it cannot be imported.
struct ImportRow {
    // The row's line in the file's terms: the first data row is 2 (the header is 1).
    int id = 0;
    std::optional<RecordItem> record; // absent when the row has an error
    std::optional<QString> error; // absent when the row is valid
    // Shares a release key with the library or an earlier valid row; never
    // set on a row with an error.
    bool duplicate = false;
};

} // namespace sleevebox
