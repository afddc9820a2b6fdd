#pragma once

#include <QList>
#include <QWidget>

namespace sleevebox {

class AppModel;
class FullWidthMenu;
struct CollectionBatch;

// "Scan into": the open acquisition batch that new scanned copies join, or "No
// batch". A remembered batch that is gone, archived or a sale batch shows as
// "Unavailable batch", so the user sees why scans are refused. A choice goes
// to the scan session, which may refuse it while scans wait.
class ScanBatchPicker : public QWidget {
    Q_OBJECT

public:
    explicit ScanBatchPicker(AppModel &model, QWidget *parent = nullptr);

    // The batches offered: the open acquisition batches in stored order.
    QList<CollectionBatch> available() const;
    FullWidthMenu *menu() const { return m_menu; }
    void refresh();

private:
    AppModel &m_model;
    FullWidthMenu *m_menu;
};

} // namespace sleevebox
