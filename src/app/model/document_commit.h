#pragma once

#include "app/model/alert_message.h"

#include <QString>

#include <functional>

namespace sleevebox {

class AppModel;
class LibraryDocument;

// Hands a changed library to the app model's pipeline under an undo action
// name. `afterCommit` runs once the change is committed, before `done` learns
// the change's own outcome; `done` is always called, also when the pipeline
// refuses at once (with the alert of that refusal).
void commitDocument(AppModel &model, const LibraryDocument &document, const QString &actionName,
    std::function<void(const ChangeOutcome &)> done, std::function<void()> afterCommit = {});

} // namespace sleevebox
