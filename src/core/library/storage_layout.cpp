/*
 * Checks stored box addresses and inventory checks against the saved boxes, and works out where a
 * copy stands. Validation first gathers ids into sets, then tests addresses, then checks, and
 * stops at the first error. A position combines the box's address with the copy's place in its
 * contents.
 */
#include "core/library/storage_layout.h"

#include "core/library/saved_box.h"
#include "core/model/record_item.h"
#include "core/model/text_equality.h"

#include <QSet>

namespace sleevebox {

std::optional<StorageLayoutError> StorageLayout::validate(const QList<SavedBox> &boxes) const
{
    constexpr auto invalid = StorageLayoutError::invalid;

    QSet<QUuid> boxIDs;
    for (const SavedBox &box : boxes)
        boxIDs.insert(box.id);

    QSet<QUuid> addressIDs;
    for (const BoxAddress &address : addresses)
        addressIDs.insert(address.id());
    // A set drops repeats, so a smaller size means a duplicate id: addresses for A, B, A leave two
    // ids for three entries.
    if (addressIDs.size() != addresses.size())
        return invalid;
    for (const BoxAddress &address : addresses) {
        if (!boxIDs.contains(address.id()))
            return invalid;
    }
    for (const BoxAddress &address : addresses) {
        if (!address.isValid())
            return invalid;
    }

    QSet<QUuid> checkIDs;
    for (const BoxInventoryCheck &check : checks)
        checkIDs.insert(check.id);
    if (checkIDs.size() != checks.size())
        return invalid;
    // Only checks in progress are collected here. Closed ones may therefore repeat a box or name
    // one that no longer exists.
    QSet<QUuid> runningBoxes;
    for (const BoxInventoryCheck &check : checks) {
        if (check.status != BoxInventoryCheck::Status::inProgress)
            continue;
        if (runningBoxes.contains(check.boxID))
            return invalid;
        runningBoxes.insert(check.boxID);
    }
    for (const QUuid &boxID : std::as_const(runningBoxes)) {
        if (!boxIDs.contains(boxID))
            return invalid;
    }
    // Runs last, so problems between entries are reported before a check's own error, which is
    // passed on unchanged.
    for (const BoxInventoryCheck &check : checks) {
        if (auto error = check.validate())
            return error;
    }
    return std::nullopt;
}

QStringList StorageLayout::address(const SavedBox &box) const
{
    // The first address with the box's id wins; validate() refuses a second one.
    for (const BoxAddress &boxAddress : addresses) {
        if (boxAddress.id() == box.id)
            return boxAddress.components(box);
    }
    return { box.name };
}

std::optional<StorageLayout::Position> StorageLayout::position(const RecordItem &record, const QList<SavedBox> &boxes,
    const QList<RecordItem> &records, const std::function<std::optional<qsizetype>(const SavedBox &)> &slotOf) const
{
    if (record.format() == MediaFormat::digital)
        return std::nullopt;
    for (const SavedBox &box : boxes) {
        // The first box with a matching name decides the answer. Later boxes of the same name are
        // not tried, even when this one does not list the copy.
        if (!TextEquality::equal(box.name, record.location()))
            continue;
        // A given slotOf spares building the box's contents, and its empty answer means no
        // position at all.
        if (slotOf) {
            const std::optional<qsizetype> slot = slotOf(box);
            return slot ? std::optional(Position { address(box), *slot }) : std::nullopt;
        }
        // Without slotOf the contents are built on each call and searched by id; index 0 becomes
        // slot 1.
        const QList<RecordItem> contents = box.contents(records);
        for (qsizetype i = 0; i < contents.size(); ++i) {
            if (contents[i].id() == record.id())
                return Position { address(box), i + 1 };
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void StorageLayout::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("addresses", addresses);
    writer.field("checks", checks);
    writer.endObject();
}

StorageLayout StorageLayout::decode(const JsonObjectReader &reader)
{
    StorageLayout layout;
    layout.addresses = reader.required<QList<BoxAddress>>("addresses");
    layout.checks = reader.required<QList<BoxInventoryCheck>>("checks");
    return layout;
}

} // namespace sleevebox
