#pragma once

#include "core/library/batch_stage.h"
#include "core/library/collection_batch_entry.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace sleevebox {

class CurrencyConversion;

// What a batch's copies table shows: the shown entries in order and the
// copies they name. Every member is implicitly shared with its owner, so
// handing it over costs no pass over the batch.
struct BatchCopySource {
    QList<CollectionBatchEntry> entries;
    QHash<QUuid, RecordItem> owned;
    QHash<QUuid, SoldRecord> sold;
    CollectionBatchKind kind = CollectionBatchKind::acquisition;
};

// The copies table of a batch: Artist, Title, Media, Progress and a last
// column named by the batch kind ("Location" or "Asking Price"). A row's texts
// are made when it is asked for: a batch of thousands opens without making
// texts for the rows nobody sees.
class BatchCopiesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit BatchCopiesModel(const CurrencyConversion &conversion, QObject *parent = nullptr);

    // Resets only when the ids or their order differ; otherwise the view
    // keeps its selection and scroll position and redraws the texts.
    void setSource(const BatchCopySource &source);
    const QList<CollectionBatchEntry> &entries() const { return m_source.entries; }
    QUuid idAt(int row) const;
    int rowOf(const QUuid &id) const;
    // The text of a cell, as the table shows it.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const CurrencyConversion &m_conversion;
    BatchCopySource m_source;
    // Built on the first question after a change: opening a batch asks none.
    mutable std::optional<QHash<QUuid, int>> m_positions;
};

} // namespace sleevebox
