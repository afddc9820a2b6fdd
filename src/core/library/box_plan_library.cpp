/*
 * Connects a packing plan with the stored library, matching copies by id throughout. It filters
 * the copies a plan can take, tests an existing plan against the present records, and turns the
 * plan's box names into Locations or into new saved boxes. The functions share no state and hand
 * back changed copies of what they were given. withSavedBoxes does not call saveRefusal or
 * isCurrent itself, so a caller that wants those checks has to make them first.
 */
#include "core/library/box_plan_library.h"

#include "core/library/saved_box.h"
#include "core/model/media_format.h"
#include "core/query/collection_query.h"
#include "core/values/tag_normalizer.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace sleevebox {

BoxPlanSaveAlert alertText(BoxPlanSaveRefusal refusal)
{
    // There is no default label, so a compiler that checks switches can report an enumerator added
    // later. The break leads to the return below, which gives the function a result on each path.
    switch (refusal) {
    case BoxPlanSaveRefusal::namesAlreadySaved:
        return { u"Box names already saved"_s,
            u"Choose a different name or first box number. Existing boxes have not been replaced."_s };
    case BoxPlanSaveRefusal::namesAlreadyUsed:
        break;
    }
    return { u"Box names already in use"_s,
        u"Copies outside the plan already have one of these box names as their Location. Choose a different name "
        "or first box number. Nothing has been saved."_s };
}

namespace BoxPlanLibrary {

namespace {

// Each planned copy's id with the name of its box.
QHash<QUuid, QString> plannedBoxNames(const BoxPlan &plan)
{
    // insert() replaces, so an id standing in two boxes would end up with the later box's name.
    QHash<QUuid, QString> names;
    names.reserve(plan.count());
    for (const PackingBox &box : plan.boxes()) {
        for (const RecordItem &record : box.records)
            names.insert(record.id(), box.name);
    }
    return names;
}

} // namespace

// Digital and lent copies go out before the query runs, so no format filter can bring them back.
// The query then only has to narrow the rest to the wanted format.
QList<RecordItem> eligibleInOrder(
    const QList<RecordItem> &scopeRecords, const QSet<QUuid> &lentIDs, CollectionFormatFilter format)
{
    QList<RecordItem> kept;
    kept.reserve(scopeRecords.size());
    for (const RecordItem &record : scopeRecords) {
        if (record.format() != MediaFormat::digital && !lentIDs.contains(record.id()))
            kept.append(record);
    }
    return CollectionQuery::matching(kept, QString(), format, CollectionValueFilter::all, CollectionCopyFilter::all,
        CollectionCoverFilter::all, QString(), {});
}

// Filtering comes first, so only the copies that remain are sorted.
QList<RecordItem> eligibleRecords(const QList<RecordItem> &scopeRecords, const QSet<QUuid> &lentIDs,
    CollectionFormatFilter format, CollectionSortCache *sortCache)
{
    return CollectionQuery::sorted(
        eligibleInOrder(scopeRecords, lentIDs, format), CollectionSort::artist, true, sortCache);
}

bool isCurrent(const BoxPlan &plan, const QList<RecordItem> &records, const QSet<QUuid> &lentIDs)
{
    // Holds positions instead of records, which avoids copying each record just to look it up. If
    // an id occurs twice, the later position wins.
    QHash<QUuid, qsizetype> byID;
    byID.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i)
        byID.insert(records.at(i).id(), i);
    for (const PackingBox &box : plan.boxes()) {
        for (const RecordItem &planned : box.records) {
            const auto found = byID.constFind(planned.id());
            // The test for a missing id has to come first, because the end iterator must not be
            // dereferenced.
            if (found == byID.cend() || !(records.at(*found) == planned) || lentIDs.contains(planned.id()))
                return false;
        }
    }
    return true;
}

bool locationsMatch(const BoxPlan &plan, const QList<RecordItem> &records)
{
    // An empty plan answers false here, while isCurrent answers true for it.
    if (plan.boxes().isEmpty())
        return false;
    QHash<QUuid, QString> locations;
    locations.reserve(records.size());
    for (const RecordItem &record : records)
        locations.insert(record.id(), record.location());
    for (const PackingBox &box : plan.boxes()) {
        for (const RecordItem &planned : box.records) {
            const auto found = locations.constFind(planned.id());
            // Plain string equality: a Location that differs only in case or in how an accent is
            // encoded does not match, although saveRefusal normalizes such texts.
            if (found == locations.cend() || *found != box.name)
                return false;
        }
    }
    return true;
}

