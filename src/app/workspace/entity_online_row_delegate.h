#pragma once

#include "app/workspace/entity_online_list_model.h"

#include <QHash>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace sleevebox {

class CoverPixmaps;

// Paints one row of an online discography list: the release's cover, title,
// artist and facts on the left; year, role, the marker button or status and
// the provider link on the right; a rule below. Clicks on the button and the
// link act on release; Space acts on the current row's button.
class EntityOnlineRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    EntityOnlineRowDelegate(QAbstractItemView &view, CoverPixmaps &covers, QObject *parent = nullptr);

    struct Geometry {
        QRect cover;
        QRect title;
        QRect artist;
        QRect facts;
        QRect year;
        QRect role; // empty without a role
        QRect marker; // the button or the status line
        QRect link; // empty without a link
        int rule = 0; // the y of the rule under the row
    };
    Geometry geometry(const QRect &rect, const EntityOnlineRow &row, const QFont &font) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    // The row's button was clicked (or Space pressed on its row).
    void markerActivated(const QString &id);
    // The row's provider link was clicked; the address is already vetted.
    void linkActivated(const QUrl &url);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    const EntityOnlineListModel *listModel(const QModelIndex &index) const;
    QSize buttonSize(const EntityOnlineRow &row, const QFont &font) const;

    QAbstractItemView &m_view;
    CoverPixmaps &m_covers;
    // Looked up once, not per painted row.
    QIcon m_wantlistIcon;
    // Heights by entry at one width and font: the list asks every row's height
    // whenever rows arrive, and a wrapped title is costly to measure.
    mutable QHash<QString, int> m_heights;
    mutable int m_heightsWidth = -1;
    mutable QFont m_heightsFont;
    // Where a press landed, drawn sunken until the release.
    enum class Part { none, marker, link };
    Part m_pressed = Part::none;
    QPersistentModelIndex m_pressedIndex;
};

} // namespace sleevebox
