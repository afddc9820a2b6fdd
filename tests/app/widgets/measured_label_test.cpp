#include "app/widgets/measured_label.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QTextDocument>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

// A wrapped label asked its heights, then changed in any way that sizes it,
// measures as a label made anew with that change does, at widths asked
// before and others.
TEST(MeasuredLabel, HeightsFollowEveryChangeThatSizesIt)
{
    const QString text = u"Recorded value uses median, then low or high when median is missing."_s;
    struct Case {
        const char *name;
        std::function<void(QLabel *)> change;
    };
    const Case cases[] {
        { "nothing", [](QLabel *) {} },
        { "another text", [](QLabel *l) { l->setText(u"Data provided by Discogs, with far more words than before, to wrap on"_s); } },
        { "a shorter text", [](QLabel *l) { l->setText(u"Not set"_s); } },
        { "a larger font", [](QLabel *l) {
             QFont font = l->font();
             font.setPointSizeF(font.pointSizeF() * 1.8);
             l->setFont(font);
         } },
        { "an indent", [](QLabel *l) { l->setIndent(40); } },
        { "a margin", [](QLabel *l) { l->setMargin(9); } },
        { "contents margins", [](QLabel *l) { l->setContentsMargins(30, 5, 30, 5); } },
        { "a frame", [](QLabel *l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); l->setLineWidth(8); } },
        { "no wrap", [](QLabel *l) { l->setWordWrap(false); } },
    };
    const int widths[] { 60, 120, 300, 1000, 120, 60 };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MeasuredLabel label(text);
        label.setTextFormat(Qt::PlainText);
        label.setWordWrap(true);
        for (int width : widths)
            label.heightForWidth(width);
        c.change(&label);
        QLabel fresh(text);
        fresh.setTextFormat(Qt::PlainText);
        fresh.setWordWrap(true);
        c.change(&fresh);
        for (int width : widths)
            EXPECT_EQ(label.heightForWidth(width), fresh.heightForWidth(width)) << "at width " << width;
    }
}

// A wrapped text drawn from a document (selectable, or markup) measures on a
// document of its own: its size hints and heights are QLabel's own, for
// every kind of text and every change that sizes it, each width laid out
// once, where QLabel lays its document out at the width asked and back at
// its own for every measure.
TEST(MeasuredLabel, ADocumentsTextMeasuresAsQLabelDoesFromOneLayoutPerWidth)
{
    struct Kind {
        const char *name;
        QString text;
        Qt::TextFormat format;
        Qt::TextInteractionFlags interaction;
    };
    const Kind kinds[] {
        { "selectable", u"Kind of Blue (Legacy Edition, 180 g remastered from the original three-track tapes)"_s,
            Qt::PlainText, Qt::TextSelectableByMouse },
        { "selectable by keys", u"Ünïcödé wörds and a verylongwordthatcannotwrapanywhereatall then more"_s,
            Qt::PlainText, Qt::TextSelectableByKeyboard },
        { "markup", u"<b>Bold</b> and <i>italic</i> words &amp; a <a href=\"https://example.org\">link</a> to wrap"_s,
            Qt::RichText, Qt::LinksAccessibleByMouse },
        { "one word", u"Word"_s, Qt::PlainText, Qt::TextSelectableByMouse },
    };
    struct Change {
        const char *name;
        std::function<void(QLabel *)> apply;
    };
    const Change changes[] {
        { "nothing", [](QLabel *) {} },
        { "another text", [](QLabel *l) { l->setText(u"A shorter one"_s); } },
        { "a larger font", [](QLabel *l) {
             QFont font = l->font();
             font.setPointSizeF(font.pointSizeF() * 1.6);
             font.setBold(true);
             l->setFont(font);
         } },
        { "a margin and contents margins", [](QLabel *l) {
             l->setMargin(4);
             l->setContentsMargins(10, 3, 7, 2);
         } },
        { "a minimum width", [](QLabel *l) { l->setMinimumWidth(90); } },
        { "centred", [](QLabel *l) { l->setAlignment(Qt::AlignCenter); } },
    };
    const int widths[] { 0, 40, 150, 220, 640, 150 };
    for (const Kind &kind : kinds) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(kind.name) + ", " + change.name);
            const auto setUp = [&](QLabel &label) {
                label.setTextFormat(kind.format);
                label.setWordWrap(true);
                label.setTextInteractionFlags(kind.interaction);
                label.setText(kind.text);
            };
            MeasuredLabel measured;
            setUp(measured);
            // Asked before the change, as a layout does.
            measured.sizeHint();
            measured.heightForWidth(150);
            change.apply(&measured);
            QLabel plain;
            setUp(plain);
            change.apply(&plain);
            // The document the label draws is left as it is.
            int drawnLayouts = 0;
            auto *drawn = measured.findChild<QTextDocument *>();
            ASSERT_NE(drawn, nullptr);
            QObject::connect(drawn->documentLayout(), &QAbstractTextDocumentLayout::update, [&] { ++drawnLayouts; });
            const int before = measured.measurements();
            EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
            EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
            for (int width : widths)
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "at width " << width;
            // The hints' three measures, and one for each new width.
            EXPECT_LE(measured.measurements() - before, 3 + 5);
            EXPECT_EQ(drawnLayouts, 0);
        }
    }
}

