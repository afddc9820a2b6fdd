/*
 * Lists artists with the smallest update that fits a change, and paints each row as a name of up
 * to two lines with the copy count at its right. setArtists() trims the equal rows at both ends
 * and reports only what lies between. The model also carries name widths measured for one font.
 * The delegate's sizeHint() asks for those first and falls back to isWider(), so most of its work
 * is choosing between one and two lines without laying out the text.
 */
#include "app/artists/owned_artist_list_model.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace sleevebox {

void OwnedArtistListModel::setArtists(const QList<OwnedArtistGroup> &artists)
{
    // Rows that read the same keep the view's layout; the groups behind them
    // are the new ones. A change of a few copies touches a row or two: only
    // those are told (the rows between two changed counts read as changed),
    // so the list keeps its place and lays out no other row.
    const auto sameRow = [](const OwnedArtistGroup &a, const OwnedArtistGroup &b) {
        // The counts are compared first because an integer test is cheaper than the two string
        // tests.
        return a.copyCount == b.copyCount && a.id == b.id && a.name == b.name;
    };
    const qsizetype before = m_artists.size();
    const qsizetype after = artists.size();
    const qsizetype common = std::min(before, after);
    // From A B C D to A B X C D, head is 2 and tail is 2, which leaves 0 old rows and 1 new one: a
    // single insertion at row 2.
    qsizetype head = 0;
    while (head < common && sameRow(m_artists.at(head), artists.at(head)))
        ++head;
    // Limited to common - head so that no row counts for both ends. From A A to A, head takes the
    // one common row, tail stays 0, and row 1 is removed.
    qsizetype tail = 0;
    while (tail < common - head && sameRow(m_artists.at(before - 1 - tail), artists.at(after - 1 - tail)))
        ++tail;
    const qsizetype left = before - head - tail;
    const qsizetype came = after - head - tail;
    // No row looks different, so no signal is sent, yet the list is still replaced because albums
    // or copies inside a group may have changed.
    if (left == 0 && came == 0) {
        m_artists = artists;
    } else if (left == 0) {
        // The last row is inclusive, hence the - 1. The list has to change between the begin and
        // end calls, as views rely on the old rows before and the new ones after.
        beginInsertRows({}, int(head), int(head + came - 1));
        m_artists = artists;
        endInsertRows();
    } else if (came == 0) {
        beginRemoveRows({}, int(head), int(head + left - 1));
        m_artists = artists;
        endRemoveRows();
    } else if (left == came
        && std::equal(artists.cbegin() + head, artists.cbegin() + head + came, m_artists.cbegin() + head,
            [](const OwnedArtistGroup &a, const OwnedArtistGroup &b) { return a.id == b.id && a.name == b.name; })) {
        // The same artists, by name too (so of the same height), with other copy counts.
        m_artists = artists;
        // With changed counts at rows 3 and 7, this reports rows 3 to 7. Selection and scroll
        // position survive, which a reset would not ensure.
        Q_EMIT dataChanged(index(int(head)), index(int(head + came - 1)));
    } else {
        // Mixed changes end here, including a single renamed artist: its new name may need another
        // row height. Views lose their selection and current index on a reset.
        beginResetModel();
        m_artists = artists;
        endResetModel();
    }
}

void OwnedArtistListModel::setNameWidths(const QHash<QString, int> &widths, const QFont &font)
{
    // Sends no signal, so the widths serve only size hints asked for afterwards. Set them before
    // setArtists() if the first layout is to use them.
    m_nameWidths = widths;
    m_widthsFont = font;
}

std::optional<int> OwnedArtistListModel::nameWidth(int row, const QFont &font) const
{
    // No value means that the caller must measure the name itself. That happens for another font,
    // and for names missing from the table, such as an artist added after the widths were
    // measured.
    if (m_nameWidths.isEmpty() || row < 0 || row >= m_artists.size() || !(font == m_widthsFont))
        return std::nullopt;
    const auto found = m_nameWidths.constFind(m_artists.at(row).name);
    return found == m_nameWidths.cend() ? std::nullopt : std::optional<int>(*found);
}

// A linear search; -1 when no artist has the id.
int OwnedArtistListModel::rowOf(const QString &id) const
{
    for (int row = 0; row < m_artists.size(); ++row) {
        if (m_artists.at(row).id == id)
            return row;
    }
    return -1;
}

int OwnedArtistListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent gives zero as a flat list must.
    return parent.isValid() ? 0 : int(m_artists.size());
}

