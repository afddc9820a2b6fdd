#pragma once

#include "app/covers/cover_request.h"
#include "core/library/sold_record.h"
#include "core/model/record_item.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>

namespace sleevebox {

class CoverPixmaps;
class CurrencyConversion;

// The rows of the sales workspace's list: the shown copies with their cover,
// title, artist, format and price (the sale price on the Sold list, else the
// asking price).
class SalesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ArtistRole,
        FormatRole,
        PriceRole,
        DateRole,
        CoverRole, // the row's `CoverRequest`
    };

    // `allowCoverDownloads`: whether a row's cover may come from the network.
    SalesListModel(CurrencyConversion &conversion, bool allowCoverDownloads, QObject *parent = nullptr);

    // `sales` is the whole history; a Sold row shows the first sale of its copy.
    void setRows(const QList<RecordItem> &records, const QList<SoldRecord> &sales, bool sold);
    const QList<RecordItem> &records() const { return m_records; }
    QModelIndex indexOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    CurrencyConversion &m_conversion;
    bool m_allowCoverDownloads;
    QList<RecordItem> m_records;
    QHash<QUuid, SoldRecord> m_sales;
    bool m_sold = false;
};

// Draws a row: cover, title over artist over format, price over date.
class SalesRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    SalesRowDelegate(CoverPixmaps &covers, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    CoverPixmaps &m_covers;
};

} // namespace sleevebox
