#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <functional>
#include <optional>

namespace sleevebox {

// How a tab asks its workspace for the listening sheet: the copy, and the
// entry to edit (none logs a new listening).
using OpenListeningSheet = std::function<void(const RecordItem &, const std::optional<ListeningEntry> &)>;

} // namespace sleevebox
