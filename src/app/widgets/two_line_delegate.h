#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

namespace sleevebox {

// A list row of two texts: the item's text, then the text under `detailRole`
// in the secondary colour, after the item's check box or icon and before an
// optional trailing symbol. Rows of many thousand items stay cheap.
class TwoLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int detailRole = Qt::UserRole + 1;

    struct Style {
        bool headlineTitle = false; // the first line in the headline font
        bool monospaceDetail = false; // the second line in the caption font, monospaced
        int lineSpacing = 4;
        int verticalInset = 3;
        int horizontalInset = 6; // keeps the text off the list's edges
        QIcon trailing;
    };

    explicit TwoLineDelegate(Style style, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QFont titleFont(const QFont &base) const;
    QFont detailFont(const QFont &base) const;

    Style m_style;
};

} // namespace sleevebox
