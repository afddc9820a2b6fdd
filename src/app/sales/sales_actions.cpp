/*
 * Decides which copies are for sale, orders the sold history and applies listings, sales, sale
 * edits and returns. Each change takes its own copy of the library document, checks what the
 * caller showed against it, edits it, updates the sale batches and only then hands it to
 * commitDocument, so a refusal on the way leaves the library as it was. Reading goes through two
 * kept sets of listed copies, one by artist and one by title, made on first use. For a large
 * library, calling prepareListed before listedRecords moves that first build to a worker.
 */
#include "app/sales/sales_actions.h"

#include "app/browser/browse_state.h"
#include "app/exports/export_file.h"
#include "app/model/alert_message.h"
#include "app/model/app_model.h"
#include "app/model/document_commit.h"
#include "app/model/file_panels.h"
#include "app/model/followed_copies.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/library/sales_exporter.h"
#include "core/query/collection_query.h"
#include "core/sales/for_sale_tag.h"
#include "core/sales/sale_batch_progress.h"
#include "core/values/text.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sleevebox {

namespace {

// Accepts an empty callback, which is the default for the actions. Returning void lets a refusal
// be written as a single `return finish(done, false)`.
void finish(const SalesActions::Done &done, bool ok)
{
    if (done)
        done(ok);
}

// Listing and tag change together because isListed accepts either one: clearing the listing but
// leaving the tag would keep the copy for sale. Works on its own copy of the record, so the caller
// decides where the result goes.
RecordItem listedCopy(RecordItem record, const std::optional<SaleListing> &listing, Timestamp now)
{
    record.setSaleListing(listing);
    record.setTags(listing ? ForSaleTag::appended(record.tags()) : ForSaleTag::removed(record.tags()));
    record.setUpdatedAt(now);
    return record;
}

} // namespace

SalesActions::SalesActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_savePanel([&model](const QString &suggestedName, bool markdown) {
        // The panels are looked up in the model at each call, not kept from construction. The
        // model is captured by reference and must outlive this object.
        return model.filePanels().save(FilePanels::exportRequest(QObject::tr("Export Sales"), suggestedName, markdown));
    })
{ }

// Defined here, where FollowedCopies is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
SalesActions::~SalesActions() = default;

// Also runs on a worker thread as the filter for FilteredSortedCopies, so it must depend on
// nothing but the record it is given.
bool SalesActions::isListed(const RecordItem &record)
{
    return record.saleListing() || ForSaleTag::isIn(record.tags());
}

// Every order other than title lands in the artist slot, so callers must reduce the order to
// artist or title first. It is const with a mutable result because the slots are caches filled by
// const readers.
std::unique_ptr<FollowedCopies> &SalesActions::kept(CollectionSort sort) const
{
    return sort == CollectionSort::title ? m_listedByTitle : m_listedByArtist;
}

// Builds an empty slot on first use and keeps it. Pass artist or title only: another order would
// be built into the artist slot and then serve later artist requests wrongly sorted.
FollowedCopies &SalesActions::listed(CollectionSort sort) const
{
    std::unique_ptr<FollowedCopies> &copies = kept(sort);
    if (!copies)
        copies = std::make_unique<FollowedCopies>(&SalesActions::isListed, sort, true);
    return *copies;
}

