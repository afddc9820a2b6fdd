#pragma once

#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_remote_head.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace sleevebox {

// Something the sync engine reported while it fetched or sent, as the driver
// sees it.
struct PhoneCloudDriverEvent {
    // The engine's state moved on; its bytes are what the next engine starts from.
    struct State {
        QByteArray bytes;
    };
    // The account signed in now, or nothing when none is.
    struct Account {
        std::optional<QString> accountID;
    };
    // A head fetched from the server.
    struct Received {
        PhoneCloudRemoteHead head;
    };
    // The server confirmed our head as saved, with the server's change
    // number of that save when the engine has one.
    struct Saved {
        PhoneCloudRemoteHead head;
        std::optional<qint64> sequence;
    };
    // Saving our head failed; after a lost "save if unchanged" the server's head comes with it.
    struct SaveFailed {
        PhoneCloudFailure failure;
        std::optional<PhoneCloudRemoteHead> server;
    };
    // A zone or fetch operation failed.
    struct OperationFailed {
        PhoneCloudFailure failure;
    };
    // What the engine delivered cannot be trusted (a deleted or invalid head,
    // state that could not be encoded).
    struct PersistenceFailed {
        PhoneCloudFailure failure;
    };

    std::variant<State, Account, Received, Saved, SaveFailed, OperationFailed, PersistenceFailed> value;
};

} // namespace sleevebox
