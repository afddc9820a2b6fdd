#pragma once

#include "app/model/alert_message.h"
#include "app/model/followed_copies.h"
#include "core/library/box_address.h"
#include "core/library/box_inventory_check.h"
#include "core/library/box_location_link.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class AppModel;
class StorageBoxIndex;
class LibraryDocument;
class RecordItem;
struct SavedBox;

// Physical storage: the place of a copy, saved boxes and the saved location
// list, box addresses, box inventory checks and the box named by an opened
// link. Every change applies its library operation to the current library and
// saves through the app model's pipeline as one undo step; address and check
// refusals show the alert "Storage was not changed".
class StorageActions : public QObject {
    Q_OBJECT

public:
    // Learns the action's own outcome: saved, or the alert it posted (none
    // for a silent refusal). A lambda taking `bool` still fits.
    using Done = std::function<void(const ChangeOutcome &)>;
    using Started = std::function<void(std::optional<QUuid>, const ChangeOutcome &)>;

    explicit StorageActions(AppModel &model);
    ~StorageActions() override;

    // "Attic → Rack 2 → Box A → Position 14"; none for a digital copy, a copy
    // in no saved box or one not among its box's contents.
    std::optional<QString> physicalAddress(const RecordItem &record) const;

    // Every `done` is always called, possibly before the action returns.
    void setBoxAddress(
        const BoxAddress &address, const SavedBox &box, const std::optional<BoxAddress> &replacing, Done done = {});
    // Learns the new check's id, or none when nothing was saved.
    void startBoxInventory(const SavedBox &box, Started done = {});
    // The observations of one check share one undo step, so a stock-take
    // neither floods the history nor pushes earlier edits out of it.
    void observeBoxInventory(
        const BoxInventoryCheck &check, const QString &barcode, const std::optional<QUuid> &copyID, Done done = {});
    void finishBoxInventory(const BoxInventoryCheck &check, bool cancelled, Done done = {});

    // --- Saved boxes and the location list ----------------------------------
    // Box actions refuse silently (false, no alert of their own) what the
    // caller saw stale, and otherwise save through the pipeline.
    // Appends an empty box sorted by artist; refused for an invalid name or
    // capacity and for a name already saved apart from case, accents or blanks.
    void createSavedBox(const QString &name, qint64 capacity, Done done = {});
    // Puts the copy at its sorted place in the box, packed and located there.
    void insertIntoBox(const RecordItem &record, const SavedBox &box, Done done = {});
    // Stores `box` in the place of `replacing`, or removes the box with its
    // address, cancelling its running check.
    void updateSavedBox(const SavedBox &box, const SavedBox &replacing, bool remove, Done done = {});
    // Adds a name to the saved locations; false when blank or already listed.
    void addLocation(const QString &name, Done done = {});
    // Removes every saved location of the name's key; the default location
    // moves to the first one left when it was the removed name.
    void removeLocation(const QString &name, Done done = {});
    // The copies that may still go into a box: neither digital nor lent, not
    // located exactly in a saved box, sorted by artist. A large library's
    // list for new boxes or loans is made on the pool: until then the last
    // one stands in (none at first), incomingRecordsComplete() is false and
    // incomingRecordsReady follows.
    SortedCopies incomingRecords() const;
    bool incomingRecordsComplete() const;
    QSet<QUuid> lentRecordIDs() const;
    // SavedBox::contents of a box over the current library, and its size;
    // kept between changes, so only the changed copies cost anything.
    QList<RecordItem> boxContents(const SavedBox &box) const;
    qsizetype boxCount(const SavedBox &box) const;
    // Whether every saved box's contents are in hand, so the two above cost
    // only the changes. A large library's are made on the pool, all boxes in
    // one pass: until then this is false, and boxContentsReady follows.
    bool boxContentsComplete() const;
    // The boxes in hand made again over `records` on a worker, for a change of
    // most copies (see StorageBoxIndex::bulkPreparation); none without any.
    std::function<std::function<void()>()> bulkPreparation(const QList<RecordItem> &records);

    // --- Box links ------------------------------------------------------------
    const BoxLinkNavigation &boxLinkNavigation() const { return m_navigation; }
    // A link naming a box becomes pending and is presented at once when
    // nothing else is; true when it named a box.
    bool receiveBoxLink(const QUrl &url);
    // The same for a link's text from outside (the command line, another
    // process): screened first, then parsed strictly, never repaired.
    bool receiveBoxLinkText(const QString &text);
    // The presented box was shown; a waiting one is presented next.
    void dismissPresentedBoxLink();

Q_SIGNALS:
    void boxLinkNavigationChanged();
    void incomingRecordsReady();
    void boxContentsReady();

private:
    ChangeOutcome refused(StorageLayoutError error);
    void commitBoxes(const LibraryDocument &document, const QString &actionName, Done done);

    AppModel &m_model;
    BoxLinkNavigation m_navigation;
    mutable std::unique_ptr<StorageBoxIndex> m_boxIndex;
    StorageBoxIndex &boxIndex() const;
};

} // namespace sleevebox
