#pragma once

#include "core/judgement/collection_health.h"

#include <QList>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class EmptyStatePanel;
class RecordItem;

// The possible duplicates of the collection, group by group, with the facts
// that tell copies and pressings apart and "Open" to show a copy in the
// collection. It changes nothing. Group blocks are made as they scroll into
// view, so a long list neither builds every row nor fetches every cover.
class DuplicateReview : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int blocksPerBatch = 12;

    explicit DuplicateReview(AppModel &model, QWidget *parent = nullptr);

    // Rebuilds only when the groups differ from those shown.
    void setGroups(const QList<HealthDuplicateGroup> &groups);
    const QList<HealthDuplicateGroup> &groups() const { return m_groups; }
    int builtBlockCount() const { return m_built; }

    // "Vinyl · ABC-1 · UK · 1971": the format and the non-empty facts.
    static QString factsLine(const RecordItem &record);
    // "Shelf 2 · Media: Near Mint · Sleeve: Good"; "No location" for none.
    static QString storageLine(const RecordItem &record);
    static QString groupTitle(const HealthDuplicateGroup &group);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMore();
    QWidget *groupBlock(const HealthDuplicateGroup &group, QWidget *parent);
    QWidget *copyRow(const RecordItem &record, QWidget *parent);

    AppModel &m_model;
    QList<HealthDuplicateGroup> m_groups;
    int m_built = 0;
    QVBoxLayout *m_blocks;
    EmptyStatePanel *m_placeholder;
};

} // namespace sleevebox