std::optional<QList<RecordItem>> withBoxLocations(const BoxPlan &plan, const QList<RecordItem> &records, Timestamp at)
{
    const QHash<QUuid, QString> names = plannedBoxNames(plan);
    // The result is the whole list in its old order, including copies outside the plan, so it can
    // replace the stored list. If two of three planned copies already stand in their box, only the
    // third is stamped.
    QList<RecordItem> changed = records;
    bool any = false;
    for (RecordItem &record : changed) {
        const auto name = names.constFind(record.id());
        if (name == names.cend() || record.location() == *name)
            continue;
        record.setLocation(*name);
        record.setUpdatedAt(at);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return changed;
}

// Saved box names are tested first, so a plan that clashes in both ways reports namesAlreadySaved.
std::optional<BoxPlanSaveRefusal> saveRefusal(const BoxPlan &plan, const LibraryDocument &document)
{
    QSet<QString> savedKeys;
    for (const SavedBox &box : document.savedBoxes())
        savedKeys.insert(TagNormalizer::key(box.name));
    for (const PackingBox &box : plan.boxes()) {
        if (savedKeys.contains(TagNormalizer::key(box.name)))
            return BoxPlanSaveRefusal::namesAlreadySaved;
    }

    // A saved box holds every non-digital copy whose Location is its name as
    // canonically equal text, listed or not, so such a copy would join a new box.
    QSet<QString> newNames;
    // Form C turns an "e" followed by a combining accent into the single character, so both
    // spellings clash. Case still counts: "box 1" does not clash with "Box 1" here.
    for (const PackingBox &box : plan.boxes())
        newNames.insert(box.name.normalized(QString::NormalizationForm_C));
    const QHash<QUuid, QString> planned = plannedBoxNames(plan);
    for (const RecordItem &record : document.records()) {
        // Planned copies are passed over because withSavedBoxes overwrites their Location with the
        // new box's name anyway.
        if (record.format() == MediaFormat::digital || record.location().isEmpty() || planned.contains(record.id()))
            continue;
        if (newNames.contains(record.location().normalized(QString::NormalizationForm_C)))
            return BoxPlanSaveRefusal::namesAlreadyUsed;
    }
    return std::nullopt;
}

// The document is taken by value, so the caller's own stays as it was. Planned ids that the
// document lacks get no Location but still enter recordIDs below.
LibraryDocument withSavedBoxes(const BoxPlan &plan, const QSet<QUuid> &packed, LibraryDocument document, Timestamp at,
    const std::function<QUuid()> &newID)
{
    const QHash<QUuid, QString> names = plannedBoxNames(plan);
    QList<RecordItem> records = document.records();
    for (RecordItem &record : records) {
        const auto name = names.constFind(record.id());
        if (name == names.cend())
            continue;
        // Stamped also when the Location already was the box's name.
        record.setLocation(*name);
        record.setUpdatedAt(at);
    }
    document.setRecords(records);

    QList<SavedBox> boxes = document.savedBoxes();
    for (const PackingBox &box : plan.boxes()) {
        SavedBox saved;
        saved.id = newID();
        saved.name = box.name;
        // A box with fewer copies than the rest still gets the plan's full capacity.
        saved.capacity = plan.options().capacity;
        for (const RecordItem &record : box.records) {
            saved.recordIDs.append(record.id());
            // Splits the packed ids by box. With a, b and c packed, a box of a and b gets both, a
            // box of d gets none, and c is dropped if no box holds it.
            if (packed.contains(record.id()))
                saved.packedIDs.insert(record.id());
        }
        saved.sort = plan.options().sort;
        saved.ascending = plan.options().ascending;
        boxes.append(saved);
    }
    document.setSavedBoxes(boxes);
    return document;
}

} // namespace BoxPlanLibrary

} // namespace sleevebox