bool SalesActions::prepareListed(CollectionSort sort, QObject *context, std::function<void()> ready)
{
    // Other orders sort the copies kept by artist.
    const CollectionSort order = sort == CollectionSort::title ? CollectionSort::title : CollectionSort::artist;
    // Slot 0 is artist, slot 1 is title. The reference stays valid for the worker's callbacks
    // because the array is a member.
    Preparing &preparing = m_preparing[order == CollectionSort::title ? 1 : 0];
    const QList<RecordItem> &records = m_model.records();
    // True means the caller can go straight to listedRecords. With the default limit, 4095 copies
    // are handled on the main thread and 4096 go to a worker. After a failed build the answer is
    // also true, so the work falls back to the main thread instead of being tried on a worker
    // again.
    if (kept(order) || preparing.failed || records.size() < m_listedOnWorkerFrom)
        return true;
    // Queued before the running check, so a second caller during a build joins the waiting list
    // and starts no second worker.
    preparing.waiting.append({ QPointer<QObject>(context), std::move(ready) });
    if (preparing.running)
        return false;
    preparing.running = true;
    // The worker gets its own QList, which shares its data until one side changes, so later edits
    // on the main thread do not reach it. The result may therefore describe an older list;
    // listedRecords passes the current records each time it reads.
    QFuture<FilteredSortedCopies> work = QtConcurrent::run([records = QList<RecordItem>(records), order] {
        return FilteredSortedCopies(records, &SalesActions::isListed, order, true);
    });
    const auto landed = [this, &preparing] {
        preparing.running = false;
        // The list is emptied and `running` cleared before any callback runs, so a `ready` that
        // calls prepareListed again can append to a fresh list without disturbing this loop.
        const auto waiting = std::exchange(preparing.waiting, {});
        for (const auto &[context, ready] : waiting) {
            // QPointer turns null when the context is destroyed, and its callback is then dropped.
            // A caller passing a null context is never called back either.
            if (context)
                ready();
        }
    };
    deliverToMainThread(
        work, this,
        [this, order, landed](FilteredSortedCopies built) {
            // Made meanwhile on the main thread: that one serves.
            if (!kept(order))
                kept(order) = std::make_unique<FollowedCopies>(&SalesActions::isListed, order, true, std::move(built));
            landed();
        },
        [&preparing, landed](const QString &) {
            // The waiting callers are still told: `ready` then means listedRecords may be asked,
            // and it builds the copies itself.
            preparing.failed = true;
            landed();
        });
    return false;
}

QList<RecordItem> SalesActions::listedRecords() const
{
    return listed(CollectionSort::artist).at(m_model.records()).records();
}

QList<RecordItem> SalesActions::listedRecords(CollectionSort sort) const
{
    // Other orders start from the copies in stored order, so copies that compare equal keep that
    // order if the sort is stable.
    if (sort != CollectionSort::artist && sort != CollectionSort::title)
        return CollectionQuery::sorted(listedRecords(), sort, true);
    return listed(sort).sorted(m_model.records());
}

QList<SoldRecord> SalesActions::shownSales(const QString &search, CollectionSort sort) const
{
    QList<SoldRecord> result;
    if (search.isEmpty()) {
        result = m_model.sales();
    } else {
        for (const SoldRecord &sale : m_model.sales()) {
            if (Text::contains(sale.searchableText(), search))
                result.append(sale);
        }
    }
    // One sort key per copy: a comparison compares bytes instead of collating
    // both copies' texts again.
    QList<RecordItem> records;
    records.reserve(result.size());
    for (const SoldRecord &sale : std::as_const(result))
        records.append(sale.record);
    QList<SoldRecord> ordered;
    ordered.reserve(result.size());
    // sortedOrder gives positions, not records, and `records` was filled in step with `result`, so
    // one index fits both. An order of 2, 0, 1 puts the third sale first, then the first, then the
    // second.
    for (const qsizetype at : CollectionQuery::sortedOrder(records, sort, true))
        ordered.append(result.at(at));
    return ordered;
}

// Works on the caller's document before it is committed. On failure it has already set the alert,
// so the caller only has to drop its document and answer false. `ids` names the copies touched by
// the change.
bool SalesActions::refreshBatches(LibraryDocument &document, const QSet<QUuid> &ids, const QString &alertTitle)
{
    if (auto error = refreshSaleBatchProgress(document, ids, Timestamp::now(m_clock))) {
        m_model.setAlert(AlertMessage::make(alertTitle, errorMessage(*error)));
        return false;
    }
    return true;
}

