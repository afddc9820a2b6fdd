#include "app/widgets/item_view_activation.h"
#include "support/event_count.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;

namespace {

// A window with a field and a table of alternating rows, two of them
// selected, beside another window that takes the activation as a sheet does.
struct ListWindow {
    QWidget window;
    QWidget other;
    QLineEdit *field = new QLineEdit(&window);
    QTableView *table = new QTableView(&window);
    QStandardItemModel model { 12, 3 };

    explicit ListWindow(const QPalette &palette)
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        column->addWidget(table);
        for (int row = 0; row < model.rowCount(); ++row)
            for (int cell = 0; cell < model.columnCount(); ++cell)
                model.setItem(row, cell, new QStandardItem(QStringLiteral("Copy %1.%2").arg(row).arg(cell)));
        table->setModel(&model);
        table->setAlternatingRowColors(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->selectionModel()->select(model.index(2, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->selectionModel()->select(model.index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->setCurrentIndex(model.index(5, 1));
        window.setPalette(palette);
        window.resize(420, 360);
        other.resize(100, 100);
        window.show();
        other.show();
        QCoreApplication::processEvents();
    }

    // The window's pixels as shown, against the window drawn afresh.
    void expectShownAsFresh(const char *when)
    {
        SCOPED_TRACE(when);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage fresh = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, fresh);
    }
};

QPalette alike()
{
    return QApplication::palette();
}

QPalette inactive(QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Inactive, role, colour);
    return palette;
}

} // namespace

// The window losing the activation to a sheet and getting it back shows a
// list as drawn afresh in either state; where the palette's inactive colours
// are its active ones and the list has no focus, its cells and header are
// not painted again at all.
TEST(ItemViewActivation, AListShowsWhatItDrawsInEitherStateAndRepaintsOnlyWhereTheStatesDiffer)
{
    ItemViewActivation filter;
    qApp->installEventFilter(&filter);
    struct Case {
        const char *name;
        QPalette palette;
        bool listFocused;
        bool repaintsNone;
    };
    const QList<Case> cases {
        { "colours alike", alike(), false, true },
        { "colours alike, the list focused", alike(), true, false },
        { "another inactive highlight, the list focused",
            inactive(QPalette::Highlight, QColor(145, 141, 126)), true, false },
        { "another inactive highlight", inactive(QPalette::Highlight, QColor(145, 141, 126)), false, false },
        { "another inactive base", inactive(QPalette::Base, QColor(230, 230, 240)), false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListWindow list(c.palette);
        QApplication::setActiveWindow(&list.window);
        (c.listFocused ? static_cast<QWidget *>(list.table) : list.field)->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(list.window.isActiveWindow());
        list.expectShownAsFresh("active");
        // Drawing afresh paints too: counted up to it.
        int repaints = 0;
        {
            test::EventCount cells(list.table->viewport(), QEvent::Paint);
            test::EventCount header(list.table->horizontalHeader()->viewport(), QEvent::Paint);
            QApplication::setActiveWindow(&list.other);
            QCoreApplication::processEvents();
            repaints += cells.count() + header.count();
        }
        ASSERT_FALSE(list.window.isActiveWindow());
        list.expectShownAsFresh("inactive");
        {
            test::EventCount cells(list.table->viewport(), QEvent::Paint);
            test::EventCount header(list.table->horizontalHeader()->viewport(), QEvent::Paint);
            QApplication::setActiveWindow(&list.window);
            QCoreApplication::processEvents();
            repaints += cells.count() + header.count();
        }
        list.expectShownAsFresh("active again");
        if (c.repaintsNone)
            EXPECT_EQ(repaints, 0);
    }
    qApp->removeEventFilter(&filter);
}
