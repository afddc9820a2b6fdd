#pragma once

#include "core/library/sold_record.h"
#include "core/model/record_item.h"
#include "core/model/sale_listing.h"
#include "core/query/collection_vocabularies.h"
#include "core/sales/bulk_sale.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sleevebox {

class AppModel;
class Clock;
class FollowedCopies;
class LibraryDocument;

// The sales side of the library: which copies are for sale, which sales the
// sold list shows, and listing, selling, editing a sale and returning a sold
// copy, each one undoable change through the app model's pipeline after
// checking that what the user saw is still what is stored.
class SalesActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;
    // Asks where to save an export; nothing when the user cancels.
    using SavePanel = std::function<std::optional<QString>(const QString &suggestedName, bool markdown)>;

    SalesActions(AppModel &model, const Clock &clock);
    ~SalesActions() override;

    // The copies with a listing or a "For Sale" tag, in stored order.
    QList<RecordItem> listedRecords() const;
    // The same copies stably sorted by `sort` (artist or title, ascending);
    // kept between changes, so only the changed copies are tested and placed.
    QList<RecordItem> listedRecords(CollectionSort sort) const;
    static bool isListed(const RecordItem &record);
    // True when listedRecords(sort) answers without testing every copy: the
    // library is small, or its copies for sale in that order are kept. Else
    // a worker tests and sorts them and `ready` runs on the main thread once
    // they are kept (while `context` lives), so a large library's first
    // listing holds up no frame.
    bool prepareListed(CollectionSort sort, QObject *context, std::function<void()> ready);
    // A worker is making copies for sale that someone waits for.
    bool isPreparingListed() const { return m_preparing[0].running || m_preparing[1].running; }
    // From this many copies on, prepareListed makes the copies on a worker.
    void setListedOnWorkerFrom(qsizetype copies) { m_listedOnWorkerFrom = copies; }
    // The sale history filtered by `search` (as typed) and stably sorted.
    QList<SoldRecord> shownSales(const QString &search, CollectionSort sort) const;

    // Every `done` learns whether the change was committed; it is always
    // called, possibly before the action returns.
    // `shown` is the copy as the caller showed it; no listing removes it.
    void saveListing(const std::optional<SaleListing> &listing, const RecordItem &shown, Done done = {});
    // All or nothing, one undo step.
    void saveListings(const QList<BulkSaleEntry> &entries, Done done = {});
    // `replacing` is the sale being edited, none for a new sale.
    void saveSale(const SoldRecord &sale, const std::optional<SoldRecord> &replacing, Done done = {});
    void returnSoldCopy(const SoldRecord &sale, Done done = {});

    // Asks for a file and writes the sales as CSV or Markdown; the library is
    // not changed.
    void exportSales(const QList<SoldRecord> &sales, bool markdown);
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }

private:
    bool refreshBatches(LibraryDocument &document, const QSet<QUuid> &ids, const QString &alertTitle);

    AppModel &m_model;
    const Clock &m_clock;
    SavePanel m_savePanel;
    mutable std::unique_ptr<FollowedCopies> m_listedByArtist;
    mutable std::unique_ptr<FollowedCopies> m_listedByTitle;
    std::unique_ptr<FollowedCopies> &kept(CollectionSort sort) const;
    FollowedCopies &listed(CollectionSort sort) const;

    // The copies for sale of one order being made on a worker, and who waits for them.
    struct Preparing {
        bool running = false;
        bool failed = false; // made on the main thread from then on
        QList<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
    };
    Preparing m_preparing[2]; // by artist, by title
    qsizetype m_listedOnWorkerFrom = 4096;
};

} // namespace sleevebox
