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
        EXPECT_EQ(fence->width(), 400 - stack->contentsMargins().left() - stack->contentsMargins().right());
    }
}
