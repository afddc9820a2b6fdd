#pragma once

#include "core/store/cloud_library.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace sleevebox {

class AppModel;

// The app model as the cloud sync driver's library: reads the verified sync
// snapshot and replaces the library through the change pipeline as one change
// "Sync Cloud Library" that clears undo and redo. Every read and replacement
// asks `allowed` first. The driver calls from its own thread; the work runs on
// the main thread, and close() answers every call still waiting, so a driver
// stopping on the main thread never waits for it.
class CloudLibraryAdapter final : public QObject, public CloudLibrary {
    Q_OBJECT
public:
    static const QString actionName; // "Sync Cloud Library"

    CloudLibraryAdapter(AppModel &model, std::function<bool()> allowed, QObject *parent = nullptr);
    ~CloudLibraryAdapter() override;

    QFuture<StoreResult<LibraryDocument>> cloudDocument() override;
    QFuture<StoreResult<LibraryDocument>> commitCloudDocument(
        const LibraryDocument &document, const LibraryDocument &replacing) override;

    // Answers the waiting calls and all later ones with the disconnected error.
    void close();

private:
    using Reply = std::function<void(const StoreResult<LibraryDocument> &)>;
    struct Calls;

    QFuture<StoreResult<LibraryDocument>> onMainThread(std::function<void(Reply)> work);
    void read(Reply reply);
    void commit(const LibraryDocument &document, const LibraryDocument &base, Reply reply);

    QPointer<AppModel> m_model;
    std::function<bool()> m_allowed;
    std::shared_ptr<Calls> m_calls;
};

} // namespace sleevebox
