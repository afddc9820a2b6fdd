#pragma once

#include <QUuid>

#include <optional>

namespace sleevebox {

// A request to bring one copy into view (or, without a copy, to show a
// workspace). Every request has a fresh id, so two requests for one copy differ
// and a view acts on each once.
struct SystemNavigation {
    QUuid id = QUuid::createUuid();
    std::optional<QUuid> recordID;

    static SystemNavigation toRecord(const QUuid &recordID) { return { QUuid::createUuid(), recordID }; }

    friend bool operator==(const SystemNavigation &, const SystemNavigation &) = default;
};

} // namespace sleevebox