void SalesActions::saveListing(const std::optional<SaleListing> &listing, const RecordItem &shown, Done done)
{
    // No listing means removal, which has nothing to validate.
    if (listing) {
        if (auto error = listing->validationError()) {
            m_model.setAlert(AlertMessage::make(tr("Listing could not be saved"), *error));
            return finish(done, false);
        }
    }
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    // Compares the whole record, not just its id, so a copy edited since it was shown is refused
    // rather than overwritten.
    const auto found = std::find(records.begin(), records.end(), shown);
    if (found == records.end()) {
        m_model.setAlert(AlertMessage::make(tr("Copy changed"), tr("Open the copy again before saving your listing.")));
        return finish(done, false);
    }
    *found = listedCopy(*found, listing, Timestamp::now(m_clock));
    document.setRecords(records);
    if (!refreshBatches(document, { shown.id() }, tr("Listing could not be saved")))
        return finish(done, false);
    // From here `done` belongs to commitDocument, so this method must not call finish as well.
    commitDocument(m_model, document, listing ? tr("Save Listing") : tr("Remove Listing"), std::move(done));
}

void SalesActions::saveListings(const QList<BulkSaleEntry> &entries, Done done)
{
    if (entries.isEmpty())
        return finish(done, false);
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    // Maps each id to its position once, so checking many entries does not search the whole
    // library for each.
    QHash<QUuid, qsizetype> index;
    for (qsizetype i = 0; i < records.size(); ++i)
        index.insert(records.at(i).id(), i);

    QSet<QUuid> ids;
    bool valid = true;
    for (const BulkSaleEntry &entry : entries) {
        const auto position = index.constFind(entry.id());
        // Refuses an entry listed twice, a copy that is gone or has changed, a missing price and
        // an invalid listing. Unlike saveListing, this path requires an asking price. The first
        // bad entry stops the loop, and since nothing has been written yet, no entry is applied.
        if (ids.contains(entry.id()) || position == index.cend() || records.at(*position) != entry.original
            || !entry.listing.askingPrice || entry.listing.validationError()) {
            valid = false;
            break;
        }
        ids.insert(entry.id());
    }
    if (!valid) {
        m_model.setAlert(AlertMessage::make(tr("Listings were not saved"),
            tr("A copy changed or a price is invalid. Reopen the preview. Nothing was changed.")));
        return finish(done, false);
    }
    const Timestamp now = Timestamp::now(m_clock);
    for (const BulkSaleEntry &entry : entries) {
        // The lookup cannot miss: the loop above found every id, and replacing records in place
        // keeps their positions.
        RecordItem &record = records[index.value(entry.id())];
        record = listedCopy(record, entry.listing, now);
    }
    document.setRecords(records);
    if (!refreshBatches(document, ids, tr("Listings were not saved")))
        return finish(done, false);
    commitDocument(m_model, document, tr("List Selected Records for Sale"), std::move(done));
}

