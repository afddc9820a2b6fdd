#include "app/model/document_commit.h"

#include "app/model/app_model.h"

namespace sleevebox {

void commitDocument(AppModel &model, const LibraryDocument &document, const QString &actionName,
    std::function<void(bool)> done, std::function<void()> afterCommit)
{
    const auto finish = [done](bool ok) {
        if (done)
            done(ok);
    };
    const bool started = model.saveDocumentInBackground(document, actionName, false, true, {},
        [finish, afterCommit = std::move(afterCommit)](bool ok) {
            if (ok && afterCommit)
                afterCommit();
            finish(ok);
        });
    if (!started)
        finish(false);
}

} // namespace sleevebox
