#pragma once

#include "core/replica/phone_cloud_recovery_transport.h"

#include <QFuture>
#include <QString>

namespace sleevebox {

// What the sync driver needs of a server: the recovery transport, and the
// zones it makes sure of when it starts.
class PhoneCloudDriverTransport : public PhoneCloudRecoveryTransport {
public:
    // Makes sure the collection, content and recovery zones exist, creating
    // missing ones only when allowed, and answers the account ID.
    virtual QFuture<PhoneCloudResult<QString>> ensureZones(bool allowCreation) = 0;
};

} // namespace sleevebox
