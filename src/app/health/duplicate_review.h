#pragma once

#include "core/judgement/collection_health.h"

#include <QList>
#include <QScrollArea>

#include <memory>

class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace sleevebox {

class AppModel;
class EmptyStatePanel;
class RecordItem;

// The possible duplicates of the collection, group by group, with the facts
// that tell copies and pressings apart and "Open" to show a copy in the
// collection. It changes nothing. Groups are taken a batch at a time as the
// list nears its end, so a long list neither builds every row nor fetches
// every cover; of a batch, only the blocks that come into view are made, the
// rest held at the height and width they will have (the list and its scroll
// bar read the same as with every block made).
class DuplicateReview : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int blocksPerBatch = 12;

    explicit DuplicateReview(AppModel &model, QWidget *parent = nullptr);
    ~DuplicateReview() override;

    // Rebuilds only when the groups differ from those shown.
    void setGroups(const QList<HealthDuplicateGroup> &groups);
    const QList<HealthDuplicateGroup> &groups() const { return m_groups; }
    // Blocks made, and blocks counted in the list (made or held).
    int builtBlockCount() const { return m_built; }
    int reachedBlockCount() const { return m_reached; }

    // "Vinyl · ABC-1 · UK · 1971": the format and the non-empty facts.
    static QString factsLine(const RecordItem &record);
    // "Shelf 2 · Media: Near Mint · Sleeve: Good"; "No location" for none.
    static QString storageLine(const RecordItem &record);
    static QString groupTitle(const HealthDuplicateGroup &group);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    struct Probe;
    void buildMore();
    void holdRest();
    int blocksWidth() const;
    QWidget *groupBlock(const HealthDuplicateGroup &group, QWidget *parent);
    QWidget *copyRow(const RecordItem &record, QWidget *parent);

    AppModel &m_model;
    QList<HealthDuplicateGroup> m_groups;
    int m_reached = 0;
    int m_built = 0;
    QVBoxLayout *m_blocks;
    QSpacerItem *m_rest; // the blocks reached but not made yet
    int m_restWidth = -1; // the width their height was measured at
    EmptyStatePanel *m_placeholder;
    std::unique_ptr<Probe> m_probe;
};

} // namespace sleevebox
