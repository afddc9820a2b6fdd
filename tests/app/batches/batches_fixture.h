/*
 * Gives the batch tests a saved library with chosen copies, batches and sales, on a clock that a
 * test moves by hand. Small integers stand for identities: samples::uuid(n) turns the number into
 * an id, so batchCopy(1) and makeBatch(50, …) are found again as stage(50, 1).
 */
#pragma once

#include "app/batches/batch_actions.h"
#include "app/model/app_model_edits_support.h"
#include "core/library/collection_batch.h"
#include "core/remote/manual_scheduler.h"
#include "support/manual_clock.h"

#include <QWidget>

namespace sleevebox::test {

// `asking` counts only together with `listed`; a price given without it is dropped.
inline RecordItem batchCopy(int n, std::optional<Decimal> asking = std::nullopt, bool listed = false)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    fields.title = QStringLiteral("Title %1").arg(n);
    fields.artist = QStringLiteral("Artist %1").arg(n);
    RecordItem record(fields);
    if (listed)
        record.setSaleListing(SaleListing(asking, QStringLiteral("EUR"), Timestamp(1.0), {}, {}));
    return record;
}

// An archived batch takes its creation time as its archive date too.
inline CollectionBatch makeBatch(int id, CollectionBatchKind kind, const QString &name, Timestamp createdAt,
    bool archived = false)
{
    CollectionBatchDetails details(name, std::nullopt, QString(), std::nullopt, QStringLiteral("EUR"), QString(),
        archived ? std::optional<Timestamp>(createdAt) : std::nullopt);
    return CollectionBatch(samples::uuid(id), kind, details, createdAt);
}

// A model on a manual clock whose library holds the given copies and batches
// (saved).
struct BatchesFixture {
    // The order matters: the scheduler is built on the clock, and the harness, which points to
    // both, is declared after them and so destroyed before them.
    ManualClock clock { QDateTime(QDate(2026, 4, 2), QTime(10, 0), QTimeZone::utc()) };
    ManualScheduler scheduler { clock };
    ModelHarness h;

    explicit BatchesFixture(const QList<RecordItem> &records, const QList<CollectionBatch> &batches = {},
        const QList<SoldRecord> &sales = {})
    {
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(records);
        document.setBatches(batches);
        document.setSales(sales);
        // ASSERT macros cannot be used in a constructor, so the result is kept for each test to
        // assert first.
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    BatchActions &batches() { return h.model->batchActions(); }
    Timestamp now() const { return Timestamp::now(clock); }

    bool run(const std::function<void(BatchActions::Done)> &action) { return runAction(h, action); }
    QString alertTitle() const { return test::alertTitle(*h.model); }
    QString alertMessage() const { return test::alertMessage(*h.model); }
    // An unknown id gives an empty batch, not a failure.
    const CollectionBatch &batch(int id) const
    {
        for (const CollectionBatch &batch : h.model->batches()) {
            if (batch.id == samples::uuid(id))
                return batch;
        }
        static const CollectionBatch none;
        return none;
    }
    // Also answers `removed` when the batch or the copy is not found.
    BatchStage stage(int batchID, int copy) const
    {
        for (const CollectionBatchEntry &entry : batch(batchID).entries) {
            if (entry.recordID == samples::uuid(copy))
                return entry.stage();
        }
        return BatchStage::removed;
    }

    bool ok = false;
};

template <typename T = QWidget> T *find(QObject *root, const QString &name)
{
    return root->findChild<T *>(name);
}

} // namespace sleevebox::test
