#pragma once

#include "app/model/followed_copies.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace sleevebox {

class AppModel;
class BoxCapacityEditor;
class BoxContentsModel;
class CoverPixmaps;
class CoverView;
class IncomingRecordsModel;

// The placement mode of a box page: its capacity, "Insert a Record" (a
// searchable list of the copies in no box, tens of thousands in a large
// library) with the chosen copy's sorted position and "Placed", and the contents grid with
// "Packed" marks. The chosen copy and the search text stay when another box
// is shown. Changes go through the model's box actions; what they refuse is
// told through `failed`.
class BoxPlacementView : public QWidget {
    Q_OBJECT

public:
    explicit BoxPlacementView(AppModel &model, QWidget *parent = nullptr);

    void setBox(const SavedBox &box);
    const std::optional<SavedBox> &box() const { return m_box; }
    // Recomputes everything from the model.
    void refresh();

    const std::optional<QUuid> &incomingID() const { return m_incomingID; }
    // As a choice in the record menu: may switch to the box of the copy's neighbours.
    void chooseIncoming(const std::optional<QUuid> &id);
    void setIncomingSearch(const QString &text);
    // The titles the record picker lists now, in its order.
    QStringList pickerTitles() const;
    // "Placed": records the insertion of the chosen copy into the shown box.
    void place();
    void setPacked(const QUuid &recordID, bool packed);

    BoxCapacityEditor *capacityEditor() const { return m_capacity; }
    QLabel *overCapacityLabel() const { return m_overCapacity; }
    QLabel *neighboursLabel() const { return m_neighbours; }
    QLabel *warningLabel() const { return m_warning; }
    QLabel *positionLabel() const { return m_position; }
    QLabel *beforeLabel() const { return m_before; }
    QLabel *afterLabel() const { return m_after; }
    QPushButton *placedButton() const { return m_placed; }
    QWidget *placementRow() const { return m_row; }
    QListView *grid() const { return m_grid; }
    BoxContentsModel *contentsModel() const { return m_contents; }
    QListView *recordPicker() const { return m_picker; }
    // Shown while a large library's list is made and nothing stands in for it.
    QLabel *pickerLoadingLabel() const { return m_pickerLoading; }
    // Shown while a large library's boxes are made.
    QLabel *contentsLoadingLabel() const { return m_contentsLoading; }

    static QString optionTitle(const RecordItem &record);

Q_SIGNALS:
    // Store `box` in the place of `shown`.
    void updateRequested(const sleevebox::SavedBox &box, const sleevebox::SavedBox &shown);
    void switchRequested(const QUuid &boxID);
    void failed(const QString &message);

private:
    std::optional<RecordItem> chosen(const SortedCopies &incoming) const;
    void refreshPicker(const SortedCopies &incoming);

    AppModel &m_model;
    std::optional<SavedBox> m_box;
    std::optional<QUuid> m_incomingID;
    QString m_search;

    BoxCapacityEditor *m_capacity = nullptr;
    QLabel *m_overCapacity = nullptr;
    QLineEdit *m_searchField = nullptr;
    QListView *m_picker = nullptr;
    IncomingRecordsModel *m_pickerModel = nullptr;
    QLabel *m_pickerLoading = nullptr;
    QWidget *m_section = nullptr;
    QLabel *m_neighbours = nullptr;
    QWidget *m_warningRow = nullptr;
    QLabel *m_warning = nullptr;
    QWidget *m_row = nullptr;
    CoverView *m_cover = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_before = nullptr;
    QLabel *m_after = nullptr;
    QPushButton *m_placed = nullptr;
    QLabel *m_contentsLoading = nullptr;
    QListView *m_grid = nullptr;
    BoxContentsModel *m_contents = nullptr;
    CoverPixmaps *m_covers = nullptr;
};

} // namespace sleevebox
