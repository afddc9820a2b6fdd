#include "app/widgets/text_row_delegate.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProxyStyle>
#include <QHeaderView>
#include <QStringListModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// A list view that hands out the paint option it gives its rows.
struct ListView : QListView {
    QStyleOptionViewItem rowOption()
    {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        return option;
    }
};

// A list of text rows drawn by the delegate, or by the plain one.
struct Rows {
    QStringListModel model;
    ListView view;

    explicit Rows(const QStringList &texts, bool withDelegate = true)
    {
        model.setStringList(texts);
        view.setModel(&model);
        view.setTextElideMode(Qt::ElideRight);
        if (withDelegate)
            view.setItemDelegate(new TextRowDelegate(&view));
        view.resize(220, 200);
    }

    QImage row(int index)
    {
        const QRect rect = view.visualRect(model.index(index));
        return view.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Rows of pixels within `rect` that hold any ink other than the background.
    static QList<int> inkedLines(const QImage &image)
    {
        const QRgb background = image.pixel(image.width() - 1, image.height() / 2);
        QList<int> lines;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() - 1; ++x) {
                if (image.pixel(x, y) != background) {
                    lines.append(y);
                    break;
                }
            }
        }
        return lines;
    }
};

// Bands of consecutive inked pixel rows: one per line of text.
int textBands(const QImage &image)
{
    const QList<int> lines = Rows::inkedLines(image);
    int bands = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        bands += i == 0 || lines.at(i) != lines.at(i - 1) + 1;
    return bands;
}

} // namespace

// Rows keep the size the style gives them, whatever their lines, fonts and
// scripts, also after another row of the font was measured before.
TEST(TextRowDelegate, RowsKeepTheStylesSize)
{
    const QStringList texts { u"Crate 1"_s, u"Crate 2\n3 / 500 copies"_s,
        u"Shelf A\nLiving room \u2192 Wall\n0 / 20 copies"_s, u"\u2026 / 500 copies\nA much longer first line"_s,
        u"Trailing space \n\nafter an empty line"_s, u"Zo\u00eb Caf\u00e9 \u00c5ngstr\u00f6m\nfi ffl AV To"_s,
        u"\u65e5\u672c\u306e\u68da\n12 / 30 copies"_s, u"\u05de\u05d3\u05e3\n4 / 9 copies"_s,
        u"Emoji \U0001F4E6\nbox"_s, u"Zo\u00eb Caf\u00e9 fi AV To"_s, u"Emoji \U0001F4E6 box"_s, u"Trailing space "_s,
        u"\u65e5\u672c\u306e\u68da"_s, u"12 / 30 copies"_s,
        u"Lot of several words that wrap in a narrow row\nAcquisition / 12 copies"_s, u"Anunbrokenverylongwordthatcannotwrap\nx"_s };
    QFont bigger = QApplication::font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.7);
    bigger.setBold(true);
    // Unwrapped, and wrapped into rows of two widths.
    for (const int width : { 0, 150, 70 }) {
        for (const QFont &font : { QApplication::font(), bigger }) {
            SCOPED_TRACE(width);
            Rows drawn(texts);
            Rows plain(texts, false);
            for (Rows *rows : { &drawn, &plain }) {
                rows->view.setFont(font);
                rows->view.setWordWrap(width > 0);
            }
            for (int i = 0; i < int(texts.size()); ++i) {
                SCOPED_TRACE(i);
                QStyleOptionViewItem option = drawn.view.rowOption();
                if (width > 0)
                    option.rect = QRect(0, 0, width, 20);
                EXPECT_EQ(drawn.view.itemDelegate()->sizeHint(option, drawn.model.index(i)),
                    plain.view.itemDelegate()->sizeHint(option, plain.model.index(i)));
            }
        }
    }
}

