#pragma once

#include "core/library/box_plan.h"
#include "core/library/library_document.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class CollectionSortCache;

// Why a plan may not become saved boxes.
enum class BoxPlanSaveRefusal {
    // A saved box has one of the plan's names apart from case, accents or blanks.
    namesAlreadySaved,
    // A copy outside the plan already stands in one of the new boxes by its
    // Location, so the box would start over capacity or with mixed formats.
    namesAlreadyUsed,
};

struct BoxPlanSaveAlert {
    QString title;
    QString message;
};

BoxPlanSaveAlert alertText(BoxPlanSaveRefusal refusal);

// How a box plan meets the library: which copies it may pack, whether it still
// describes the library, and the library changed by it. Pure functions; the
// caller passes the ids of the copies on active loan.
namespace BoxPlanLibrary {

// The copies of a scope a plan may pack: neither digital nor lent, of the
// format, sorted by artist ascending. A sort cache, when given, keeps the
// sort keys for the next call.
QList<RecordItem> eligibleRecords(const QList<RecordItem> &scopeRecords, const QSet<QUuid> &lentIDs,
    CollectionFormatFilter format, CollectionSortCache *sortCache = nullptr);
// The same copies kept in their order, for scope copies already sorted by
// artist ascending (a stable sort of them would not move any).
QList<RecordItem> eligibleInOrder(
    const QList<RecordItem> &scopeRecords, const QSet<QUuid> &lentIDs, CollectionFormatFilter format);

// Every planned copy still stored exactly as planned and not lent. Copies
// added since do not matter; a plan without copies is current.
bool isCurrent(const BoxPlan &plan, const QList<RecordItem> &records, const QSet<QUuid> &lentIDs);

// The plan has boxes and every planned copy's Location is exactly its box's name.
bool locationsMatch(const BoxPlan &plan, const QList<RecordItem> &records);

// The copies with each planned copy's Location set to its box's name, stamped
// `at` where it changed; none when no copy needs a change.
std::optional<QList<RecordItem>> withBoxLocations(const BoxPlan &plan, const QList<RecordItem> &records, Timestamp at);

// The first reason the plan's boxes may not be added to the document.
std::optional<BoxPlanSaveRefusal> saveRefusal(const BoxPlan &plan, const LibraryDocument &document);

// The document with every planned copy located in its box and stamped `at`,
// and one new saved box per plan box after the existing ones. Packed ids of
// copies outside a box are ignored.
LibraryDocument withSavedBoxes(
    const BoxPlan &plan, const QSet<QUuid> &packed, LibraryDocument document, Timestamp at,
    const std::function<QUuid()> &newID = [] { return QUuid::createUuid(); });

} // namespace BoxPlanLibrary

} // namespace sleevebox
