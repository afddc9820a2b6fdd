#include "app/shell/collection_pane.h"

#include "app/model/app_model.h"
#include "app/shell/record_list_model.h"

#include <QLabel>
#include <QListView>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionPane::CollectionPane(AppModel &model, QWidget *parent)
    : QStackedWidget(parent)
    , m_model(model)
{
    m_empty = new QLabel(tr("No copies in your collection yet."), this);
    m_empty->setObjectName(u"emptyCollection"_s);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_recordModel = new RecordListModel(this);
    m_records = new QListView(this);
    m_records->setObjectName(u"recordList"_s);
    m_records->setModel(m_recordModel);
    m_records->setUniformItemSizes(true);
    m_records->setAccessibleName(tr("Records"));
    addWidget(m_empty);
    addWidget(m_records);
    connect(m_records, &QListView::activated, this, [this](const QModelIndex &index) {
        Q_EMIT recordActivated(index.data(RecordListModel::RecordIDRole).toUuid());
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            refresh();
    });
    refresh();
}

void CollectionPane::refresh()
{
    m_recordModel->setRecords(m_model.filteredRecords());
    setCurrentWidget(m_recordModel->rowCount() > 0 ? static_cast<QWidget *>(m_records) : m_empty);
}

} // namespace sleevebox
