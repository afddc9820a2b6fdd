#pragma once

#include "core/library/box_address.h"
#include "core/library/box_inventory_check.h"
#include "core/library/box_location_link.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class RecordItem;
struct SavedBox;

// Physical storage: the place of a copy, box addresses, box inventory checks
// and the box named by an opened link. Every change applies its library
// operation to the current library, shows a refusal as the alert "Storage was
// not changed" and otherwise saves through the app model's pipeline as one
// undo step.
class StorageActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;
    using Started = std::function<void(std::optional<QUuid>)>;

    explicit StorageActions(AppModel &model);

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

private:
    void refused(StorageLayoutError error);

    AppModel &m_model;
    BoxLinkNavigation m_navigation;
};

} // namespace sleevebox
