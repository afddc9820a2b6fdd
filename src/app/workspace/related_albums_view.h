#pragma once

#include "core/model/record_item.h"

#include <QDialog>

class QVBoxLayout;

namespace sleevebox {

class AppModel;

// "Copies and Editions": every copy in the collection of the same album as
// one copy, whatever its edition, the copy itself first.
class RelatedAlbumsView : public QDialog {
    Q_OBJECT

public:
    RelatedAlbumsView(AppModel &model, const RecordItem &item, QWidget *parent = nullptr);

    // The copies listed, in order.
    QList<RecordItem> entries() const;

private:
    void refresh();

    AppModel &m_model;
    RecordItem m_item;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace sleevebox
