/*
 * Starts a background save and brings both endings, the save's own outcome and an immediate
 * refusal, to one callback that may be empty.
 */
#include "app/model/document_commit.h"

#include "app/model/app_model.h"

namespace sleevebox {

void commitDocument(AppModel &model, const LibraryDocument &document, const QString &actionName,
    std::function<void(const ChangeOutcome &)> done, std::function<void()> afterCommit)
{
    const auto finish = [done](const ChangeOutcome &outcome) {
        if (done)
            done(outcome);
    };
    const bool started = model.saveDocumentInBackground(document, actionName, false, true, {},
        [finish, afterCommit = std::move(afterCommit)](const ChangeOutcome &outcome) {
            if (outcome.saved && afterCommit)
                afterCommit();
            finish(outcome);
        });
    // A refused start is answered here, so `done` can run before this function returns.
    if (!started)
        finish(model.refusedChange());
}

} // namespace sleevebox
