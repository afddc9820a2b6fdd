#pragma once

#include <QString>

#include <functional>

namespace sleevebox {

class AppModel;
class LibraryDocument;

// Hands a changed library to the app model's pipeline under an undo action
// name. `afterCommit` runs once the change is committed, before `done` learns
// the answer; `done` is always called, also when the pipeline refuses at once
// (its refusal has set the alert).
void commitDocument(AppModel &model, const LibraryDocument &document, const QString &actionName,
    std::function<void(bool)> done, std::function<void()> afterCommit = {});

} // namespace sleevebox
