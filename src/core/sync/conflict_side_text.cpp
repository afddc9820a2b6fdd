/*
 * Builds the plain texts that let a person compare the sides of a conflict. The describe functions
 * each word one item, and the state and group functions put those blocks together for one side,
 * with a fixed phrase where a side has nothing to show. Groups taken from a set of ids are sorted
 * by id text, so that the same ids come out in the same order on each side. Nothing is kept
 * between calls: each text depends on the arguments and, for dates, on the current locale and time
 * zone.
 */
#include "core/sync/conflict_side_text.h"

#include "core/model/artist_name_preference.h"
#include "core/model/media_format.h"
#include "core/query/collection_vocabularies.h"
#include "core/values/text.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox::ConflictSideText {

namespace {

QString sortText(CollectionSort sort, bool ascending)
{
    return toString(sort) + u", "_s + (ascending ? u"ascending"_s : u"descending"_s);
}

// The caller words the missing date, since its meaning differs: a loan without a return date is
// "Not returned", a batch without an archive date is simply "No".
QString optionalDate(const std::optional<Timestamp> &value, const QString &absent)
{
    return value ? date(*value) : absent;
}

// The items among `ids`, by id text, through `describe`; `none` when there are none.
template <class T, class Id, class Describe>
QString group(const QList<T> &items, const QSet<QUuid> &ids, Id id, Describe describe, const QString &none)
{
    // Pointers avoid copying whole items for the sort. They point into `items`, which must stay
    // unchanged until the blocks are made.
    QList<const T *> chosen;
    for (const T &item : items) {
        if (ids.contains(id(item)))
            chosen.append(&item);
    }
    if (chosen.isEmpty())
        return none;
    // Sorting by id makes the order independent of the list's own, so two sides that hold the same
    // items in different orders read alike. Items with equal ids keep their list order.
    std::stable_sort(chosen.begin(), chosen.end(),
        [&](const T *a, const T *b) { return Text::uuidString(id(*a)) < Text::uuidString(id(*b)); });
    QStringList blocks;
    for (const T *item : std::as_const(chosen))
        blocks.append(describe(*item));
    return blocks.join(u"\n\n"_s);
}

// Calls `each` once per id in the set, whether or not an item exists for it, and leaves the
// wording of a missing item to `each`. group() differs: it starts from the items, so an id without
// one leaves no trace.
QString sortedIdText(const QSet<QUuid> &ids, const auto &each, const QString &separator)
{
    QStringList texts;
    for (const QUuid &id : ids)
        texts.append(Text::uuidString(id));
    // A QSet has no defined iteration order, so without this sort the same ids could give
    // differently ordered texts.
    texts.sort();
    QStringList blocks;
    for (const QString &text : std::as_const(texts))
        blocks.append(each(text));
    return blocks.join(separator);
}

} // namespace

QString date(Timestamp value)
{
    // The time is converted to local time before formatting, so one timestamp can read differently
    // on machines in different time zones.
    return QLocale().toString(value.toDateTime().toLocalTime(), QLocale::ShortFormat);
}

QString displayArtist(const RecordItem &record)
{
    return ArtistNamePreference::effectiveArtistName(record);
}

QString describeRecord(const RecordItem &record)
{
    return displayArtist(record) + u" - "_s + record.title() + u'\n' + toString(record.format()) + u"\nLocation: "_s
        + record.location() + u"\nMedia: "_s + toString(record.condition()) + u"\nSleeve: "_s
        + toString(record.sleeveCondition()) + u'\n' + record.notes();
}

QString describeSale(const SoldRecord &sale)
{
    // The sold copy is described in full first, its own notes included; the sale's notes come
    // last.
    return u"Sold: "_s + describeRecord(sale.record) + u"\nPrice: "_s + sale.price.toString() + u' ' + sale.currency
        + u"\nFees: "_s + sale.fees.toString() + u' ' + sale.currency + u"\nDate: "_s + date(sale.soldAt)
        + u"\nChannel: "_s + sale.channel + u'\n' + sale.notes;
}

QString describeLoan(const RecordLoan &loan)
{
    return loan.artist + u" - "_s + loan.title + u"\nBorrower: "_s + loan.borrower + u"\nLoaned: "_s
        + date(loan.loanedAt) + u"\nDue: "_s + optionalDate(loan.dueAt, u"Not set"_s) + u"\nReturned: "_s
        + optionalDate(loan.returnedAt, u"Not returned"_s) + u'\n' + loan.notes;
}

