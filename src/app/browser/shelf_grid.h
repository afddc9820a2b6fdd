#pragma once

#include "core/model/record_item.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QUuid>

#include <optional>

namespace sleevebox {

class AppModel;
class CoverPixmaps;

// The shelf: the shown copies as a grid of cover tiles, flat, in letter
// sections with pinned headers, or in search groups with their counts. Tiles
// are laid out by arithmetic and painted only when visible, so the cost of a
// frame does not grow with the collection.
class ShelfGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Group {
        QString title; // empty: no header (the flat grid)
        int count = 0;
        bool letterSection = false; // pinned header, id = the first copy's
        QList<RecordItem> records;
    };

    explicit ShelfGrid(AppModel &model, QWidget *parent = nullptr);

    void setGroups(const QList<Group> &groups, bool showMatches);
    const QList<Group> &groups() const { return m_groups; }

    // The copy's tile in content coordinates; empty when not shown.
    QRect tileRect(const QUuid &recordID) const;
    // The offset that puts the copy's tile in the middle of the view.
    std::optional<int> revealOffset(const QUuid &recordID) const;
    // Scrolls a letter section's header to the top edge.
    void scrollToSection(const QUuid &sectionID);
    std::optional<QUuid> recordAt(const QPoint &viewportPoint) const;
    int columns() const { return m_columns; }
    void relayout();

Q_SIGNALS:
    void openRequested(const QUuid &recordID);
    void quickViewRequested();
    // Return and Delete on the shelf: open the selected copy, delete the
    // selected copies (the host asks first).
    void openSelectionRequested();
    void deleteSelectionRequested();
    void contextMenuRequested(const QList<QUuid> &recordIDs, const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Placed {
        int headerY = 0; // content y of the header, when there is one
        int headerHeight = 0;
        int gridY = 0;
        int rows = 0;
    };

    QRect tileRectAt(qsizetype group, qsizetype index) const;
    // The tile an arrow, Home or End key leads to from the primary copy's.
    std::optional<QUuid> neighbour(int key) const;
    void scrollToTile(const QUuid &recordID);
    void paintHeader(QPainter &painter, const Group &group, const QRect &rect) const;
    void paintTile(QPainter &painter, const RecordItem &record, const QRect &rect) const;

    AppModel &m_model;
    QList<Group> m_groups;
    QList<Placed> m_placed;
    bool m_showMatches = false;
    int m_columns = 1;
    int m_tileWidth = 150;
    int m_tileHeight = 200;
    int m_contentHeight = 0;
    int m_layoutWidth = -1;
    std::optional<QUuid> m_pressed;
    QPoint m_pressPoint;
    bool m_dragging = false;
    CoverPixmaps *m_covers = nullptr;
};

} // namespace sleevebox
