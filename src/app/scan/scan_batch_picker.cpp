#include "app/scan/scan_batch_picker.h"

#include "app/model/app_model.h"
#include "app/model/scan_session.h"
#include "core/library/collection_batch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace sleevebox {

ScanBatchPicker::ScanBatchPicker(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_combo(new QComboBox(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Scan into batch"), this);
    label->setBuddy(m_combo);
    m_combo->setObjectName(u"scan-batch-picker"_s);
    m_combo->setAccessibleName(tr("Scan into batch"));
    m_combo->setMinimumWidth(260);
    row->addWidget(label);
    row->addWidget(m_combo);
    row->addStretch();
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (m_refreshing)
            return;
        const QVariant data = m_combo->itemData(index);
        const std::optional<QUuid> id = data.isValid() ? std::optional(data.toUuid()) : std::nullopt;
        m_model.scan().selectScanBatch(id);
        refresh();
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::batches || member == AppModel::Member::isPreparingRecordChange)
            refresh();
    });
    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::scanBatchID || member == ScanSession::Member::isLookingUp
            || member == ScanSession::Member::scanSessionQueuedBarcodes)
            refresh();
    });
    refresh();
}

void ScanBatchPicker::refresh()
{
    m_refreshing = true;
    m_combo->clear();
    m_combo->addItem(tr("No batch"));
    const std::optional<QUuid> &chosen = m_model.scan().scanBatchID();
    for (const CollectionBatch &batch : m_model.batches()) {
        if (batch.kind != CollectionBatchKind::acquisition || batch.isArchived())
            continue;
        m_combo->addItem(batch.details.name, batch.id);
        if (chosen == batch.id)
            m_combo->setCurrentIndex(m_combo->count() - 1);
    }
    m_combo->setEnabled(!m_model.scan().scanBatchSelectionLocked());
    m_refreshing = false;
}

} // namespace sleevebox