QString describeBox(const SavedBox &box, const CopyLabels &labels)
{
    QStringList lines;
    // The saved order is part of what is compared, so lines follow recordIDs and aren't sorted.
    // Positions count from 1: a packed copy at index 0 without a label gives "1. Unavailable copy
    // [id] (packed)".
    for (qsizetype i = 0; i < box.recordIDs.size(); ++i) {
        const QUuid &id = box.recordIDs[i];
        lines.append(QString::number(i + 1) + u". "_s + labels.value(id, u"Unavailable copy"_s) + u" ["_s
            + Text::uuidString(id) + u']' + (box.packedIDs.contains(id) ? u" (packed)"_s : QString()));
    }
    return box.name + u"\nCapacity: "_s + QString::number(box.capacity) + u"\nSort: "_s
        + sortText(box.sort, box.ascending) + u"\nSaved copy order:\n"_s + lines.join(u'\n');
}

QString describeCheck(const BoxInventoryCheck &check)
{
    QStringList observations;
    for (const BoxObservation &observation : check.observations) {
        // An observation may have no copy attached. It is still listed, and its barcode is then
        // what identifies it.
        const QString what = observation.copy ? observation.copy->artist + u" - "_s + observation.copy->title + u" ["_s
                + Text::uuidString(observation.copy->id) + u']'
                                              : u"Unregistered copy"_s;
        observations.append(date(observation.date) + u": "_s + what + u"\nBarcode: "_s + observation.barcode);
    }
    QStringList missing;
    for (const InventoryCopy &copy : check.missing())
        missing.append(copy.artist + u" - "_s + copy.title + u" ["_s + Text::uuidString(copy.id) + u']');
    return check.address.join(u" / "_s) + u"\nStatus: "_s + toString(check.status) + u"\nStarted: "_s
        + date(check.startedAt) + u"\nEnded: "_s + optionalDate(check.endedAt, u"Not ended"_s) + u"\nObservations:\n"_s
        + observations.join(u'\n') + u"\nMissing:\n"_s + missing.join(u'\n');
}

QString describeSmart(const SmartCollection &collection)
{
    // The search settings are listed rather than the copies they match, so two sides differ here
    // only when the collection's own definition differs.
    const SmartCollectionQuery &query = collection.query;
    return collection.name + u"\nSearch: "_s + query.search() + u"\nTags: "_s + query.tags().join(u", "_s)
        + u"\nLocation: "_s + query.location() + u"\nFormat: "_s + toString(query.format()) + u"\nValue: "_s
        + toString(query.value()) + u"\nCopies: "_s + toString(query.copies()) + u"\nCover: "_s
        + toString(query.cover()) + u"\nStorage: "_s + (query.storage() ? toString(*query.storage()) : u"All"_s)
        + u"\nSort: "_s + sortText(query.sort(), query.ascending());
}

QString copyState(const CopyState &state)
{
    QStringList blocks;
    // A record takes precedence: the sale is described only when there is no record, and "Copy
    // removed" stands for neither.
    if (state.record)
        blocks.append(describeRecord(*state.record));
    else if (state.sale)
        blocks.append(describeSale(*state.sale));
    else
        blocks.append(u"Copy removed"_s);
    // Loans are added in each of the three cases, so a removed copy still shows the loans kept in
    // its state.
    for (const RecordLoan &loan : state.loans)
        blocks.append(describeLoan(loan));
    return blocks.join(u'\n');
}

QString boxState(const BoxState &state, const CopyLabels &labels)
{
    QStringList blocks;
    // A missing box doesn't end the text: the address and the checks are still shown after "Box
    // removed".
    blocks.append(state.box ? describeBox(*state.box, labels) : u"Box removed"_s);
    blocks.append(u"Address: "_s + (state.address ? state.address->parents().join(u" / "_s) : u"Not set"_s));
    for (const BoxInventoryCheck &check : state.checks)
        blocks.append(describeCheck(check));
    return blocks.join(u"\n\n"_s);
}

QString loanGroup(const QList<RecordLoan> &loans, const QSet<QUuid> &ids)
{
    return group(
        loans, ids, [](const RecordLoan &loan) { return loan.id; }, describeLoan, u"No loan"_s);
}

QString checkGroup(const QList<BoxInventoryCheck> &checks, const QSet<QUuid> &ids)
{
    return group(
        checks, ids, [](const BoxInventoryCheck &check) { return check.id; }, describeCheck, u"No inventory check"_s);
}