namespace {

// Counts the rows the style measures.
struct RowMeasuringStyle : QProxyStyle {
    int measured = 0;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
        const QWidget *widget) const override
    {
        if (type == CT_ItemViewItem)
            ++const_cast<RowMeasuringStyle *>(this)->measured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

} // namespace

// A list whose counts came in (one line of each row changed) is laid out
// again without the style measuring its rows anew, and its rows take the
// places the style's sizes give them.
TEST(TextRowDelegate, ARowWithOneChangedLineIsNotMeasuredWhole)
{
    QStringList pending;
    QStringList counted;
    for (int i = 0; i < 40; ++i) {
        const QString name = u"Box "_s + QString::number(i) + (i % 3 ? u"\nHall \u2192 Shelf "_s + QString::number(i % 4) : QString());
        pending.append(name + u"\n\u2026 / 500 copies"_s);
        counted.append(name + u"\n"_s + QString::number(i * 37 % 500) + u" / 500 copies"_s);
    }
    RowMeasuringStyle style;
    Rows drawn(pending);
    Rows plain(counted, false);
    drawn.view.setStyle(&style);
    drawn.view.doItemsLayout();
    ASSERT_GT(style.measured, 0);
    style.measured = 0;
    for (int i = 0; i < int(counted.size()); ++i)
        drawn.model.setData(drawn.model.index(i), counted.at(i));
    drawn.view.doItemsLayout();
    EXPECT_EQ(style.measured, 0);
    for (int i = 0; i < int(counted.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn.view.visualRect(drawn.model.index(i)), plain.view.visualRect(plain.model.index(i)));
    }
}

// A row as the delegate paints it into `width` pixels.
QImage paintRow(Rows &rows, int index, int width)
{
    QStyleOptionViewItem option = rows.view.rowOption();
    option.rect = QRect(0, 0, width, rows.view.itemDelegate()->sizeHint(option, rows.model.index(index)).height());
    QImage image(option.rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    rows.view.itemDelegate()->paint(&painter, option, rows.model.index(index));
    return image;
}

// Each line of a row is drawn, a line too long for the row is cut to fit, and
// a row whose text changed shows the new text, not the one drawn before.
TEST(TextRowDelegate, DrawsEachLineCutToFitAndFollowsAChangedText)
{
    const QString longLine = u"The Very Long Name Of A Box That Cannot Fit In This Narrow List"_s;
    Rows drawn({ u"one"_s, u"aaa\nooo\nsss"_s, longLine });
    drawn.view.show();
    EXPECT_EQ(textBands(drawn.row(0)), 1);
    EXPECT_EQ(textBands(drawn.row(1)), 3);

    // Cut at each width: drawn as the cut text itself is drawn.
    const int margin = drawn.view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &drawn.view) + 1;
    for (const int width : { 120, 170, 120 }) {
        SCOPED_TRACE(width);
        const QString elided = drawn.view.fontMetrics().elidedText(longLine, Qt::ElideRight, width - 2 * margin);
        ASSERT_NE(elided, longLine);
        Rows reference({ elided });
        EXPECT_EQ(paintRow(drawn, 2, width), paintRow(reference, 0, width));
    }

    // A changed text: drawn as a fresh list draws it.
    const int width = 120;
    const QImage before = paintRow(drawn, 0, width);
    drawn.model.setData(drawn.model.index(0), u"two"_s);
    Rows fresh({ u"two"_s });
    EXPECT_NE(paintRow(drawn, 0, width), before);
    EXPECT_EQ(paintRow(drawn, 0, width), paintRow(fresh, 0, width));
}

// In a list that wraps its texts, a long line is wrapped at word boundaries
// as the style wraps it: the same height and the same lines of text, also
// when the list becomes narrower.
TEST(TextRowDelegate, AWrappingListWrapsLongLinesAsTheStyleDoes)
{
    // Letters without ascenders or descenders, so each line is a band of its own.
    const QStringList texts { u"snow cone mouse more ocean waves nor some sea\nvase ocean"_s, u"crane"_s };
    Rows drawn(texts);
    Rows plain(texts, false);
    for (Rows *rows : { &drawn, &plain }) {
        rows->view.setWordWrap(true);
        rows->view.show();
    }
    for (const int width : { 220, 150 }) {
        SCOPED_TRACE(width);
        for (Rows *rows : { &drawn, &plain }) {
            rows->view.resize(width, 200);
            rows->view.doItemsLayout();
        }
        for (int i = 0; i < int(texts.size()); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(drawn.view.visualRect(drawn.model.index(i)), plain.view.visualRect(plain.model.index(i)));
            EXPECT_EQ(textBands(drawn.row(i)), textBands(plain.row(i)));
        }
        EXPECT_GE(textBands(drawn.row(0)), 3);
    }
}

// In a table that wraps its texts into rows of two lines, a text of more
// lines shows the two that fit, as the style shows them, not parts of more.
TEST(TextRowDelegate, AWrappedTextShowsTheLinesItsRowHolds)
{
    QStringListModel model({ u"snow cone mouse more ocean waves nor some sea vase ocean"_s });
    std::unique_ptr<QTableView> tables[2];
    QList<int> bands;
    for (int drawn = 0; drawn < 2; ++drawn) {
        auto &table = tables[drawn];
        table = std::make_unique<QTableView>();
        table->setModel(&model);
        table->setWordWrap(true);
        table->setShowGrid(false);
        table->setTextElideMode(Qt::ElideRight);
        if (drawn)
            table->setItemDelegate(new TextRowDelegate(table.get()));
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().lineSpacing() * 2 + 6);
        table->horizontalHeader()->resizeSection(0, 90);
        table->resize(300, 200);
        table->show();
        const QRect cell = table->visualRect(model.index(0, 0));
        bands.append(textBands(table->viewport()->grab(cell).toImage().convertToFormat(QImage::Format_RGB32)));
    }
    EXPECT_EQ(bands.at(0), 2);
    EXPECT_EQ(bands.at(1), bands.at(0));
}

// A selected row's text takes the highlighted text colour, as the style's does.
TEST(TextRowDelegate, ASelectedRowUsesTheHighlightedTextColour)
{
    Rows drawn({ u"Crate 1"_s });
    QPalette palette = drawn.view.palette();
    palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
    palette.setColor(QPalette::Highlight, QColor(0, 0, 255));
    drawn.view.setPalette(palette);
    drawn.view.show();
    drawn.view.selectionModel()->select(drawn.model.index(0), QItemSelectionModel::Select);
    const QImage image = drawn.row(0);
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x)
            red = qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60;
    }
    EXPECT_TRUE(red);
}
