/*
 * Checks how the status bar turns a save status into a title, symbol, tooltip, accessible name and
 * time label, and how status values compare. The tests set a status on a bar and read the result
 * back from its child labels, which they find by object name or property. Locale and icon theme
 * are settings of the whole process, so the tests that depend on them set them before creating the
 * bar.
 */
#include "app/shell/save_status_bar.h"

#include <QIcon>
#include <QLabel>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

QString title(const CollectionSaveStatusBar &bar)
{
    return bar.findChild<QLabel *>(QStringLiteral("collection-save-status-title"))->text();
}

QLabel *timeLabel(const CollectionSaveStatusBar &bar)
{
    return bar.findChild<QLabel *>(QStringLiteral("collection-save-status-time"));
}

} // namespace

TEST(CollectionSaveStatusBar, ShowsEachStateWithItsTitleSymbolAndExplanation)
{
    struct Case {
        CollectionSaveStatus status;
        QString title;
        QString symbol;
        QString tooltip;
    };
    // The cases with an empty text fix the edges: an unnamed save keeps the leading space in its
    // tooltip, and a failure without a message has no tooltip at all.
    const QList<Case> cases = {
        { CollectionSaveStatus::ready(), u"Ready"_qs, u"circle"_qs, u"No save has been requested in this session."_qs },
        { CollectionSaveStatus::saving(u"Edit Record"_qs), u"Saving"_qs, u"arrow.triangle.2.circlepath"_qs,
            u"Edit Record is being saved."_qs },
        { CollectionSaveStatus::saving(QString()), u"Saving"_qs, u"arrow.triangle.2.circlepath"_qs,
            u" is being saved."_qs },
        { CollectionSaveStatus::failed(u"The disk is full."_qs), u"Change not saved"_qs, u"exclamationmark.triangle"_qs,
            u"The disk is full."_qs },
        { CollectionSaveStatus::failed(QString()), u"Change not saved"_qs, u"exclamationmark.triangle"_qs, QString() },
        { CollectionSaveStatus::cancelled(), u"Change cancelled"_qs, u"minus.circle"_qs,
            u"The change was cancelled. The previous collection was kept."_qs },
    };
    // One bar goes through all the cases, so a state must also clear what the one before left,
    // such as the red colour when cancelled follows failed.
    CollectionSaveStatusBar bar;
    for (const Case &c : cases) {
        bar.setStatus(c.status);
        EXPECT_EQ(title(bar), c.title);
        EXPECT_EQ(CollectionSaveStatusBar::symbol(c.status.kind), c.symbol);
        EXPECT_EQ(bar.toolTip(), c.tooltip);
        EXPECT_EQ(bar.accessibleName(), c.title + u". "_qs + c.tooltip);
        EXPECT_TRUE(timeLabel(bar)->isHidden());
        const QColor text = timeLabel(bar)->palette().color(QPalette::WindowText);
        // Compares two truth values, so it fails both when a failure is not red and when another
        // state is.
        EXPECT_EQ(text == QColor(Qt::red), c.status.kind == CollectionSaveStatus::Kind::failed)
            << c.title.toStdString();
    }
}

TEST(CollectionSaveStatusBar, SavedShowsTheTimeAndTheFullMomentInItsTooltip)
{
    // Fixes the form of dates and times that the texts below expect. The default is set to the C
    // locale at the end, so the American formats do not reach later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime at(QDate(2026, 3, 7), QTime(14, 5, 9), Qt::LocalTime);
    CollectionSaveStatusBar bar;
    bar.setStatus(CollectionSaveStatus::saved(at));
    EXPECT_EQ(title(bar), u"Saved"_qs);
    EXPECT_FALSE(timeLabel(bar)->isHidden());
    // The label leaves out the 9 seconds; the tooltip has them, with 14:05:09 written as 2:05:09
    // PM.
    EXPECT_EQ(timeLabel(bar)->text(), QLocale().toString(QTime(14, 5), QLocale::ShortFormat));
    // Start and end are compared separately, which leaves open what character the locale puts
    // before PM.
    EXPECT_TRUE(bar.toolTip().startsWith(u"Last saved Mar 7, 2026, 2:05:09"_qs)) << bar.toolTip().toStdString();
    EXPECT_TRUE(bar.toolTip().endsWith(u"PM."_qs));
    EXPECT_TRUE(bar.accessibleName().startsWith(u"Saved. Last saved "_qs));
    QLocale::setDefault(QLocale::c());
}

TEST(CollectionSaveStatus, ComparesCaseAndValue)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    EXPECT_EQ(CollectionSaveStatus::ready(), CollectionSaveStatus::ready());
    EXPECT_NE(CollectionSaveStatus::saved(at), CollectionSaveStatus::saved(at.addSecs(1)));
    // The same instant written one hour ahead of UTC is equal, as QDateTime compares moments and
    // not their notation.
    EXPECT_EQ(CollectionSaveStatus::saved(at), CollectionSaveStatus::saved(at.toOffsetFromUtc(3600)));
    // The same text in both, so the kind alone must make them differ.
    EXPECT_NE(CollectionSaveStatus::failed(u"x"_qs), CollectionSaveStatus::saving(u"x"_qs));
}

// The symbol of each state stands at the height of the title's text, also
// when a state comes back after others (the symbols are rendered once).
TEST(CollectionSaveStatusBar, DrawsEachSymbolAtTheTextHeight)
{
    // The desktop's theme, which the offscreen platform does not look for.
    QIcon::setThemeSearchPaths({ u"/usr/share/icons"_qs });
    QIcon::setThemeName(u"Adwaita"_qs);
    CollectionSaveStatusBar bar;
    QLabel *icon = nullptr;
    for (QLabel *label : bar.findChildren<QLabel *>()) {
        // Only a label that carries this property is the icon; for the others property() returns
        // an invalid value.
        if (label->property("symbol").isValid())
            icon = label;
    }
    ASSERT_NE(icon, nullptr);
    const int side = bar.findChild<QLabel *>(u"collection-save-status-title"_qs)->fontMetrics().height();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Saving and saved come twice, with other values the second time, so their symbols are also
    // checked on return after other states.
    const QList<CollectionSaveStatus> states = { CollectionSaveStatus::saving(u"Edit Record"_qs),
        CollectionSaveStatus::saved(at), CollectionSaveStatus::failed(u"The disk is full."_qs),
        CollectionSaveStatus::cancelled(), CollectionSaveStatus::ready(), CollectionSaveStatus::saving(u"Edit"_qs),
        CollectionSaveStatus::saved(at.addSecs(5)) };
    for (const CollectionSaveStatus &status : states) {
        bar.setStatus(status);
        const QString symbol = CollectionSaveStatusBar::symbol(status.kind);
        EXPECT_EQ(icon->property("symbol").toString(), symbol);
        EXPECT_FALSE(icon->pixmap().isNull()) << symbol.toStdString();
        // Measured in device-independent pixels: on a screen with a ratio of 2, a side of 17 needs
        // a pixmap of 34 by 34 pixels.
        EXPECT_EQ(icon->pixmap().deviceIndependentSize().toSize(), QSize(side, side)) << symbol.toStdString();
    }
}