QString smartGroup(const QList<SmartCollection> &collections, const QSet<QUuid> &ids)
{
    return group(
        collections, ids, [](const SmartCollection &collection) { return collection.id; }, describeSmart,
        u"Not present"_s);
}

QString copyGroup(const QList<RecordItem> &copies, const QSet<QUuid> &ids, const CopyLabels &labels)
{
    // Maps id text to the first copy with that id. With records listed before the copies of sales,
    // a copy found in both is shown from its record.
    QHash<QString, const RecordItem *> byId;
    for (const RecordItem &copy : copies) {
        const QString text = Text::uuidString(copy.id());
        if (ids.contains(copy.id()) && !byId.contains(text))
            byId.insert(text, &copy);
    }
    // An id with no copy on this side still gets a block, because the lookup then gives a null
    // pointer: its location reads "Not present in this version" and its link "Not linked".
    const auto block = [&](const QString &idText) -> QString {
        // The labels are keyed by id rather than by text, so the sorted text is parsed back into
        // one.
        const QUuid id(idText);
        const RecordItem *copy = byId.value(idText);
        const QString link = copy && copy->discogsImportIdentity() ? Text::uuidString(*copy->discogsImportIdentity())
                                                                   : u"Not linked"_s;
        return labels.value(id, u"Copy"_s) + u" ["_s + idText + u"]\nLocation: "_s
            + (copy ? copy->location() : u"Not present in this version"_s) + u"\nDiscogs copy link: "_s + link;
    };
    return u"Copies are not removed by this choice.\n\n"_s + sortedIdText(ids, block, u"\n\n"_s);
}

QString boxGroup(
    const LibraryDocument &document, const QSet<QUuid> &boxIDs, const CopyLabels &labels, const QSet<QUuid> &checkIDs)
{
    QStringList blocks;
    // Boxes, and the checks after them, keep the document's order; here the ids only filter and
    // don't sort.
    for (const SavedBox &box : document.savedBoxes()) {
        if (boxIDs.contains(box.id))
            blocks.append(
                describeBox(box, labels) + u"\nAddress: "_s + document.storageLayout().address(box).join(u" / "_s));
    }
    for (const BoxInventoryCheck &check : document.storageLayout().checks) {
        if (checkIDs.contains(check.id))
            blocks.append(describeCheck(check));
    }
    // The notice about copies comes first even when neither a box nor a check matched, in which
    // case "No box setup" follows it.
    return u"Copies are not deleted. Matching location labels use the chosen box name.\n\n"_s
        + (blocks.isEmpty() ? u"No box setup"_s : blocks.join(u"\n\n"_s));
}

QString wantedRelease(const WantedRelease &entry)
{
    // The release is worded as a record, so its format, location and grades appear ahead of the
    // wish's own fields.
    return describeRecord(entry.release) + u"\nPressing preference: "_s + entry.pressingPreference
        + u"\nMaximum price: "_s + (entry.targetPrice ? entry.targetPrice->toString() : u"Not set"_s) + u' '
        + entry.currency + u"\nAdded: "_s + date(entry.createdAt) + u'\n' + entry.notes;
}

QString batch(const CollectionBatch &batch)
{
    const CollectionBatchDetails &details = batch.details;
    QStringList entries;
    // Each entry gives a heading line with its current stage, then one dated line per progress
    // event in stored order. Entries follow the batch's order, and sides holding the same entries
    // in another order read differently.
    for (const CollectionBatchEntry &entry : batch.entries) {
        QStringList history;
        for (const BatchProgressEvent &event : entry.history)
            history.append(date(event.date) + u": "_s + toString(event.stage));
        entries.append(
            entry.artist + u": "_s + entry.title + u" - "_s + toString(entry.stage()) + u'\n' + history.join(u'\n'));
    }
    return details.name + u"\nLocation: "_s + details.initialLocation + u"\nPurchased: "_s
        + optionalDate(details.purchaseDate, u"Not set"_s) + u"\nTotal price: "_s
        + (details.totalPrice ? details.totalPrice->toString() : u"Not set"_s) + u' ' + details.currency
        + u"\nArchived: "_s + optionalDate(details.archivedAt, u"No"_s) + u'\n' + details.notes + u'\n'
        + entries.join(u'\n');
}

} // namespace sleevebox::ConflictSideText
