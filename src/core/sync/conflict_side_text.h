#pragma once

#include "core/library/box_inventory_check.h"
#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"
#include "core/model/record_item.h"
#include "core/sync/phone_cloud_conflict.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace sleevebox {

// The readable texts a merge review shows for the three versions of what is
// in conflict: plain text, "\n" between lines, dates in the current locale's
// short form, amounts as plain decimal digits.
namespace ConflictSideText {

QString date(Timestamp date);
// The preferred artist name when it applies to the copy, else its artist.
QString displayArtist(const RecordItem &record);

QString describeRecord(const RecordItem &record);
QString describeSale(const SoldRecord &sale);
QString describeLoan(const RecordLoan &loan);
QString describeBox(const SavedBox &box, const CopyLabels &labels);
QString describeCheck(const BoxInventoryCheck &check);
QString describeSmart(const SmartCollection &collection);

QString copyState(const CopyState &state);
QString boxState(const BoxState &state, const CopyLabels &labels);
// The version's loans (checks, smart collections) among `ids`, by id text.
QString loanGroup(const QList<RecordLoan> &loans, const QSet<QUuid> &ids);
QString checkGroup(const QList<BoxInventoryCheck> &checks, const QSet<QUuid> &ids);
QString smartGroup(const QList<SmartCollection> &collections, const QSet<QUuid> &ids);
// `copies`: the version's records, then the copies of its sales.
QString copyGroup(const QList<RecordItem> &copies, const QSet<QUuid> &ids, const CopyLabels &labels);
QString boxGroup(
    const LibraryDocument &document, const QSet<QUuid> &boxIDs, const CopyLabels &labels, const QSet<QUuid> &checkIDs);

QString wantedRelease(const WantedRelease &entry);
QString batch(const CollectionBatch &batch);

} // namespace ConflictSideText

} // namespace sleevebox
