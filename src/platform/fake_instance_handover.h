#pragma once

#include "platform/instance_handover.h"

#include <QPointer>

namespace sleevebox {

// Stands in for the session bus in tests: the first handover that claims on
// the bus is primary and receives the links and activations of later ones at once.
class FakeInstanceHandover final : public InstanceHandover {
    Q_OBJECT
public:
    struct Bus {
        QPointer<FakeInstanceHandover> primary;
        bool connected = true;
    };

    explicit FakeInstanceHandover(Bus &bus, QObject *parent = nullptr)
        : InstanceHandover(parent)
        , m_bus(bus)
    { }

    Role claim(const QString &link) override
    {
        if (!m_bus.connected)
            return Role::alone;
        if (!m_bus.primary) {
            m_bus.primary = this;
            return Role::primary;
        }
        if (link.isEmpty())
            Q_EMIT m_bus.primary->activationRequested();
        else
            Q_EMIT m_bus.primary->linkReceived(link);
        return Role::handedOver;
    }

private:
    Bus &m_bus;
};

} // namespace sleevebox
