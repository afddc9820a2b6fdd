/*
 * Checks how labels react to new text, with Qt's own font metrics and QLabel as the reference. The
 * first test puts a count in a laid out row, changes its text and looks for layout requests
 * reaching the column around it. The second applies the same settings to a plain label and a stock
 * QLabel and compares their size hints, then reads a measurement counter to see when a hint is
 * worked out again. Both run from tables of cases, and each case builds fresh widgets, so no
 * earlier size or layout carries over.
 */
#include "app/widgets/plain_label.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::test::EventCounter;
using sleevebox::test::layOut;

// A count that keeps its room asks for no layout of the column around it; one
// that needs more room (or less) gets it, whole.
TEST(SetTextInPlace, LaysOutOnlyWhenTheTextTakesOtherRoom)
{
    struct Case {
        const char *name;
        QString next;
        bool laysOut;
    };
    // Each text replaces "20,000", so a case asks for a layout only when its width differs from
    // that one's: "200,000" is a digit longer, while "20,001" has the same number of digits.
    const Case cases[] {
        { "the same digits", u"20,001"_s, false },
        { "another digit", u"200,000"_s, true },
        { "fewer digits", u"7"_s, true },
        { "the same text", u"20,000"_s, false },
        { "no text", QString(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        auto *stack = new QVBoxLayout(&column);
        auto *row = new QHBoxLayout;
        // The stretch of 1 gives the spare width to the name, which leaves the count at its own
        // width against the right edge.
        row->addWidget(new QLabel(u"Active Records"_s), 1);
        QLabel *count = plainLabel(QString(), &column);
        // This floor must survive the text changes: the empty text has an advance of 0, so the
        // expected width is max(24, 0) = 24.
        count->setMinimumWidth(24);
        row->addWidget(count);
        stack->addLayout(row);
        stack->addStretch(1);
        column.resize(300, 120);
        column.show();
        setTextInPlace(count, u"20,000"_s);
        layOut();

        // Created only after the first text is laid out, so the requests caused by building the
        // column are not counted.
        const EventCounter requests(&column, QEvent::LayoutRequest);
        setTextInPlace(count, c.next);
        layOut();
        EXPECT_EQ(requests.count > 0, c.laysOut);
        EXPECT_EQ(count->text(), c.next);
        EXPECT_EQ(count->width(), std::max(24, QFontMetrics(count->font()).horizontalAdvance(c.next)))
            << "the room of the whole text, never less than the minimum width it had";
        // Both right edges are inclusive, so they compare directly: in a column 300 wide with a
        // margin of 10, each is 299 - 10 = 289.
        EXPECT_EQ(count->geometry().right(), column.contentsRect().right() - stack->contentsMargins().right());
    }
}

// A plain label measures its line once for both hints and gets the sizes
// QLabel gives the same label, whatever its font, alignment, margins and
// frame; other content is sized by QLabel itself.
TEST(PlainLabel, SizesItsLineAsQLabelDoesFromOneMeasure)
{
    struct Case {
        const char *name;
        QString text;
        // Left empty where the label stays as made; calling an empty std::function throws, hence
        // the check before the call.
        std::function<void(QLabel &)> set;
    };
    QFont bold;
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    const Case cases[] {
        { "a line", u"Shelf 2 · Media: Near Mint"_s, {} },
        { "a tab and a mnemonic", u"Paid\tprice & value"_s, {} },
        { "two lines", u"First line\nand a longer second line"_s, {} },
        { "right to left", u"שלום עולם"_s, {} },
        { "a bold, larger font", u"Collection Insights"_s, [&](QLabel &l) { l.setFont(bold); } },
        { "a fixed font", u"45,990"_s, [](QLabel &l) { l.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); } },
        { "right, top", u"Right"_s, [](QLabel &l) { l.setAlignment(Qt::AlignRight | Qt::AlignTop); } },
        { "centred, bottom", u"Centre"_s, [](QLabel &l) { l.setAlignment(Qt::AlignCenter | Qt::AlignBottom); } },
        { "margin and indent", u"Indented"_s, [](QLabel &l) { l.setMargin(3); l.setIndent(5); } },
        { "a frame's indent", u"Framed"_s, [](QLabel &l) { l.setFrameShape(QFrame::Box); l.setAlignment(Qt::AlignLeft | Qt::AlignTop); } },
        { "contents margins", u"Inside"_s, [](QLabel &l) { l.setContentsMargins(2, 3, 4, 5); } },
        { "a larger minimum", u"Small"_s, [](QLabel &l) { l.setMinimumSize(200, 40); } },
        { "a minimum width", u"Some words in a row"_s, [](QLabel &l) { l.setMinimumWidth(30); } },
        { "wrapped", u"Some words that wrap onto further lines in a narrow label"_s, [](QLabel &l) { l.setWordWrap(true); } },
        { "selectable", u"Barcode: 0819657797689"_s, [](QLabel &l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); } },
        { "markup", u"<b>bold</b> text"_s, [](QLabel &l) { l.setTextFormat(Qt::AutoText); } },
        { "a link", u"<a href=\"https://www.discogs.com/release/5053488\">Discogs 5053488</a>"_s, [](QLabel &l) {
             l.setTextFormat(Qt::RichText);
             l.setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
         } },
        { "a link in a larger font, indented", u"<a href=\"https://musicbrainz.org/release/x\">MusicBrainz x</a>"_s, [&](QLabel &l) {
             l.setTextFormat(Qt::RichText);
             l.setFont(bold);
             l.setIndent(4);
             l.setContentsMargins(1, 2, 3, 4);
         } },
        { "selectable in a bold font", u"Barcode: 0819657797689"_s, [&](QLabel &l) {
             l.setFont(bold);
             l.setTextInteractionFlags(Qt::TextSelectableByMouse);
         } },
        { "selectable, right to left", u"שלום 12"_s, [](QLabel &l) {
             l.setLayoutDirection(Qt::RightToLeft);
             l.setIndent(6);
             l.setTextInteractionFlags(Qt::TextSelectableByMouse);
         } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        // Both labels get the same parent, so they inherit the same font and style.
        QLabel *plain = plainLabel(c.text, &parent);
        QLabel stock(c.text, &parent);
        // Set before the case's own changes, so a case that picks RichText or AutoText still
        // overrides it.
        stock.setTextFormat(Qt::PlainText);
        for (QLabel *label : { plain, &stock }) {
            if (c.set)
                c.set(*label);
        }
        EXPECT_EQ(plain->sizeHint(), stock.sizeHint());
        EXPECT_EQ(plain->minimumSizeHint(), stock.minimumSizeHint());
    }

    PlainLabel label(u"Heart Goo"_s);
    label.setTextFormat(Qt::PlainText);
    const QSize hint = label.sizeHint();
    EXPECT_EQ(label.minimumSizeHint(), hint);
    EXPECT_EQ(label.sizeHint(), hint);
    // Three hints of both kinds have been asked for by now, at the cost of one measure.
    EXPECT_EQ(label.measurements(), 1);
    label.setText(u"Heart Goo, the longer title"_s);
    EXPECT_GT(label.sizeHint().width(), hint.width());
    label.setFont(bold);
    EXPECT_GT(label.minimumSizeHint().height(), hint.height());
    // The first line, the longer text and the new font cost one measure each: 1 + 1 + 1 = 3.
    EXPECT_EQ(label.measurements(), 3);

    PlainLabel link;
    link.setTextFormat(Qt::RichText);
    link.setText(u"<a href=\"https://www.discogs.com/release/9\">Discogs 9</a>"_s);
    // The two arguments may be evaluated in either order, so one measure has to serve whichever
    // hint is asked for first.
    EXPECT_EQ(link.minimumSizeHint(), link.sizeHint());
    EXPECT_EQ(link.measurements(), 1);
}
