/*
 * Checks how far a change inside a fenced child spreads, by counting the layout requests that
 * reach the column around it. Both tests put a fence in a shown column, let the first layout
 * settle by delivering the posted requests by hand, and then make one change per case. The counter
 * starts only after that settling, so the column's initial layout is not counted. Afterwards the
 * child's geometry is compared with the fence's rectangle.
 */
#include "app/widgets/layout_fence.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::test::EventCounter;

// What changes inside the fence lays out the fenced child alone; the column
// around it keeps its layout, and the child still covers the fence.
TEST(LayoutFence, AChangeInsideLaysOutNothingAroundIt)
{
    // The change gets the widget that make returned, so both must agree on its type: the first
    // case casts to QLabel unchecked.
    struct Case {
        const char *name;
        std::function<QWidget *()> make;
        std::function<void(QWidget *)> change;
    };
    const QList<Case> cases {
        { "another text",
          [] { return new QLabel(u"Ready"_s); },
          [](QWidget *child) {
              static_cast<QLabel *>(child)->setText(u"Looking up 4006381333931, a much longer line"_s);
          } },
        { "a part swapped for another",
          [] {
              auto *row = new QWidget;
              auto *layout = new QHBoxLayout(row);
              layout->addWidget(new QPushButton(u"Camera"_s));
              // Hidden explicitly, so showing the column leaves it hidden until the change swaps
              // it in.
              auto *other = new QLabel(u"..."_s);
              other->hide();
              layout->addWidget(other);
              return row;
          },
          [](QWidget *child) {
              child->findChild<QLabel *>()->show();
              child->findChild<QPushButton *>()->hide();
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        auto *stack = new QVBoxLayout(&column);
        stack->addWidget(new QLabel(u"Above"_s));
        QWidget *child = c.make();
        auto *fence = new LayoutFence(child, &column);
        // With a fixed height the fence's place in the column can't depend on what its child asks
        // for.
        fence->setFixedHeight(40);
        stack->addWidget(fence);
        column.resize(300, 200);
        column.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(child->geometry(), fence->rect());

        const EventCounter requests(&column, QEvent::LayoutRequest);
        c.change(child);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(requests.count, 0);
        EXPECT_EQ(child->geometry(), fence->rect()) << "the child kept its place";

        column.resize(400, 200);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(child->geometry(), fence->rect()) << "and follows the fence";
        // With margins of 11 on each side, for example, the fence is 400 - 11 - 11 = 378 wide.
        EXPECT_EQ(fence->width(), 400 - stack->contentsMargins().left() - stack->contentsMargins().right());
    }
}

// A fence that follows its child's size: a change inside that keeps the
// child's hints lays out the child alone; one that changes them lays out the
// column, which gives the fence the child's new height, even when it came
// while the column was hidden.
TEST(HintFence, PassesOnOnlyAChangeOfTheChildsHints)
{
    // One flag, resized, states two expectations: that the column gets a layout request and that
    // the fence's height changes.
    struct Case {
        const char *name;
        bool hidden;
        std::function<void(QLabel *title, QLabel *below)> change;
        bool resized;
    };
    const QList<Case> cases {
        { "another title beside a wider row", false,
          [](QLabel *title, QLabel *) { title->setText(u"Bench vinyl"_s); }, false },
        { "a line shown below", false, [](QLabel *, QLabel *below) { below->show(); }, true },
        { "a line shown below while hidden", true, [](QLabel *, QLabel *below) { below->show(); }, true },
    };
    // The fence hears of the child's new layout in a pass of its own.
    const auto layOut = [] {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget column;
        auto *stack = new QVBoxLayout(&column);
        stack->addWidget(new QLabel(u"Above"_s));
        auto *child = new QWidget;
        auto *rows = new QVBoxLayout(child);
        auto *titleRow = new QHBoxLayout;
        auto *title = new QLabel(u"CDs"_s);
        titleRow->addWidget(title);
        // The stretch takes the row's spare width, leaving the title at its hint, which the last
        // check relies on.
        titleRow->addStretch();
        rows->addLayout(titleRow);
        auto *wide = new QPushButton(u"A row wider than any title it will show"_s);
        // The button sets the child's width hint, so "CDs" can become "Bench vinyl" without
        // changing it; a title wider than the button would break that case.
        wide->setMinimumWidth(400);
        rows->addWidget(wide);
        auto *below = new QLabel(u"Showing 2 of 3"_s);
        below->hide();
        rows->addWidget(below);
        auto *fence = new HintFence(child, &column);
        stack->addWidget(fence);
        // Takes the column's spare height, so the fence gets its hinted height and not a share of
        // the 400 pixels.
        stack->addStretch();
        column.resize(500, 400);
        column.show();
        layOut();
        EXPECT_EQ(child->geometry(), fence->rect());
        const int before = fence->height();

        const EventCounter requests(&column, QEvent::LayoutRequest);
        if (c.hidden)
            column.hide();
        // In a hidden column, show() only lifts the label's own hiding; it becomes visible when
        // the column is shown again.
        c.change(title, below);
        layOut();
        if (c.hidden) {
            column.show();
            layOut();
        }
        EXPECT_EQ(requests.count > 0, c.resized);
        EXPECT_EQ(fence->height() != before, c.resized);
        EXPECT_EQ(fence->height(), child->sizeHint().height());
        EXPECT_EQ(child->geometry(), fence->rect());
        // "Bench vinyl" needs more width than "CDs", so a title left at its old geometry fails
        // here even though the column was never asked to lay out.
        EXPECT_EQ(title->width(), title->sizeHint().width()) << "the title laid out at its new size";
    }
}