QVariant OwnedArtistListModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of another model and rows past the end before at() is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OwnedArtistGroup &artist = m_artists.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return artist.name;
    case Qt::AccessibleTextRole:
        // tr() fills in %n and picks the plural form first; the name goes in last, so a "%n"
        // inside a name is left as it is.
        return tr("%1, %n copies", nullptr, int(artist.copyCount)).arg(artist.name);
    case idRole:
        return artist.id;
    case copyCountRole:
        return qlonglong(artist.copyCount);
    default:
        return {};
    }
}

namespace {

constexpr int rowPadding = 6;

// Fixed-width digits keep the counts aligned from row to row, at the point size of the name's
// font.
QFont countFont(const QFont &base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

} // namespace

void OwnedArtistRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The text is taken out before the style draws, so the style paints only the background,
    // selection and focus; the name is drawn by hand below.
    const QString name = opt.text;
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QRect area = opt.rect.adjusted(rowPadding, rowPadding / 2, -rowPadding, -rowPadding / 2);
    const QString count = QString::number(index.data(OwnedArtistListModel::copyCountRole).toLongLong());
    const QFont digits = countFont(opt.font);
    const int countWidth = QFontMetrics(digits).horizontalAdvance(count);

    painter->save();
    painter->setFont(digits);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, count);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The count is measured in its own font and its width plus a gap of 4 is kept free, so a long
    // name cannot run into it.
    const QRect nameArea = area.adjusted(0, 0, -(countWidth + 4), 0);
    const QFontMetrics metrics(opt.font);
    // Two lines at most; the second is elided.
    QTextLayout layout(name, opt.font);
    layout.beginLayout();
    QStringList lines;
    // The first line ends where the layout breaks it. The second takes all the remaining text, not
    // just its own line, so that eliding shows there was more.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(nameArea.width());
        lines.append(i == 1 ? metrics.elidedText(name.mid(line.textStart()), Qt::ElideRight, nameArea.width())
                            : name.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    painter->drawText(nameArea, Qt::AlignLeft | Qt::AlignVCenter, lines.join(u'\n'));
    painter->restore();
}

// Avoids shaping the whole name where a sum of single-character widths settles the question. The
// sums come from a table that is filled again whenever the font changes.
bool OwnedArtistRowDelegate::isWider(const QFont &font, const QString &name, int width) const
{
    const QFontMetrics metrics(font);
    if (!m_hasAdvances || !(m_advancesFont == font)) {
        for (int c = 0; c < int(m_advances.size()); ++c)
            m_advances[size_t(c)] = metrics.horizontalAdvance(QChar(c));
        m_advancesFont = font;
        m_hasAdvances = true;
    }
    int sum = 0;
    for (const QChar c : name) {
        // One character outside the table makes the sum useless, so the whole name is measured.
        if (c.unicode() >= m_advances.size())
            return metrics.horizontalAdvance(name) > width;
        sum += m_advances[c.unicode()];
    }
    // Kerning and rounding move a whole name's width by less than a pixel per character.
    const int slack = int(name.size()) + 2;
    // For 10 characters the slack is 12. Against a width of 160, a sum of 140 is surely narrower
    // (152) and 175 surely wider (163); 155 falls between, and only then is the name measured.
    if (sum + slack < width)
        return false;
    if (sum - slack > width)
        return true;
    return metrics.horizontalAdvance(name) > width;
}

QSize OwnedArtistRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QFontMetrics metrics(option.font);
    // An option rectangle 240 wide leaves 240 - 12 - 40 = 188 for the name. Before the view has
    // given a width, 160 stands in.
    const int width = option.rect.width() > 0 ? option.rect.width() - 2 * rowPadding - 40 : 160;
    // The first layout asks every row: the width measured with the catalogue
    // answers at once, and the name is read from the model, not through a QVariant.
    const auto *artists = qobject_cast<const OwnedArtistListModel *>(index.model());
    // The cast gives null when the index belongs to another model, such as a proxy; the name is
    // then read through DisplayRole.
    const std::optional<int> measured = artists ? artists->nameWidth(index.row(), option.font) : std::nullopt;
    const bool twoLines = measured ? *measured > width
        : isWider(option.font,
              artists && index.row() < artists->artists().size() ? artists->artists().at(index.row()).name
                                                                  : index.data(Qt::DisplayRole).toString(),
              width);
    // With a line spacing of 16 a row is 28 high, or 44 with two lines. The width is constant, so
    // a long name never widens the list.
    return { 160, metrics.lineSpacing() * (twoLines ? 2 : 1) + rowPadding * 2 };
}

} // namespace sleevebox