void SalesActions::saveSale(const SoldRecord &sale, const std::optional<SoldRecord> &replacing, Done done)
{
    // Checked for edits of an existing sale as well as for new ones.
    if (m_model.activeLoan(sale.id())) {
        m_model.setAlert(
            AlertMessage::make(tr("Copy is on loan"), tr("Mark the copy as returned before recording its sale.")));
        return finish(done, false);
    }
    if (auto error = sale.validationError()) {
        m_model.setAlert(AlertMessage::make(tr("Sale could not be saved"), *error));
        return finish(done, false);
    }
    LibraryDocument document = m_model.libraryDocument();
    QList<SoldRecord> sales = document.sales();
    if (!replacing) {
        const QList<RecordItem> &records = document.records();
        const bool shownAsStored = records.contains(sale.record);
        const bool alreadySold = std::any_of(
            sales.cbegin(), sales.cend(), [&sale](const SoldRecord &other) { return other.id() == sale.id(); });
        // The copy must still be stored exactly as shown, and its id must not be in the history
        // yet, or one copy would be sold twice.
        if (!shownAsStored || alreadySold) {
            m_model.setAlert(
                AlertMessage::make(tr("Copy changed"), tr("Open the copy again before marking it as sold.")));
            return finish(done, false);
        }
        QList<RecordItem> remaining;
        remaining.reserve(records.size());
        for (const RecordItem &record : records) {
            if (record.id() != sale.id())
                remaining.append(record);
        }
        document.setRecords(remaining);
        // The copy leaves the records and enters the sales in the same document, so both happen in
        // one undo step. New sales go to the front.
        sales.prepend(sale);
    } else {
        const auto found = std::find(sales.begin(), sales.end(), *replacing);
        // An edit may change the terms of the sale but not the copy stored in it. The old sale
        // must also still be there unchanged.
        if (found == sales.end() || sale.record != replacing->record) {
            m_model.setAlert(
                AlertMessage::make(tr("Sale changed"), tr("Open the sale again before saving your changes.")));
            return finish(done, false);
        }
        *found = sale;
    }
    document.setSales(sales);
    if (!refreshBatches(document, { sale.id() }, tr("Sale could not be saved")))
        return finish(done, false);

    // Copied by value because the callback may run after this method has returned, when the
    // reference `sale` could be gone.
    const QUuid soldID = sale.id();
    const bool isNew = !replacing;
    commitDocument(m_model, document, isNew ? tr("Mark Copy Sold") : tr("Edit Sale"), std::move(done), [this, soldID] {
        // The sold copy is gone from the list; the first copy takes its place.
        if (m_model.browse().selectedRecordID() != soldID)
            return;
        const QList<RecordItem> &records = m_model.records();
        m_model.browse().setSelectedRecordID(
            records.isEmpty() ? std::nullopt : std::optional<QUuid>(records.first().id()));
    });
}

void SalesActions::returnSoldCopy(const SoldRecord &sale, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    const QList<SoldRecord> &sales = document.sales();
    const QList<RecordItem> &records = document.records();
    const bool inHistory = sales.contains(sale);
    const bool alreadyBack = std::any_of(
        records.cbegin(), records.cend(), [&sale](const RecordItem &record) { return record.id() == sale.id(); });
    // Refuses without an alert, unlike the other actions, so the caller learns of it only through
    // `done`. A copy whose id is already back would otherwise appear twice.
    if (!inHistory || alreadyBack)
        return finish(done, false);

    // Both new lists are finished before either setter runs, because `records` and `sales` may
    // refer to the document's own lists.
    QList<RecordItem> updated = records;
    updated.prepend(sale.returnedCopy(Timestamp::now(m_clock)));
    QList<SoldRecord> remaining;
    for (const SoldRecord &other : sales) {
        if (other.id() != sale.id())
            remaining.append(other);
    }
    document.setRecords(updated);
    document.setSales(remaining);
    if (!refreshBatches(document, { sale.id() }, tr("Return could not be saved")))
        return finish(done, false);
    const QUuid id = sale.id();
    commitDocument(m_model, document, tr("Return Sold Copy"), std::move(done),
        [this, id] { m_model.browse().setSelectedRecordID(id); });
}

void SalesActions::exportSales(const QList<SoldRecord> &sales, bool markdown)
{
    // The sales share their data with the library: handing them over costs nothing.
    exportInBackground(
        m_model, this, [sales, markdown] { return SalesExporter::exportText(sales, markdown).toUtf8(); }, sales.size(),
        markdown,
        [this, markdown] {
            // Reads m_savePanel when the question is asked, so a panel set later through
            // setSavePanel is used.
            return m_savePanel(
                markdown ? QStringLiteral("Sleevebox Sales.md") : QStringLiteral("Sleevebox Sales.csv"), markdown);
        });
}

} // namespace sleevebox
