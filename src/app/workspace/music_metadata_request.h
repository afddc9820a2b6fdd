#pragma once

#include "core/model/music_metadata.h"
#include "core/remote/cancellation.h"
#include "core/remote/remote_error.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

// The record workspace's one music-data lookup. A new load cancels the running
// one; an answer that is not for the current lookup is dropped.
class MusicMetadataRequest : public QObject {
    Q_OBJECT

public:
    using Operation = std::function<void(const Cancellation &, RemoteCallback<MusicMetadata>)>;

    explicit MusicMetadataRequest(QObject *parent = nullptr);
    ~MusicMetadataRequest() override;

    bool isLoading() const { return m_isLoading; }
    const std::optional<QUuid> &requestID() const { return m_requestID; }

    // At most one of `apply` and `failed` runs, once, on the main thread.
    void load(Operation operation, std::function<void(const MusicMetadata &)> apply,
        std::function<void(const QString &)> failed);
    // Neither callback of the current lookup will run.
    void cancel();

Q_SIGNALS:
    void loadingChanged(bool loading);

private:
    void setLoading(bool loading);

    bool m_isLoading = false;
    std::optional<QUuid> m_requestID;
    std::optional<Cancellation> m_task;
};

} // namespace sleevebox
