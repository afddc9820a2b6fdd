/*
 * Shows the scan session's chosen batch in a menu and sends the user's choice back to that
 * session. The picker keeps no choice of its own: refresh() reads the chosen id, the offered
 * batches and the lock, then rebuilds the whole menu. It runs at construction, after each choice,
 * and when the model or the session reports one of the changes listed in the constructor.
 */
#include "app/scan/scan_batch_picker.h"

#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/widgets/menu_field.h"
#include "core/library/collection_batch.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace sleevebox {

ScanBatchPicker::ScanBatchPicker(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_menu(new FullWidthMenu(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(tr("Scan into"), this);
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setBuddy(m_menu);
    m_menu->setObjectName(u"scan-batch-picker"_s);
    m_menu->setAccessibleName(tr("Scan into batch"));
    m_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(m_menu, 1, Qt::AlignVCenter);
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

QList<CollectionBatch> ScanBatchPicker::available() const
{
    QList<CollectionBatch> result;
    for (const CollectionBatch &batch : m_model.batches()) {
        if (batch.kind == CollectionBatchKind::acquisition && !batch.isArchived())
            result.append(batch);
    }
    return result;
}

void ScanBatchPicker::refresh()
{
    const std::optional<QUuid> &chosen = m_model.scan().scanBatchID();
    const QList<CollectionBatch> batches = available();
    QString face = tr("No batch");
    if (chosen) {
        // Stands until the id is found among the offered batches. If batch B was chosen and then
        // archived, available() leaves it out, the loop finds nothing, and no menu entry is marked
        // as chosen.
        face = tr("Unavailable batch");
        for (const CollectionBatch &batch : batches) {
            if (batch.id == *chosen) {
                face = batch.details.name;
                break;
            }
        }
    }
    // The session refuses a choice while it is locked; the next refresh shows
    // its own choice again.
    const auto choose = [this](std::optional<QUuid> id) {
        // Each entry keeps its own id by value, since the menu runs it long after this refresh has
        // returned.
        return [this, id] {
            m_model.scan().selectScanBatch(id);
            refresh();
        };
    };
    QList<MenuChoice> choices { { tr("No batch"), !chosen, choose(std::nullopt) } };
    for (const CollectionBatch &batch : batches)
        choices.append({ batch.details.name, chosen == batch.id, choose(batch.id) });
    m_menu->update(tr("Scan into batch"), face, choices);
    // Disables the label along with the menu.
    setEnabled(!m_model.scan().scanBatchSelectionLocked());
}

} // namespace sleevebox
