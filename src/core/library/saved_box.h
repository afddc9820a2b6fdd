#pragma once

#include "core/query/collection_vocabularies.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class CollectionSortCache;

class RecordItem;

// A named physical container with a capacity and a kept order of its copies.
// A copy is in the box when it is not digital and its location is exactly the
// box's name; the box keeps the order they stand in and which are packed.
struct SavedBox {
    static constexpr qsizetype maximumNameLength = 80;
    static constexpr qint64 minimumCapacity = 1;
    static constexpr qint64 maximumCapacity = 500;

    QUuid id;
    QString name;
    qint64 capacity = 1;
    QList<QUuid> recordIDs; // the kept order; no id twice
    QSet<QUuid> packedIDs; // each also in recordIDs
    CollectionSort sort = CollectionSort::artist; // orders unlisted copies and places new ones
    bool ascending = true;

    // The host of the mobile web page that box labels point to.
    static QString mobileWebHost();

    // A trimmed-non-empty name of at most 80 characters without control
    // characters, a capacity of 1 to 500, no id listed twice, packed ids listed.
    bool isValid() const;

    // The copies in the box in the order they stand: the listed ones first (ids
    // whose copy left the box are skipped), then the unlisted ones in the box's sort.
    // A sort cache, when given, keeps the unlisted copies' sort keys for the next call.
    QList<RecordItem> contents(const QList<RecordItem> &records, CollectionSortCache *sortCache = nullptr) const;
    // Where `record` would go in the contents by the box's sort; nothing for a
    // full box, a copy already inside, another format, or a box whose kept
    // order is not its sort order.
    std::optional<qsizetype> insertionIndex(const RecordItem &record, const QList<RecordItem> &records) const;
    // The boxes, in the order given, in which `record` would stand next to a
    // copy of the same sort run.
    static QList<QUuid> insertionTargets(
        const RecordItem &record, const QList<SavedBox> &boxes, const QList<RecordItem> &records);

    // The link text "https://<host>/#location=<name>", every byte of the name but
    // ASCII letters and digits percent-encoded. Text rather than QUrl because
    // QUrl decodes "%2D" and the like back, and the label must carry exactly this.
    QString mobileURL() const;

    // packedIDs are written sorted by their text, so equal boxes write equal bytes.
    void encode(JsonWriter &writer) const;
    static SavedBox decode(const JsonObjectReader &reader);

    // Names compare as canonically equivalent text; packed ids as a set.
    friend bool operator==(const SavedBox &a, const SavedBox &b);
};

// The capacity a user typed: trimmed ASCII digits only, 1 to 500 ("007" is 7).
namespace SavedBoxCapacityEditor {
std::optional<qint64> value(const QString &text);
} // namespace SavedBoxCapacityEditor

} // namespace sleevebox
