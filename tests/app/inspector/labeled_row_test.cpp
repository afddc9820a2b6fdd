/*
 * Checks that a row's label caches its measured height when the column is laid out again, and
 * measures anew when its text or font changes. The tests read the label's measurement counter
 * before and after a relayout and compare its height with that of an ordinary QLabel, so a cached
 * but wrong height fails too.
 */
#include "app/inspector/labeled_row.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// A column of rows with a line above them whose text changes, as an
// inspector's header does for another copy, and a field whose content asks
// for another size, as a field showing another copy does.
struct Column {
    // Has to stay the first member, because the header's initializer uses it as parent.
    QWidget widget;
    QLabel *header = new QLabel(&widget);
    LabeledRow *row;

    explicit Column(const QString &label)
        : row(new LabeledRow(label, new QLineEdit))
    {
        header->setWordWrap(true);
        auto *column = new QVBoxLayout(&widget);
        column->addWidget(header);
        column->addWidget(row);
        widget.resize(320, 400);
        widget.show();
        // Runs one full layout up front, so that the tests take their starting count from a label
        // that is already measured.
        relayOut(u"First"_s);
    }
    void relayOut(const QString &headerText)
    {
        header->setText(headerText);
        // Marks the row's size as possibly changed, activates the column's layout at once, then
        // delivers the layout requests still queued, so sizes are final on return.
        row->content()->updateGeometry();
        widget.layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    // What QLabel itself measures for the row's label as it is now.
    int plainHeight() const
    {
        // Copies whatever affects the height: text, font, wrapping, margins and alignment.
        QLabel plain(row->label()->text());
        plain.setFont(row->label()->font());
        plain.setWordWrap(true);
        plain.setContentsMargins(row->label()->contentsMargins());
        plain.setAlignment(row->label()->alignment());
        return plain.heightForWidth(row->label()->width());
    }
};

TEST(LabeledRow, RelayoutsOfTheColumnMeasureTheRowsNameOnce)
{
    for (const QString &name : { u"Title"_s, u"Observed inscriptions"_s }) {
        Column column(name);
        const int measured = column.row->label()->measurements();
        // The second text wraps, which changes the header's height and moves the row, yet the
        // row's own label must not be measured again.
        for (const QString &text : { u"Another copy"_s, u"A copy with a title long enough to wrap in the column"_s })
            column.relayOut(text);
        EXPECT_EQ(column.row->label()->measurements(), measured) << name.toStdString();
        EXPECT_EQ(column.row->label()->height(), column.plainHeight()) << name.toStdString();
    }
}

TEST(LabeledRow, ANewTextOrFontIsMeasuredAgain)
{
    const std::function<void(MeasuredLabel &)> changes[] = {
        [](MeasuredLabel &label) { label.setText(u"Observed inscriptions and more"_s); },
        [](MeasuredLabel &label) {
            QFont larger = label.font();
            larger.setPointSizeF(larger.pointSizeF() * 2);
            label.setFont(larger);
        },
    };
    for (const auto &change : changes) {
        Column column(u"Catalog No."_s);
        const int measured = column.row->label()->measurements();
        change(*column.row->label());
        column.relayOut(u"Another copy"_s);
        EXPECT_GT(column.row->label()->measurements(), measured);
        // A higher count alone would not show that the new measurement was applied, so the height
        // is checked too.
        EXPECT_EQ(column.row->label()->height(), column.plainHeight());
    }
}

} // namespace
