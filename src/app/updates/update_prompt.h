#pragma once

#include "app/updates/update_actions.h"

namespace sleevebox {

// The modal message box that offers an update: "Update Now" or "Later".
// The update flow's default prompt; kept apart so the flow holds no widgets.
UpdateActions::Answer askAboutUpdate(const UpdateInfo &update);

} // namespace sleevebox
