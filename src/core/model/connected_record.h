#pragma once

#include "core/model/record_item.h"

#include <QStringList>
#include <QUuid>

namespace sleevebox {

// Another copy together with the reasons why it is connected to a given copy or
// entity. Never stored.
struct ConnectedRecord {
    RecordItem record;
    QStringList reasons;

    const QUuid &id() const { return record.id(); }

    friend bool operator==(const ConnectedRecord &a, const ConnectedRecord &b)
    {
        return a.record == b.record && a.reasons == b.reasons;
    }
};

} // namespace sleevebox
