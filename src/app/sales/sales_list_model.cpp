/*
 * Feeds and paints the sales list. The model holds the rows given to setRows and answers the
 * delegate through roles, with amounts already converted and formatted as text. A row finds its
 * sale by the copy's id, so records and sales must be set together, which setRows does inside one
 * model reset. When the currency conversion changes, the rows stay and only their price role is
 * announced as changed. The delegate keeps no row data: it asks the index for each text and for
 * the cover request, then draws them at fixed offsets.
 */
#include "app/sales/sales_list_model.h"

#include "app/covers/cover_pixmaps.h"
#include "app/currency/currency_conversion.h"
#include "app/widgets/sales_ui.h"
#include "core/currency/currency_format.h"

#include <QPainter>

namespace sleevebox {

using namespace Qt::StringLiterals;

SalesListModel::SalesListModel(CurrencyConversion &conversion, bool allowCoverDownloads, QObject *parent)
    : QAbstractListModel(parent)
    , m_conversion(conversion)
    , m_allowCoverDownloads(allowCoverDownloads)
{
    // With no rows the last index would be row -1, so an empty model announces nothing.
    connect(&m_conversion, &CurrencyConversion::changed, this, [this] {
        if (!m_records.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_records.size()) - 1), { PriceRole });
    });
}

// Replaces all rows within one reset, so views drop their old indexes and current row. The caller
// has to restore the selection afterwards.
void SalesListModel::setRows(const QList<RecordItem> &records, const QList<SoldRecord> &sales, bool sold)
{
    beginResetModel();
    m_records = records;
    m_sold = sold;
    m_sales.clear();
    for (const SoldRecord &sale : sales) {
        // insert would overwrite an earlier entry, so the check keeps the first sale in list order
        // when two share an id.
        if (!m_sales.contains(sale.id()))
            m_sales.insert(sale.id(), sale);
    }
    endResetModel();
}

QModelIndex SalesListModel::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).id() == id)
            return index(int(i));
    }
    return {};
}

// A flat list has no children, so a valid parent must report zero rows.
int SalesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant SalesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const RecordItem &record = m_records.at(index.row());
    // Off the Sold list the lookup yields the end iterator, so hasSale is false and the row falls
    // back to its listing.
    const auto sale = m_sold ? m_sales.constFind(record.id()) : m_sales.cend();
    const bool hasSale = sale != m_sales.cend();
    switch (role) {
    case Qt::DisplayRole:
        return record.title();
    case Qt::ToolTipRole:
        return record.title();
    case Qt::AccessibleTextRole:
        // The explicit QString matters when string concatenation yields a QStringBuilder, which
        // would not turn into the intended QVariant.
        return QString(record.title() + u", "_s + record.artist());
    case CoverRole:
        return QVariant::fromValue(CoverRequest::of(record, m_allowCoverDownloads));
    case IdRole:
        return record.id();
    case ArtistRole:
        return record.artist();
    case FormatRole:
        return toString(record.format());
    case PriceRole:
        if (hasSale)
            return m_conversion.displayedAmount(sale->price, sale->currency).text;
        // A copy without a sale shows its asking price; without a listing or a price the text is
        // empty and the delegate draws no price.
        if (record.saleListing() && record.saleListing()->askingPrice)
            return m_conversion.displayedAmount(record.saleListing()->askingPrice, record.saleListing()->currency)
                .text;
        return QString();
    case DateRole:
        // The day is taken in local time: a sale at 23:30 UTC shows the next day in a zone one
        // hour ahead.
        return hasSale ? QLocale().toString(sale->soldAt.toDateTime().toLocalTime().date(), QLocale::ShortFormat)
                       : QString();
    default:
        return {};
    }
}

SalesRowDelegate::SalesRowDelegate(CoverPixmaps &covers, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_covers(covers)
{ }

void SalesRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Text and icon are emptied so the style draws only the row's background and selection state;
    // the content is painted by hand below.
    base.text.clear();
    base.icon = QIcon();
    base.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    painter->save();
    const QRect rect = option.rect.adjusted(8, 5, -8, -5);
    const QRect coverRect(rect.left(), rect.top() + (rect.height() - 48) / 2, 48, 48);
    m_covers.paint(*painter, coverRect, index.data(SalesListModel::IdRole).toUuid().toString(QUuid::WithoutBraces),
        index.data(SalesListModel::CoverRole).value<CoverRequest>(), { 24, 4, 0 }, option.palette);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.65);

    const QString price = index.data(SalesListModel::PriceRole).toString();
    const QString date = index.data(SalesListModel::DateRole).toString();
    QFont font = option.font;
    const QFontMetrics metrics(font);
    // Both texts are measured in the full font. The date is drawn in the smaller caption font, so
    // it fits the same column.
    const int priceWidth = std::max(metrics.horizontalAdvance(price), metrics.horizontalAdvance(date));
    // 60 covers the 48 pixel cover and its gap, 20 the space before the price. A 300 wide row
    // leaves 284 inside the margins, so a 70 wide price gives the title 134.
    const QRect textRect(coverRect.right() + 12, rect.top(), rect.width() - 60 - priceWidth - 20, rect.height());

    QFont headline = font;
    headline.setBold(true);
    painter->setFont(headline);
    painter->setPen(primary);
    const QFontMetrics bold(headline);
    const int line = metrics.lineSpacing();
    painter->drawText(QRect(textRect.left(), textRect.top(), textRect.width(), bold.lineSpacing()),
        Qt::AlignLeft | Qt::AlignVCenter,
        bold.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->setFont(font);
    painter->setPen(secondary);
    int y = textRect.top() + bold.lineSpacing() + 4;
    painter->drawText(QRect(textRect.left(), y, textRect.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(index.data(SalesListModel::ArtistRole).toString(), Qt::ElideRight, textRect.width()));
    y += line + 4;
    QFont caption = font;
    caption.setPointSizeF(font.pointSizeF() * 0.88);
    painter->setFont(caption);
    painter->drawText(QRect(textRect.left(), y, textRect.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
        index.data(SalesListModel::FormatRole).toString());

    // The date hangs below the price, so a row without a price shows neither.
    if (!price.isEmpty()) {
        painter->setFont(font);
        painter->setPen(primary);
        const QRect priceRect(rect.right() - priceWidth, rect.top() + 8, priceWidth, line);
        painter->drawText(priceRect, Qt::AlignRight | Qt::AlignVCenter, price);
        if (!date.isEmpty()) {
            painter->setFont(caption);
            painter->setPen(secondary);
            painter->drawText(priceRect.translated(0, line + 4), Qt::AlignRight | Qt::AlignVCenter, date);
        }
    }
    painter->restore();
}

QSize SalesRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    // 58 is the cover plus 5 pixels above and below. With a line spacing of 17 the three text
    // lines need 51 + 22 = 73, so the text decides the height.
    return { 300, std::max(58, metrics.lineSpacing() * 3 + 22) };
}

} // namespace sleevebox
