#pragma once

#include "cloud/phone_cloud_driver_event.h"
#include "core/replica/phone_cloud_replica.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class PhoneCloudEngine;

// The driver's side of a sync engine: the engine asks it for the head to send
// and reports each event to it. Both are called on the thread that drives the
// engine and return when the driver has dealt with them, so events are handled
// one at a time in the order they happened.
class PhoneCloudEngineDelegate {
public:
    virtual ~PhoneCloudEngineDelegate() = default;
    // The upload whose head is to be saved now, or nothing (a replica no
    // longer ready for it records its failure for the driver).
    virtual std::optional<PhoneCloudReplica::Upload> nextHeadToSend(PhoneCloudEngine &engine) = 0;
    virtual void handleEvent(const PhoneCloudDriverEvent &event, PhoneCloudEngine &engine) = 0;
};

// What the driver asks of a sync engine. Fetching and sending block their
// thread; what the engine learns on the way reaches the delegate before they
// return, and their own failures (the server unreachable) are returned.
class PhoneCloudEngine {
public:
    virtual ~PhoneCloudEngine() = default;
    // The head changes of the collection zone since the engine's state.
    virtual PhoneCloudStatus fetchHeadChanges() = 0;
    // Saves the head if a save is pending.
    virtual PhoneCloudStatus sendHeadChanges() = 0;
    // Any thread: the running and later requests end as cancelled.
    virtual void cancelOperations() = 0;
    // Any thread: adds or removes the pending save of the head.
    virtual void setHeadSavePending(bool pending) = 0;
    virtual bool isHeadSavePending() const = 0;
};

// Makes the engine of one account from the state the last engine left (none
// for a fresh start) with the driver as its delegate; fails for state it
// cannot read. Callable from any thread.
using PhoneCloudEngineFactory = std::function<PhoneCloudResult<std::shared_ptr<PhoneCloudEngine>>(
    const std::optional<QByteArray> &savedState, const QString &accountID, PhoneCloudEngineDelegate &delegate)>;

} // namespace sleevebox
