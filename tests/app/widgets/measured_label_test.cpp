#include "app/widgets/measured_label.h"

#include <QApplication>
#include <QLabel>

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
