/*
 * Exercises the desktop search pane over a real search model: the texts of a fresh installation,
 * switching on and off, and a switch stored before start-up. The first two tests run the model on
 * a manual clock, so time passes when the test advances it, and a running pass is awaited by
 * spinning the event loop. The last test needs no pass and builds the plain settings fixture with
 * the setting already written.
 */
#include "settings_fixture.h"

#include "app/desktop/search_collection.h"
#include "app/settings/desktop_search_settings_page.h"
#include "core/base/settings_store.h"
#include "core/remote/manual_scheduler.h"
#include "support/manual_clock.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The pane over a model on a manual clock; its index is the support folder's file.
struct DesktopSearchPane {
    // Member order matters: the scheduler is built on the clock, and the model inside `f` is given
    // pointers to both, so `f` comes last and is destroyed first.
    ManualClock clock;
    ManualScheduler scheduler { clock };
    std::unique_ptr<SettingsFixture> f;

    explicit DesktopSearchPane(int copies)
    {
        f = std::make_unique<SettingsFixture>(
            QLocale(QLocale::English, QLocale::UnitedStates), false, [this](ModelHarness &h) {
                // The hook runs before the harness starts its model, so the model is created on
                // the manual clock and scheduler.
                h.clock = &clock;
                h.scheduler = &scheduler;
            });
        QList<RecordItem> records;
        for (int n = 1; n <= copies; ++n)
            records.append(makeRecord(n, u"Album %1"_s.arg(n)));
        // The copies are saved before the search starts, so they are there for its first pass.
        EXPECT_TRUE(seed(f->h, records));
        search().start(f->model());
    }
    SearchCollection &search() { return f->model().search(); }
    DesktopSearchSettingsPage *page() { return f->window->desktopSearchPage(); }
    void settle()
    {
        // Moving the clock by the whole settle delay lets delayed work fall due without real
        // waiting. A failed assertion below leaves only this function, and the calling test goes
        // on.
        scheduler.advance(SearchCollection::settleDelay);
        ASSERT_TRUE(spinUntil([this] { return !search().isRunning(); }));
    }
};

TEST(DesktopSearchSettings, AFreshInstallationIsOff)
{
    DesktopSearchPane p(2);
    EXPECT_EQ(p.f->window->paneTitles().first(), u"Desktop Search"_s);
    EXPECT_EQ(p.f->window->currentPane(), u"Desktop Search"_s);
    QCheckBox *toggle = p.page()->toggle();
    EXPECT_EQ(toggle->objectName(), u"desktopSearchToggle"_s);
    EXPECT_EQ(toggle->text(), u"Find my collection in desktop search"_s);
    EXPECT_FALSE(toggle->isChecked());
    QLabel *caption = p.page()->findChild<QLabel *>(u"desktopSearchCaption"_s);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(),
        u"Titles, artists, formats, condition and locations are shared with the desktop's local search index. "
        "Private notes and prices are excluded."_s);
    EXPECT_EQ(p.page()->rebuildButton()->text(), u"Remove Search Data"_s);
    EXPECT_EQ(p.page()->rebuildButton()->accessibleName(), u"Remove Search Data"_s);
    QLabel *provider = p.page()->findChild<QLabel *>(u"desktopSearchProvider"_s);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->text(),
        u"Results show in GNOME Shell or KRunner only once the Sleevebox search provider (sleevebox-search) "
        "is installed."_s);
    EXPECT_TRUE(p.page()->statusLabel()->isHidden()) << "no status before the first pass ends";

    // Never switched on, nothing is said to be removed.
    p.settle();
    EXPECT_TRUE(p.page()->statusLabel()->isHidden());
    EXPECT_TRUE(p.search().status().isEmpty());
}

TEST(DesktopSearchSettings, SwitchingOnIndexesTheCollection)
{
    DesktopSearchPane p(42);
    p.settle();
    p.f->window->show();
    p.page()->toggle()->click();
    EXPECT_TRUE(p.search().enabled());
    EXPECT_EQ(p.f->h.settings.value(SearchCollection::enabledSettingKey), QVariant(true));
    // The button follows at once, the status once the pass has ended.
    EXPECT_EQ(p.page()->rebuildButton()->text(), u"Rebuild Search Index"_s);
    // No events have run since the click, so the end of the pass cannot have reached the label
    // yet.
    EXPECT_TRUE(p.page()->statusLabel()->isHidden());
    ASSERT_TRUE(spinUntil([&] { return !p.search().isRunning(); }));
    EXPECT_EQ(p.page()->statusLabel()->text(), u"42 records indexed"_s);

    // The button always works, also while a pass runs.
    p.page()->rebuildButton()->click();
    p.page()->rebuildButton()->click();
    EXPECT_TRUE(p.page()->rebuildButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !p.search().isRunning(); }));
    EXPECT_EQ(p.page()->statusLabel()->text(), u"42 records indexed"_s);

    // Switching off after indexing does leave a status, unlike the fresh installation above, where
    // there was nothing to remove.
    p.page()->toggle()->click();
    EXPECT_EQ(p.page()->rebuildButton()->text(), u"Remove Search Data"_s);
    ASSERT_TRUE(spinUntil([&] { return !p.search().isRunning(); }));
    EXPECT_EQ(p.page()->statusLabel()->text(), u"Collection removed from desktop search"_s);
}

TEST(DesktopSearchSettings, AStoredOnShowsOn)
{
    // The setting is written before the model starts, so the page has to read it while being
    // built; no click is involved.
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), false,
        [](ModelHarness &h) { h.settings.setValue(SearchCollection::enabledSettingKey, true); });
    EXPECT_TRUE(f.window->desktopSearchPage()->toggle()->isChecked());
    EXPECT_EQ(f.window->desktopSearchPage()->rebuildButton()->text(), u"Rebuild Search Index"_s);
}

} // namespace
