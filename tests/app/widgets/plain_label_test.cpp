#include "app/widgets/plain_label.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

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
        row->addWidget(new QLabel(u"Active Records"_s), 1);
        QLabel *count = plainLabel(QString(), &column);
        count->setMinimumWidth(24);
        row->addWidget(count);
        stack->addLayout(row);
        stack->addStretch(1);
        column.resize(300, 120);
        column.show();
        setTextInPlace(count, u"20,000"_s);
        layOut();

        const EventCounter requests(&column, QEvent::LayoutRequest);
        setTextInPlace(count, c.next);
        layOut();
        EXPECT_EQ(requests.count > 0, c.laysOut);
        EXPECT_EQ(count->text(), c.next);
        EXPECT_EQ(count->width(), std::max(24, QFontMetrics(count->font()).horizontalAdvance(c.next)))
            << "the room of the whole text, never less than the minimum width it had";
        EXPECT_EQ(count->geometry().right(), column.contentsRect().right() - stack->contentsMargins().right());
    }
}
