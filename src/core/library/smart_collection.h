#pragma once

#include "core/library/smart_collection_query.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// A saved, named rule over the copies of the library.
struct SmartCollection {
    static constexpr qsizetype maximumNameLength = 80;

    QUuid id;
    QString name;
    SmartCollectionQuery query;

    // Whether the copy with this id is a member of `records`. With `multiple`
    // membership depends on the other copies; otherwise the copy is tested alone.
    bool includes(const QUuid &recordID, const QList<RecordItem> &records) const;

    // The copy with the rule's tags added when that makes it a member, else
    // nothing (also for a rule without tags or a copy not in `records`).
    std::optional<RecordItem> addingTags(const RecordItem &record, const QList<RecordItem> &records) const;

    // "Favorites", "For Sale", "Needs Cleaning" and "Missing Covers", with new ids.
    static QList<SmartCollection> starters();

    // All three keys required.
    void encode(JsonWriter &writer) const;
    static SmartCollection decode(const JsonObjectReader &reader);

    friend bool operator==(const SmartCollection &a, const SmartCollection &b);
};

} // namespace sleevebox
