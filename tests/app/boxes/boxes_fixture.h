/*
 * Builds the small library that the box tests share and gives them short ways to change it and
 * read it back. BoxesFixture starts a model on a fixed clock, edits a copy of its document and
 * commits that; the outcome lands in ok, which a test asserts before it relies on the data. Later
 * changes go through run(), start() or moveCopy(), while check(), record() and storedBox() look
 * the current state up again at each call.
 */
#pragma once

#include "app/boxes/storage_actions.h"
#include "app/model/app_model_edits_support.h"
#include "core/library/saved_box.h"
#include "support/manual_clock.h"

#include <QWidget>

namespace sleevebox::test {

// The barcode is stored unchanged as both the original and the normalized form, so pass plain
// digits that need no normalizing.
inline RecordItem boxedCopy(int n, const QString &location, const QString &barcode,
    MediaFormat format = MediaFormat::vinyl)
{
    RecordItem record = makeRecord(n, QStringLiteral("Title %1").arg(n), QStringLiteral("Artist %1").arg(n));
    record.setLocation(location);
    record.setFormat(format);
    record.setBarcodeOriginal(barcode);
    record.setBarcodeNormalized(barcode);
    return record;
}

// Both ID lists start empty, so a copy belongs to such a box by its location text alone until a
// test stores an order.
inline SavedBox savedBox(int n, const QString &name, qint64 capacity = 10)
{
    return SavedBox { samples::uuid(n), name, capacity, {}, {}, CollectionSort::title, true };
}

// The stored box of that id, if any.
inline const SavedBox *storedBox(AppModel &model, const QUuid &id)
{
    // The pointer leads into the list that savedBoxes() gives, so copy the box if it is needed
    // after another change.
    for (const SavedBox &box : model.savedBoxes()) {
        if (box.id == id)
            return &box;
    }
    return nullptr;
}

// A model whose saved library holds the boxes "Box A" (copies 1 and 2, at
// "Attic / Rack 2") and "Shelf" (copy 3, no address), a digital copy named
// like Box A and a copy in no box.
struct BoxesFixture {
    // Time stands still here, so a stamp can be compared exactly. Declared before h, which points
    // to it, so the clock is destroyed after h.
    ManualClock clock { QDateTime(QDate(2026, 3, 10), QTime(15, 0), QTimeZone::utc()) };
    ModelHarness h;
    SavedBox boxA = savedBox(100, QStringLiteral("Box A"));
    SavedBox shelf = savedBox(101, QStringLiteral("Shelf"));
    bool ok = false;

    BoxesFixture()
    {
        h.clock = &clock;
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords({ boxedCopy(1, QStringLiteral("Box A"), QStringLiteral("0012345678905")),
            boxedCopy(2, QStringLiteral("Box A"), QStringLiteral("4006381333931")),
            boxedCopy(3, QStringLiteral("Shelf"), QStringLiteral("9780201379624")),
            boxedCopy(4, QStringLiteral("Box A"), QStringLiteral("96385074"), MediaFormat::digital),
            boxedCopy(5, QString(), QStringLiteral("50123452")) });
        document.setSavedBoxes({ boxA, shelf });
        // The last argument is the address expected before the change; std::nullopt means the box
        // has none yet.
        document.setBoxAddress(BoxAddress(boxA.id, { QStringLiteral("Attic"), QStringLiteral("Rack 2") }), boxA,
            std::nullopt);
        ok = commit(h, document);
    }
    AppModel &model() { return *h.model; }
    StorageActions &storage() { return h.model->storageActions(); }
    bool run(const std::function<void(StorageActions::Done)> &action) { return runAction(h, action); }
    // Gives the new check's id, or nothing when none was started. Waits for the answer first and
    // then for the model's change, so the check can be read on return.
    std::optional<QUuid> start(const SavedBox &box)
    {
        std::optional<QUuid> id;
        bool answered = false;
        storage().startBoxInventory(box, [&](std::optional<QUuid> result, const ChangeOutcome &) {
            id = result;
            answered = true;
        });
        spinUntil([&] { return answered; });
        h.waitForChange();
        return id;
    }
    // An unknown id gives a default check rather than a failure.
    BoxInventoryCheck check(const QUuid &id) const
    {
        for (const BoxInventoryCheck &c : h.model->storageLayout().checks) {
            if (c.id == id)
                return c;
        }
        return {};
    }
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
    // Moves a copy elsewhere through the pipeline.
    bool moveCopy(int n, const QString &location)
    {
        // A working copy of the document: the model sees the new location only through commit().
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records = document.records();
        for (RecordItem &r : records) {
            if (r.id() == samples::uuid(n))
                r.setLocation(location);
        }
        document.setRecords(records);
        return commit(h, document, QStringLiteral("Move"));
    }
};

} // namespace sleevebox::test