// A wrapped plain text measures as QLabel measures it, hints and heights,
// for short and long texts, texts that break nowhere or only at their own
// line breaks, narrow and wide widths, fonts, margins, indents, alignments
// and minimum and maximum widths.
TEST(MeasuredLabel, APlainTextMeasuresAsQLabelDoes)
{
    const QString texts[] {
        u"Not set"_s,
        u"Shelf"_s,
        u"Totals include all matching copies, including hidden duplicates."_s,
        u"Kind of Blue (Legacy Edition, 180 g remastered from the original three-track tapes) and a few more words "
        u"to make it run over four lines at its own width"_s,
        u"averyveryverylongwordthatcannotwrapanywhereatallandgoeson"_s,
        u"Two lines\nof its own"_s,
        u" spaced at both ends "_s,
        u"Tab\tseparated"_s,
        u"CD-R/DVD-R, 2×LP — Ünïcödé, Ελληνικά, Кириллица"_s,
        u"שלום עולם ועוד מילים"_s,
        u"Wolf"_s,
        u"fff fff fff fff fff"_s,
    };
    struct Setting {
        const char *name;
        std::function<void(QLabel *)> apply;
    };
    const Setting settings[] {
        { "stock", [](QLabel *) {} },
        { "bold and larger", [](QLabel *l) {
             QFont font = l->font();
             font.setPointSizeF(font.pointSizeF() * 1.7);
             font.setBold(true);
             l->setFont(font);
         } },
        { "italic and small", [](QLabel *l) {
             QFont font = l->font();
             font.setPointSizeF(font.pointSizeF() * 0.8);
             font.setItalic(true);
             l->setFont(font);
         } },
        { "a margin, indent and contents margins", [](QLabel *l) {
             l->setMargin(3);
             l->setIndent(12);
             l->setContentsMargins(7, 2, 5, 4);
         } },
        { "a frame", [](QLabel *l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); l->setLineWidth(3); } },
        { "centred", [](QLabel *l) { l->setAlignment(Qt::AlignCenter); } },
        { "right and bottom", [](QLabel *l) { l->setAlignment(Qt::AlignRight | Qt::AlignBottom); } },
        { "a minimum width", [](QLabel *l) { l->setMinimumWidth(90); } },
        { "a maximum width", [](QLabel *l) { l->setMaximumWidth(150); } },
        { "a maximum height", [](QLabel *l) { l->setMaximumHeight(30); } },
    };
    const int widths[] { 0, 1, 30, 61, 120, 187, 250, 400, 640, 1200, 120 };
    for (const QString &text : texts) {
        for (const Setting &setting : settings) {
            SCOPED_TRACE(text.toStdString() + ", " + setting.name);
            MeasuredLabel measured(text);
            QLabel plain(text);
            for (QLabel *label : { static_cast<QLabel *>(&measured), &plain }) {
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                setting.apply(label);
            }
            EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
            EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
            for (int width : widths)
                EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "at width " << width;
        }
    }
}

// A caption that fits on one line is laid out twice for its hints and any
// heights asked where it fits: on one line, and at its narrowest. QLabel
// lays it out for each hint, each narrower width it tries and each width.
TEST(MeasuredLabel, ACaptionOnOneLineIsLaidOutOnceForEveryWidthItFits)
{
    MeasuredLabel label(u"Not set"_s);
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.sizeHint();
    label.minimumSizeHint();
    const int line = label.sizeHint().width();
    for (int width : { line + 20, line + 200, 1100 })
        EXPECT_EQ(label.heightForWidth(width), label.sizeHint().height());
    EXPECT_EQ(label.measurements(), 2);
}

// A document's text measured once is not laid out again by another label
// that measures it under the same sizing (an inspector shown again for a copy
// seen before), and measures as QLabel does; another sizing of the same text
// (a font, margins, a minimum width, another alignment) is laid out afresh.
TEST(MeasuredLabel, ADocumentMeasuredByOneLabelServesAnotherOfTheSameSizing)
{
    const QString text = u"Somewhere in Time (2015 remaster, 180 g, gatefold with the lyric sheet)"_s;
    struct Sizing {
        const char *name;
        std::function<void(QLabel *)> apply;
        bool laidOut;
    };
    const Sizing sizings[] {
        { "the first", [](QLabel *) {}, true },
        { "the same", [](QLabel *) {}, false },
        { "a larger font", [](QLabel *l) {
             QFont font = l->font();
             font.setPointSizeF(font.pointSizeF() * 1.4);
             l->setFont(font);
         }, true },
        { "contents margins", [](QLabel *l) { l->setContentsMargins(9, 0, 3, 0); }, true },
        { "a minimum width", [](QLabel *l) { l->setMinimumWidth(260); }, true },
        { "right aligned", [](QLabel *l) { l->setAlignment(Qt::AlignRight); }, true },
        { "the same again", [](QLabel *) {}, false },
    };
    const int widths[] { 0, 80, 200, 330 };
    for (const Sizing &sizing : sizings) {
        SCOPED_TRACE(sizing.name);
        const auto setUp = [&](QLabel &label) {
            label.setTextFormat(Qt::PlainText);
            label.setWordWrap(true);
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            label.setText(text);
            sizing.apply(&label);
        };
        MeasuredLabel measured;
        setUp(measured);
        QLabel plain;
        setUp(plain);
        EXPECT_EQ(measured.sizeHint(), plain.sizeHint());
        EXPECT_EQ(measured.minimumSizeHint(), plain.minimumSizeHint());
        for (int width : widths)
            EXPECT_EQ(measured.heightForWidth(width), plain.heightForWidth(width)) << "at width " << width;
        EXPECT_EQ(measured.measurements() > 0, sizing.laidOut) << measured.measurements();
    }
}
